#include "controls/vltDockArt.h"

#include <wx/image.h>
#include <wx/settings.h>

namespace
{
// Whether a paint's drawing context redraws any of rect.
bool Redraws(const wxDC& dc, const wxRect& rect)
{
    wxRect clip;
    if (!dc.GetClippingBox(clip) || clip.IsEmpty()) return true;  // unclipped: all of it
    return clip.Intersects(rect);
}

// A square frame with cut corners around an X; clear bits are drawn.
const unsigned char paneCloseBits[] = {
    0xff, 0xff, 0xff, 0xff, 0x07, 0xf0, 0xfb, 0xef, 0xdb, 0xed, 0x8b, 0xe8,
    0x1b, 0xec, 0x3b, 0xee, 0x1b, 0xec, 0x8b, 0xe8, 0xdb, 0xed, 0xfb, 0xef,
    0x07, 0xf0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
} // namespace

wxBitmap BitmapFromBits(const unsigned char bits[], int width, int height, const wxColour& colour)
{
    wxImage img = wxBitmap(reinterpret_cast<const char*>(bits), width, height).ConvertToImage();

    // Mask grey; should the drawing colour itself be that grey, a neighbouring
    // grey keeps the drawn pixels from turning transparent as well.
    unsigned char mask = 123;
    if (colour.Red() == mask && colour.Green() == mask && colour.Blue() == mask)
        mask = 124;

    img.Replace(0, 0, 0, mask, mask, mask);
    img.Replace(255, 255, 255, colour.Red(), colour.Green(), colour.Blue());
    img.SetMaskColour(mask, mask, mask);
    return wxBitmap(img);
}

vltDockArt::vltDockArt()
{
    // The base constructor only ran the base's colour set-up.
    UpdateColoursFromSystem();
}

void vltDockArt::UpdateColoursFromSystem()
{
    wxAuiDefaultDockArt::UpdateColoursFromSystem();

    if (!wxSystemSettings::GetAppearance().IsDark())
        return;

    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    m_inactiveCaptionTextColour = text;
    m_inactiveCloseBitmap = wxBitmapBundle(BitmapFromBits(paneCloseBits, 16, 16, text));
}

void vltDockArt::DrawCaption(wxDC& dc, wxWindow* window, const wxString& text, const wxRect& rect,
                             wxAuiPaneInfo& pane)
{
    if (Redraws(dc, rect)) wxAuiDefaultDockArt::DrawCaption(dc, window, text, rect, pane);
}

void vltDockArt::DrawPaneButton(wxDC& dc, wxWindow* window, int button, int buttonState, const wxRect& rect,
                                wxAuiPaneInfo& pane)
{
    if (Redraws(dc, rect)) wxAuiDefaultDockArt::DrawPaneButton(dc, window, button, buttonState, rect, pane);
}

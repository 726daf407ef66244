#include "controls/vltPanelImage.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

wxBEGIN_EVENT_TABLE(vltPanelImage, wxPanel)
    EVT_PAINT(vltPanelImage::OnPaint)
wxEND_EVENT_TABLE()

vltPanelImage::vltPanelImage(wxWindow* parent, const wxBitmap& picture) : bitmap(picture)
{
    // An invalid picture (no art at all) must not trip the toolkit's checks:
    // the panel then simply starts at its default size and shows nothing.
    const wxSize size = bitmap.IsOk() ? wxSize(bitmap.GetWidth(), bitmap.GetHeight()) : wxDefaultSize;
    Create(parent, wxID_ANY, wxDefaultPosition, size, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
}

vltPanelImage::~vltPanelImage() = default;

void vltPanelImage::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    if (bitmap.IsOk())
        dc.DrawBitmap(bitmap, 0, 0, false);
}

wxBEGIN_EVENT_TABLE(specialStaticText, wxStaticText)
    EVT_SIZE(specialStaticText::OnSize)
wxEND_EVENT_TABLE()

specialStaticText::specialStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                                     const wxPoint& pos, const wxSize& size, long style)
    : wxStaticText(parent, id, label, pos, size, style, "staticText")
{
}

specialStaticText::~specialStaticText() = default;

void specialStaticText::OnSize(wxSizeEvent&)
{
    wxClientDC dc(this);
    const wxSize client = GetClientSize();
    const int availableWidth = client.x - 7;
    const int availableHeight = client.y - 7;
    const wxString label = GetLabel();

    // The pixel height serves as the first point size: a font is never
    // taller than its point size in pixels would suggest by much, so the
    // search from there downwards is short.
    wxFont font = GetFont();
    int n = availableHeight < 1 ? 1 : availableHeight;
    wxCoord w = 0, h = 0;

    auto measure = [&]() {
        font.SetPointSize(n);
        dc.SetFont(font);
        dc.GetTextExtent(label, &w, &h);
    };

    measure();
    while (h > availableHeight && n > 5)
    {
        --n;
        measure();
    }
    measure();
    while (w > availableWidth && n > 5)
    {
        --n;
        measure();
    }
    font.SetPointSize(n);
    SetFont(font);
}

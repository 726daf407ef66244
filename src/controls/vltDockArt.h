#pragma once
#include <wx/aui/dockart.h>
#include <wx/bitmap.h>
#include <wx/colour.h>

// Builds a 16 x 16 style pane-button picture from XBM bits (least significant
// bit = leftmost pixel): clear bits are drawn in `colour`, set bits stay
// transparent.
wxBitmap BitmapFromBits(const unsigned char bits[], int width, int height, const wxColour& colour);

// The docking manager's art of the main frame. On a dark desktop theme the
// default art paints the captions of inactive panes in a colour that nearly
// vanishes on the dark caption background; this art repaints their text and
// close button in the system's button-text colour. On a light theme it draws
// exactly like the toolkit's default dock art.
class vltDockArt : public wxAuiDefaultDockArt
{
public:
    vltDockArt();

    void UpdateColoursFromSystem() override;

    // A caption or pane button outside what a paint redraws is skipped: the
    // manager renders the whole frame on every paint of it, and a pane
    // repainting often (the mixer's meters) repaints the frame beneath it,
    // where measuring each caption's text cost more than the meters.
    void DrawCaption(wxDC& dc, wxWindow* window, const wxString& text, const wxRect& rect,
                     wxAuiPaneInfo& pane) override;
    void DrawPaneButton(wxDC& dc, wxWindow* window, int button, int buttonState, const wxRect& rect,
                        wxAuiPaneInfo& pane) override;
};

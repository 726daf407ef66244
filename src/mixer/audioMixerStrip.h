// What the output and source strips of the mixer share: their buttons, the
// smaller font of the device text, the recordings folder, and the deferred
// destruction of a strip.
#pragma once

#include <wx/font.h>
#include <wx/string.h>

class wxBitmapToggleButton;
class wxButton;
class wxWindow;

namespace mixerstrip {

// A 34 x 34 toggle with the bitmap of art id, and pressedArt while pressed.
wxBitmapToggleButton* MakeToggle(wxWindow* parent, long id, const char* art, const char* pressedArt,
                                 const wxString& toolTip);
// The 34 x 34 settings button without a label.
wxButton* MakeSettingsButton(wxWindow* parent, long id, const wxString& toolTip);
// The strip's font made 2 points smaller.
wxFont SmallerFont(const wxFont& font);
// "recordings" in the user's Veltamo documents folder, made when missing, so
// the record dialog never starts somewhere that depends on how the program
// was started.
wxString RecordingsFolder();
// The window's background is the theme's, drawn without asking the program
// to erase it: every meter repaint also repaints the windows under the
// meter, ten times a second, and an erase request costs a drawing context.
void PaintOnlyTheTheme(wxWindow* window);
// Takes the strip out of its container's sizer and hides it; the window is
// destroyed once the running event handler has returned (unless its parent
// took it along before).
void DestroyLater(wxWindow* strip);

} // namespace mixerstrip

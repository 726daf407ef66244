// Shared parts of the mixer strips (see the header).
#include "mixer/audioMixerStrip.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/stdpaths.h>
#include <wx/tglbtn.h>
#include <wx/weakref.h>

namespace mixerstrip {

namespace {
// One size for every button these helpers make, toggle or settings.
const wxSize kButtonSize(34, 34);
}

wxBitmapToggleButton* MakeToggle(wxWindow* parent, long id, const char* art, const char* pressedArt,
                                 const wxString& toolTip)
{
    // The window id arrives as a long and is narrowed to the int the toolkit takes; art shows
    // while the toggle is released.
    auto* button = new wxBitmapToggleButton(parent, int(id), wxArtProvider::GetBitmap(art, wxART_OTHER),
                                            wxDefaultPosition, kButtonSize, 0, wxDefaultValidator, "check");
    button->SetBitmapPressed(wxArtProvider::GetBitmap(pressedArt, wxART_OTHER));
    button->SetToolTip(toolTip);
    return button;
}

wxButton* MakeSettingsButton(wxWindow* parent, long id, const wxString& toolTip)
{
    auto* button = new wxButton(parent, int(id), wxEmptyString, wxDefaultPosition, kButtonSize, 0,
                                wxDefaultValidator, "button");
    button->SetBitmap(wxArtProvider::GetBitmap("settings_16", wxART_OTHER));
    button->SetToolTip(toolTip);
    return button;
}

wxFont SmallerFont(const wxFont& font)
{
    wxFont smaller = font;
    // Only a valid font larger than 3 points shrinks, so the result never drops below 2 points.
    // For example, 9 points become 7, and 3 points stay 3.
    if (smaller.IsOk() && smaller.GetPointSize() > 3) smaller.SetPointSize(smaller.GetPointSize() - 2);
    return smaller;
}

wxString RecordingsFolder()
{
    // wxPATH_MKDIR_FULL also makes any missing parent folders, so the application's own folder
    // under the documents folder need not exist first.
    const wxString folder =
        wxStandardPaths::Get().GetDocumentsDir() + "/" + wxTheApp->GetAppName() + "/recordings";
    if (!wxFileName::DirExists(folder)) wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
    return folder;
}

void PaintOnlyTheTheme(wxWindow* window)
{
    window->SetBackgroundStyle(wxBG_STYLE_SYSTEM);
}

void DestroyLater(wxWindow* strip)
{
    // Detach only takes the strip out of the sizer; the window lives on until the deferred call,
    // and the container's Layout then closes the gap at once.
    if (wxSizer* sizer = strip->GetContainingSizer()) sizer->Detach(strip);
    strip->Hide();
    if (wxWindow* container = strip->GetParent()) container->Layout();
    // The weak reference turns null if something destroys the strip before the queued call runs,
    // so the call then does nothing.
    wxWeakRef<wxWindow> pending(strip);
    // CallAfter queues the lambda behind the event now being handled, which lets a strip remove
    // itself from inside one of its own handlers.
    wxTheApp->CallAfter([pending]() {
        if (pending) pending->Destroy();
    });
}

} // namespace mixerstrip

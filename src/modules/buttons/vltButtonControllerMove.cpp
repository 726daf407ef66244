// Moving a jingle button to another cell of its group with Ctrl and the
// mouse, and the drop of a file on a button.
#include "modules/buttons/vltButtonController.h"

#include <wx/cursor.h>
#include <wx/intl.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <sys/stat.h>

#include "app/OperatorMessages.h"
#include "app/VeltamoInteraction.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"

void vltButtonController::StartMove()
{
    samplerPanelButtons* page = Page();
    // Only a group page has cells to move between.
    if (!page) return;
    if (samplerNotebook* notebook = page->GetNotebook(); notebook && !notebook->AcceptsChanges()) return;
    CaptureMouse();
    SetCursor(wxCursor(wxCURSOR_SIZING));
    // A button let go before the pointer moved stays in its own cell.
    moveTarget = page->BeginButtonDrag(this);
    Raise();
    moving = true;
}

void vltButtonController::MoveTo()
{
    samplerPanelButtons* page = Page();
    if (!page) return;
    wxPoint at = page->ScreenToClient(wxGetMousePosition());
    const wxSize area = page->GetClientSize();
    const wxSize size = GetSize();
    // The button stays inside the page, whatever the pointer does.
    if (at.x + size.x > area.x) at.x = area.x - size.x;
    if (at.y + size.y > area.y) at.y = area.y - size.y;
    if (at.x < 0) at.x = 0;
    if (at.y < 0) at.y = 0;
    moveTarget = page->TrackButtonDrag(this);
    Move(at);
}

void vltButtonController::EndMove(bool releaseCapture)
{
    if (!moving) return;
    moving = false;
    if (releaseCapture && HasCapture()) ReleaseMouse();
    SetCursor(wxNullCursor);
    if (samplerPanelButtons* page = Page()) page->EndButtonDrag(this, moveTarget);
}

void vltButtonController::OnMouseMotion(wxMouseEvent& event)
{
    if (moving) MoveTo();
    event.Skip();
}

void vltButtonController::OnMouseCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another window took the pointer: the move ends where it was last seen.
    EndMove(false);
}

wxDragResult vltButtonControllerDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult)
{
    return wxDragLink;
}

namespace {

// What a drop on a button does, run after the toolkit's drop handling has
// returned: its boxes must not open inside the drag-and-drop callback.
void ApplyDrop(vltButtonController* button, const wxArrayString& files)
{
    // Checked before the question: a folder, a device or a vanished file
    // would replace a loaded button's whole record with one that plays
    // nothing.
    struct stat st;
    const wxString& path = files[0];
    if (::stat(path.fn_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        vltMessageBox(_("Only an existing file can be dropped on a button:") + "\n" + path, "Message",
                      wxOK | wxICON_ERROR, button);
        return;
    }
    wxWeakRef<vltButtonController> alive(button);
    if (button->IsLoaded()) {
        const int answer =
            vltMessageBox(_("Panel is not empty. Do you really want to load the new file you dropped here?"),
                          _("Really?"), wxYES_NO | wxICON_WARNING, button);
        if (answer != wxYES || !alive) return;
    }
    if (files.size() > 1) {
        vltMessageBox(_("Cannot add more than one file to this panel. Using the first file in selection."), "Message",
                      wxOK, button);
        if (!alive) return;
    }
    // The drop replaces the whole record; the description comes from the
    // file.
    ButtonData record;
    record.path = path;
    button->SetData(record);
}

}  // namespace

bool vltButtonControllerDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files)
{
    if (!button) return true;
    if (files.empty()) return false;
    const samplerPanelButtons* page = dynamic_cast<samplerPanelButtons*>(button->GetParent());
    if (samplerNotebook* notebook = page ? page->GetNotebook() : nullptr; notebook && !notebook->TakesChanges()) {
        OperatorMessages::Later(*notebook, [notebook] { notebook->AcceptsChanges(); });
        return false;
    }
    vltButtonController* target = button;
    const wxArrayString dropped = files;
    OperatorMessages::Later(*target, [target, dropped] { ApplyDrop(target, dropped); });
    return true;
}

// The button player module: its output, its notebook of groups, the remote
// trigger of a button and the saving of its groups with the showdeck.
#include "modules/buttons/VeltamoModuleJinglePlayer.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include <cstdlib>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleJinglePlayer, VeltamoModule);

VeltamoModuleJinglePlayer::VeltamoModuleJinglePlayer(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "jplayer";
    title = _("Button player");
    SetSizer(new wxBoxSizer(wxVERTICAL));
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Centre().PinButton(true).FloatingSize(500, 400);
}

VeltamoModuleJinglePlayer::~VeltamoModuleJinglePlayer()
{
    // The buttons' players mix into the output: they go first, with the
    // window tree's pages, before the output leaves the routing.
    if (notebook) {
        notebook->Destroy();
        notebook = nullptr;
    }
    if (output && wxTheApp) wxGetApp().RemoveVirtualOutput(output, true);
    output = nullptr;
}

namespace {
// The number at the start of text as strtol reads it; no digits give 0.
long LeadingNumber(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::strtol(bytes.data(), nullptr, 10);
}
}  // namespace

void VeltamoModuleJinglePlayer::OnRemoteCommand(RemoteCommand command)
{
    const wxString name = command.command.BeforeFirst('/');
    if (name != "trigger") return;
    if (command.floatValue != 1.0f) return;
    // A module added from the menu yields to the event loop while it loads:
    // a command may come before the groups exist.
    if (!notebook) return;
    const wxString rest = command.command.AfterFirst('/');
    const long group = LeadingNumber(rest.BeforeFirst('/'));
    const long cell = LeadingNumber(rest.AfterFirst('/'));
    if (group < 1 || size_t(group) > notebook->GetPageCount()) return;
    samplerPanelButtons* page = notebook->GetGroupPage(size_t(group - 1));
    if (!page || cell < 1 || size_t(cell) > page->GetCellCount()) return;
    vltButtonController* button = page->GetButtonAt(size_t(cell - 1));
    if (!button) return;
    button->RemoteTrigger();
}

bool VeltamoModuleJinglePlayer::LoadModuleData()
{
    if (!output) {
        output = new outputVirtual(title);
        output->channelId = GetModuleKey();
        wxGetApp().AddVirtualOutput(output);
    }
    if (!notebook) {
        notebook = new samplerNotebook(this, output, GetModuleKey());
        GetSizer()->Add(notebook, 1, wxEXPAND, 0);
        Layout();
    }
    return true;
}

bool VeltamoModuleJinglePlayer::SaveModuleData(bool removeOnly)
{
    if (notebook) notebook->SaveSampleSet(removeOnly);
    // Rows that were never read hold the module's settings rows too: the
    // notebook keeps or carries all of them.
    if (notebook && notebook->storedRowsUnread && !removeOnly) return true;
    return VeltamoModule::SaveModuleData(removeOnly);
}

bool VeltamoModuleJinglePlayer::ConfirmRemoval()
{
    if (!notebook || !notebook->storedRowsUnread) return true;
    return vltMessageBox(wxString::Format(_("'%s' holds stored buttons that could not be loaded and are not shown. "
                                            "Removing the module deletes them from the showdeck.\n\nRemove it "
                                            "anyway?"),
                                          title),
                         _("Remove module"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING) == wxYES;
}

// The button player module: its output, its notebook of groups, the remote
// trigger of a button and the saving of its groups with the showdeck.
#include "modules/buttons/VeltamoModuleJinglePlayer.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdlib>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"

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
    if (!command.IsPress()) return;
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

std::vector<wxWindow*> VeltamoModuleJinglePlayer::ControlsOnAir() const
{
    std::vector<wxWindow*> controls;
    const auto* page = notebook ? dynamic_cast<const samplerPanelButtons*>(notebook->GetCurrentPage()) : nullptr;
    if (page)
        for (vltButtonController* button : page->GetButtons()) controls.push_back(button);
    return controls;
}

wxSize VeltamoModuleJinglePlayer::GetMinSize() const
{
    wxSize least = VeltamoModule::GetMinSize();
    if (!notebook || notebook->GetPageCount() == 0) return least;

    // The notebook gives all tabs one width, its room shared out, at least
    // 100 and at most 220 pixels, and never more than half the room. A tab
    // holds its image, the title (bold while selected) and, selected, a close
    // button, with margins around them.
    const wxFont bold = notebook->GetFont().Bold();
    const size_t count = notebook->GetPageCount();
    int tab = FromDIP(100);
    for (size_t i = 0; i < count; ++i) {
        int text = 0;
        GetTextExtent(notebook->GetPageText(i), &text, nullptr, nullptr, nullptr, &bold);
        const wxBitmap image = notebook->GetPageBitmap(i);
        tab = std::max(tab, text + (image.IsOk() ? int(image.GetLogicalWidth()) : 0) + FromDIP(44));
    }
    tab = std::min(tab, FromDIP(220));
    const int tabs = int(std::max<size_t>(count, 2)) * tab + FromDIP(12);

    // A button cell: the grid's border around the button, the button's own
    // border around its label, and twelve average characters of the group's
    // font, two lines high.
    int row = 0, rowHeight = 0;
    for (size_t i = 0; i < count; ++i) {
        const samplerPanelButtons* page = notebook->GetGroupPage(i);
        if (!page) continue;
        const wxFont font = page->GetEffectiveButtonLayout().font;
        int average = 0, line = 0;
        GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", &average, &line, nullptr, nullptr,
                      &font);
        const int cell = average * 12 / 52 + FromDIP(2 * 5 + 2 * 5 + 5);
        const int columns = std::max(3, page->grid ? page->grid->GetCols() : 0);
        row = std::max(row, columns * cell);
        rowHeight = std::max(rowHeight, 2 * line + FromDIP(2 * 5 + 2 * 5));
    }
    least.IncTo(wxSize(std::max(tabs, row), notebook->GetTabCtrlHeight() + rowHeight));
    return least;
}

bool VeltamoModuleJinglePlayer::LoadModuleData()
{
    if (!output) {
        output = new outputVirtual(title);
        output->channelId = GetModuleKey();
        wxGetApp().AddVirtualOutput(output);
        WatchOutput(output);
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

void VeltamoModuleJinglePlayer::OnOutputNotOpen()
{
    // Nothing pulls the output: a jingle left in it would blink on with its
    // time frozen and jump in, mid-jingle, once the output is back. Found by
    // its player, so a button on any group, or one being moved, is found too.
    bool stopped = false;
    const std::vector<bassplayer*> playing = wxGetApp().playingPlayers;
    for (bassplayer* player : playing) {
        if (!bassplayer::IsListed(player) || !player->IsPlaying()) continue;
        auto* button = dynamic_cast<vltButtonController*>(player->owner);
        if (!button || button->player != player || Holding(button) != this) continue;
        if (player->IsPausing()) {
            // Asked to pause, so it stays where it is for the next press.
            button->Pause(0);
            continue;
        }
        Log("jplayer: " + button->data.description + " stopped: the output is not open", 0);
        button->Stop(0);
        stopped = true;
    }
    if (stopped) ShowOutputNotOpen();
}

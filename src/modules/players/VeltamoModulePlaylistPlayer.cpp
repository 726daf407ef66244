// The playlist player as a module: its controls, construction and
// destruction, settings rows, remote commands, button labels and the hotkey
// and MIDI menus of its two transport buttons. The playback itself is in
// VeltamoModulePlaylistPlayerSequence.cpp.
#include "modules/players/VeltamoModulePlaylistPlayer.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "audio/Track.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "controls/audioDisplay.h"
#include "controls/vltDialogHotkeySelect.h"
#include "controls/vltDialogMidiTriggerSelect.h"
#include "controls/vltFadeTimeChoice.h"
#include "modules/players/playlistCtrl.h"
#include "remote/MidiTrigger.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModulePlaylistPlayer, VeltamoModule);

namespace
{
// The number text leads with as strtol reads it (leading blanks and a sign
// allowed, reading stops at the first non-digit); none without digits.
// Values beyond int saturate rather than wrap.
std::optional<int> LeadingInteger(const wxString& text)
{
    // The buffer is held in a named local so that the pointer strtol reads and compares against
    // stays valid.
    const wxScopedCharBuffer bytes = text.utf8_str();
    char* end = nullptr;
    // Examples: " 12abc" gives 12, "-3" gives -3, and "abc" or "" leaves end at the start and
    // gives none.
    const long value = std::strtol(bytes.data(), &end, 10);
    if (end == bytes.data()) return std::nullopt;
    return static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// Example: label "Pause", hotkey "F5" and a trigger with note name N give "Pause\n(F5 | N)"; with
// neither hotkey nor trigger the label stands alone.
wxString Decorated(const wxString& label, const wxString& hotkey, const MidiTrigger* trigger)
{
    wxString decoration = hotkey;
    if (trigger) {
        if (!decoration.empty()) decoration += " | ";
        decoration += trigger->message.GetNoteName();
    }
    wxString text = label;
    if (!decoration.empty()) text += "\n(" + decoration + ")";
    return text;
}
} // namespace

VeltamoModulePlaylistPlayer::VeltamoModulePlaylistPlayer(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    nextLabel = _("Play next track");
    pauseLabel = _("Pause");
    pauseTooltip = _("Pause the playing track at current position. Right click to set hotkey or midi trigger.");
    continueLabel = _("Continue current");
    continueTooltip =
        _("Continue playing the current track at current position. Right click to set hotkey or midi trigger.");
    title = _("List player");
    type = "pplayer";

    // Each control and menu entry gets its own id, since OnCommand and OnChoice tell the sources
    // apart only by id.
    idNext = NewControlId();
    idPause = NewControlId();
    idAddFiles = NewControlId();
    idOptions = NewControlId();
    idTimer = NewControlId();
    idPlaylistChoice = NewControlId();
    idFadeChoice = NewControlId();
    idSelectHotkey = NewControlId();
    idSelectMidi = NewControlId();
    const std::vector<Playlist*>& playlists = wxGetApp().playlists;
    // Set directly, without SelectPlaylist, so nothing is preloaded and the CD mode is not checked
    // until LoadModuleData selects a playlist.
    shownPlaylist = playlists.empty() ? nullptr : playlists.front();

    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);

    wxBoxSizer* transport = new wxBoxSizer(wxHORIZONTAL);
    nextButton = new wxButton(this, idNext, MakeLabel(nextLabel), wxDefaultPosition, wxSize(20, 50));
    nextButton->SetMinSize(wxSize(20, 50));
    nextButton->SetToolTip(_("Start playing the next item. Right click to set hotkey or midi trigger."));
    pauseButton = new wxButton(this, idPause, MakeLabel(pauseLabel), wxDefaultPosition, wxSize(20, 50));
    pauseButton->SetMinSize(wxSize(20, 50));
    pauseButton->SetToolTip(pauseTooltip);
    // Nothing plays yet, so there is nothing to pause.
    pauseButton->Disable();
    // Both transport buttons share one right-click handler, which records the button so that the
    // hotkey and MIDI menu commands know which command they set.
    nextButton->Bind(wxEVT_RIGHT_DOWN, &VeltamoModulePlaylistPlayer::OnRightDown, this);
    pauseButton->Bind(wxEVT_RIGHT_DOWN, &VeltamoModulePlaylistPlayer::OnRightDown, this);
    transport->Add(nextButton, 2, wxEXPAND | wxALL, 5);
    transport->Add(pauseButton, 2, wxALL, 5);
    box->Add(transport, 0, wxEXPAND, 0);

    wxBoxSizer* autoDJ = new wxBoxSizer(wxHORIZONTAL);
    autoDJCheck = new wxCheckBox(this, wxID_ANY, _("Auto-DJ"));
    autoDJCheck->SetToolTip(_("Play playlist continous wth crossfades"));
    fadeChoice = new vltFadeTimeChoice(this, idFadeChoice);
    fadeChoice->SetToolTip(_("Time for crossfade between tracks"));
    // The choice starts at the module's own time, which a later
    // "fadetime" row replaces.
    fadeChoice->SetFadeTime(static_cast<unsigned int>(fadeTime));
    autoDJ->Add(autoDJCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    autoDJ->AddStretchSpacer(1);
    autoDJ->Add(new wxStaticText(this, wxID_ANY, _("Crossfade:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    autoDJ->Add(fadeChoice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    box->Add(autoDJ, 0, wxEXPAND | wxALL, 0);

    wxBoxSizer* options = new wxBoxSizer(wxHORIZONTAL);
    autoCueCheck = new wxCheckBox(this, wxID_ANY, _("Auto cue"));
    autoCueCheck->SetToolTip(_("Skip silence at beginning of a track"));
    autoGainCheck = new wxCheckBox(this, wxID_ANY, _("Auto gain"));
    autoGainCheck->SetToolTip(_("Normalize all tracks to 100%"));
    options->Add(autoCueCheck, 1, wxALL, 5);
    options->Add(autoGainCheck, 0, wxALL, 5);
    box->Add(options, 0, wxEXPAND | wxALL, 0);

    display = new audioDisplay(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 40));
    display->SetMinSize(wxSize(-1, 40));
    box->Add(display, 0, wxEXPAND | wxALL, 5);

    wxBoxSizer* info = new wxBoxSizer(wxHORIZONTAL);
    infoLabel = new wxStaticText(this, wxID_ANY, _("No track") + "\n" + _("loaded"), wxDefaultPosition,
                                 wxDefaultSize, wxST_NO_AUTORESIZE);
    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    infoLabel->SetFont(bold);
    infoLabel->SetToolTip(_("Current track information"));
    remainingLabel = new wxStaticText(this, wxID_ANY, "- 00:00", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    wxFont large = GetFont();
    large.SetPointSize(25);
    remainingLabel->SetFont(large);
    remainingLabel->SetToolTip(_("Remaining time of current track"));
    info->Add(infoLabel, 1, wxEXPAND | wxALL, 5);
    info->Add(remainingLabel, 0, wxEXPAND | wxALL, 5);
    box->Add(info, 0, wxEXPAND | wxALL, 0);

    wxBoxSizer* choiceRow = new wxBoxSizer(wxHORIZONTAL);
    playlistChoice = new wxChoice(this, idPlaylistChoice);
    playlistChoice->SetToolTip(_("Select a playlist here"));
    optionsButton = new wxButton(this, idOptions, " ... ");
    optionsButton->SetMinSize(wxSize(GetTextExtent("...").GetWidth() + 23, -1));
    optionsButton->SetToolTip(_("Options to create, delete and rename playlists"));
    choiceRow->Add(playlistChoice, 1, wxEXPAND | wxALL, 5);
    choiceRow->Add(optionsButton, 0, wxEXPAND | wxRIGHT | wxTOP | wxBOTTOM, 5);
    box->Add(choiceRow, 0, wxEXPAND, 0);

    listCtrl = new playlistCtrl(this);
    box->Add(listCtrl, 1, wxEXPAND | wxALL, 5);

    addFilesButton = new wxButton(this, idAddFiles, _("Add files") + " ...");
    addFilesButton->SetToolTip(_("Add tracks from audio files here"));
    box->Add(addFilesButton, 0, wxEXPAND | wxALL, 5);

    SetSizer(box);
    box->SetSizeHints(this);
    Layout();
    // The pane sizes are read after the sizer has laid out the controls, so they reflect the built
    // layout.
    paneInfo = wxAuiPaneInfo()
                   .DefaultPane()
                   .CloseButton(true)
                   .Right()
                   .Caption(title)
                   .BestSize(GetBestSize())
                   .MinSize(GetMinSize());

    // Button clicks and pop-up menu picks both arrive in OnCommand, which tells them apart by id
    // and passes anything unknown on.
    Bind(wxEVT_BUTTON, &VeltamoModulePlaylistPlayer::OnCommand, this);
    Bind(wxEVT_MENU, &VeltamoModulePlaylistPlayer::OnCommand, this);
    Bind(wxEVT_CHOICE, &VeltamoModulePlaylistPlayer::OnChoice, this);
    Bind(vltEVT_PLAYER, &VeltamoModulePlaylistPlayer::OnPlayerEvent, this);
    Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &VeltamoModulePlaylistPlayer::OnListItemRightClick, this);

    // Sets hasValidTrack and the row count for the first playlist taken above.
    RefreshList();

    // The tick runs only while a track plays (WakeTick): a list player at
    // rest wakes nobody.
    timer.SetOwner(this, idTimer);
    Bind(wxEVT_TIMER, &VeltamoModulePlaylistPlayer::OnTimer, this, idTimer);
}

VeltamoModulePlaylistPlayer::~VeltamoModulePlaylistPlayer()
{
    // The tick is stopped and unbound first, so that no timer event reaches a module being torn
    // down.
    timer.Stop();
    Unbind(wxEVT_TIMER, &VeltamoModulePlaylistPlayer::OnTimer, this, idTimer);
    delete nextTrigger;
    nextTrigger = nullptr;
    delete pauseTrigger;
    pauseTrigger = nullptr;

    // The display is detached before the players it may show are deleted.
    if (display) display->SetPlayer(nullptr);
    // Every player made here, also one still fading out and those waiting
    // for deletion: silenced without a word back to this module.
    std::vector<bassplayer*> players = ownedPlayers;
    players.insert(players.end(), retiredPlayers.begin(), retiredPlayers.end());
    ownedPlayers.clear();
    retiredPlayers.clear();
    currentPlayer = preloadedPlayer = nullptr;
    for (bassplayer* player : players) {
        // The owner is cut before Stop, since Stop sends its notifications synchronously and they
        // must not reach this module any more.
        player->owner = nullptr;
        player->Stop(0);
        delete player;
    }
    if (output) {
        // The output is taken out of the application's routing only when LoadModuleData made one.
        wxGetApp().RemoveVirtualOutput(output, true);
        output = nullptr;
    }
}

wxString VeltamoModulePlaylistPlayer::ValueTarget(const RemoteCommand& command) const
{
    if (command.command != "switchplaylist") return wxString();
    // The optional's presence counts, not its value: a number of 0 still makes this a playlist
    // target.
    const bool number = command.GivenNumber() ? bool(command.Value()) : bool(LeadingInteger(command.stringValue));
    return number ? command.command : wxString();
}

void VeltamoModulePlaylistPlayer::OnRemoteCommand(RemoteCommand command)
{
    if (command.command == "next") {
        // Only a press acts, so a release of a hotkey or MIDI note does not skip a second track.
        if (command.IsPress()) PlayNext();
    } else if (command.command == "stop") {
        if (command.IsPress()) Stop();
    } else if (command.command == "pauseplay") {
        // A number above 1 is the fade of this pause or continue, held to
        // what the fade choice offers: a fade of weeks would leave the track
        // playing on under "Pausing ...". Otherwise it is a press or nothing,
        // with the player's own fade.
        int fade = fadeTime;
        const std::optional<double> value = command.Value();
        // Values below 2, such as the 1.0 the pause button sends, are treated as a press or
        // release. Example: a value of 3000 becomes a 3000 ms fade, unless maxFadeTime is smaller.
        if (value && *value >= 2.0)
            fade = static_cast<int>(std::min(*value, static_cast<double>(maxFadeTime)));
        else if (!command.IsPress())
            return;
        PauseOrContinue(fade);
    } else if (command.command == "switchplaylist") {
        // The playlist's number, sent as a number or as a text that leads
        // with one; a number out of range shows the first playlist.
        std::optional<int> index = LeadingInteger(command.stringValue);
        // The text's leading number is used unless the command carries a number of its own or the
        // text has none; then the value is truncated and saturated to int, so 2.7 gives 2 and 1e12
        // gives INT32_MAX, which SelectPlaylist turns into the first playlist.
        if (command.GivenNumber() || !index) {
            const std::optional<double> value = RemoteValue(command);
            if (!value) return;
            index = static_cast<int>(std::clamp(std::trunc(*value), double(INT32_MIN), double(INT32_MAX)));
        }
        ShowPlaylistInChoice(*index);
    }
}

void VeltamoModulePlaylistPlayer::ShowPlaylistInChoice(int index)
{
    SelectPlaylist(index);
    // The choice is rebuilt and its selection found by the shown playlist's name; the bounds check
    // covers an empty choice, for which UpdatePlaylistChoice still gives 0.
    const int shown = UpdatePlaylistChoice();
    if (playlistChoice && shown >= 0 && static_cast<unsigned>(shown) < playlistChoice->GetCount())
        playlistChoice->SetSelection(shown);
}

bool VeltamoModulePlaylistPlayer::LoadModuleData()
{
    VeltamoWXApp& app = wxGetApp();
    // The output is made only once, so a second call keeps the routing already in place.
    if (!output) {
        output = new outputVirtual(title);
        output->channelId = GetModuleKey();
        app.AddVirtualOutput(output);
        WatchOutput(output);
    }

    wxString playlistName;
    // Without an open showdeck (a module made outside a show) there are no
    // rows to read; errors of an open one are the loader's to catch.
    std::vector<ModuleSettingRow> rows;
    // Only a row with value "1" ticks a box; any other value leaves it as the constructor made it.
    if (app.database.IsOpen()) rows = ReadSettingRows();
    for (const ModuleSettingRow& row : rows) {
        if (row.name == "autodj") {
            if (row.value == "1" && autoDJCheck) autoDJCheck->SetValue(true);
        } else if (row.name == "autogain") {
            if (row.value == "1" && autoGainCheck) autoGainCheck->SetValue(true);
        } else if (row.name == "autotrim") {
            if (row.value == "1" && autoCueCheck) autoCueCheck->SetValue(true);
        } else if (row.name == "fadetime") {
            // Kept to what the choice offers: hours of crossfade would start
            // a new track on every Auto-DJ tick.
            fadeTime = static_cast<int>(ReadFadeTime(row.value));
            if (fadeChoice) fadeChoice->SetFadeTime(static_cast<unsigned int>(fadeTime));
        } else if (row.name == "playlist") {
            playlistName = row.value;
        } else if (row.name == "hotkey_next") {
            // Hotkeys are registered under the same command names OnRemoteCommand handles.
            app.RegisterHotkey("next", row.value, this);
        } else if (row.name == "hotkey_pauseplay") {
            app.RegisterHotkey("pauseplay", row.value, this);
        } else if (row.name == "midi_trigger_next" || row.name == "midi_trigger_pauseplay") {
            // An empty trigger row leaves the trigger as it is; a second row of the same name
            // replaces the earlier trigger, deleting it first.
            if (!row.value.empty()) {
                const bool next = row.name == "midi_trigger_next";
                MidiMessage message;
                message.FromString(row.value);
                MidiTrigger*& trigger = next ? nextTrigger : pauseTrigger;
                delete trigger;
                trigger = new MidiTrigger(message, next ? "next" : "pauseplay", this, nullptr);
            }
        }
        // The labels are redone after every row, so each one shows the hotkey and trigger read so
        // far; with no rows they keep the constructor's text.
        UpdateNextButtonLabel(wxEmptyString);
        UpdatePauseButtonLabel(wxEmptyString, wxEmptyString);
    }

    // Selecting also preloads the first track to play, which the constructor does not do.
    SelectPlaylistByName(playlistName);
    const int index = UpdatePlaylistChoice();
    if (playlistChoice && index >= 0 && static_cast<unsigned>(index) < playlistChoice->GetCount())
        playlistChoice->SetSelection(index);
    return true;
}

bool VeltamoModulePlaylistPlayer::SaveModuleData(bool removeOnly)
{
    std::vector<ModuleSettingRow> rows;
    if (nextTrigger) rows.push_back({"midi_trigger_next", nextTrigger->message.ToString()});
    if (pauseTrigger) rows.push_back({"midi_trigger_pauseplay", pauseTrigger->message.ToString()});
    // A missing checkbox is written as unticked.
    auto ticked = [](const wxCheckBox* box) { return wxString(box && box->GetValue() ? "1" : "0"); };
    rows.push_back({"autodj", ticked(autoDJCheck)});
    rows.push_back({"autogain", ticked(autoGainCheck)});
    rows.push_back({"autotrim", ticked(autoCueCheck)});
    rows.push_back({"fadetime", wxString::Format("%d", fadeTime)});
    // With no shown playlist an empty name is written, which the next load turns into the first
    // playlist.
    rows.push_back({"playlist", shownPlaylist ? shownPlaylist->name : wxString()});
    // The module's own rows are written before the base class saves its data.
    WriteSettingRows(rows, removeOnly);
    return VeltamoModule::SaveModuleData(removeOnly);
}

int VeltamoModulePlaylistPlayer::UpdatePlaylistChoice()
{
    const std::vector<Playlist*>& playlists = wxGetApp().playlists;
    int shown = 0;
    if (playlistChoice) playlistChoice->Clear();
    // The choice lists the application's playlists in their order, so a choice index matches an
    // index into app.playlists.
    for (size_t i = 0; i < playlists.size(); ++i) {
        if (playlistChoice) playlistChoice->Append(playlists[i]->name);
        if (shownPlaylist && playlists[i]->name == shownPlaylist->name) shown = static_cast<int>(i);
    }
    return shown;
}

void VeltamoModulePlaylistPlayer::RefreshList()
{
    hasValidTrack = false;
    // Any valid track in the shown list is enough; with no list shown hasValidTrack stays false.
    if (shownPlaylist)
        for (const vltAudioTrack* track : shownPlaylist->tracks)
            if (track->valid) hasValidTrack = true;
    if (listCtrl) listCtrl->RefreshCount(true);
}

int VeltamoModulePlaylistPlayer::SelectPlaylistByName(const wxString& name)
{
    // An unknown name comes back negative from the application and falls to the first playlist,
    // like an empty one.
    int index = name.empty() ? 0 : wxGetApp().GetPlaylistIndex(name);
    return SelectPlaylist(index < 0 ? 0 : index);
}

int VeltamoModulePlaylistPlayer::SelectPlaylist(int index)
{
    VeltamoWXApp& app = wxGetApp();
    // Out-of-range indexes, negative ones included, fall to 0, and with no playlists at all
    // shownPlaylist becomes null.
    if (index < 0 || static_cast<size_t>(index) >= app.playlists.size()) index = 0;
    // The list is frozen during the switch and the preload and thawed under the same condition, so
    // the freeze and thaw always pair.
    if (listCtrl) listCtrl->Freeze();
    shownPlaylist = app.playlists.empty() ? nullptr : app.playlists[index];
    if (shownPlaylist && shownPlaylist->IsCDPlaylist()) {
        // CD mode is set before the drive is read again, so the list already draws in CD mode.
        SetCDMode(1);
        app.UpdateCDPlaylist(shownPlaylist->cdDrive);
    } else {
        SetCDMode(0);
    }
    RefreshList();
    // The list chosen preloads by the one rule: after the track on air when
    // it holds that one (the operator only looked at another list), else
    // from its first loadable track.
    PreloadTrack(SearchStart(nullptr));
    if (listCtrl) {
        listCtrl->ResizeColumns();
        listCtrl->Thaw();
    }
    return index;
}

void VeltamoModulePlaylistPlayer::SetCDMode(int mode)
{
    cdMode = mode;
    if (listCtrl) listCtrl->cdMode = mode;
    // Only mode 1 disables the two boxes; any other value enables them again.
    if (autoGainCheck) autoGainCheck->Enable(mode != 1);
    if (autoCueCheck) autoCueCheck->Enable(mode != 1);
}

void VeltamoModulePlaylistPlayer::UpdateNextButtonLabel(const wxString& label)
{
    if (!nextButton) return;
    // The hotkey is looked up by command name each time, so a new registration shows at the next
    // label update.
    const wxString text = Decorated(label.empty() ? nextLabel : label, GetHotkeyText("next"), nextTrigger);
    nextButton->SetLabelText(MakeLabel(text));
}

void VeltamoModulePlaylistPlayer::UpdatePauseButtonLabel(const wxString& label, const wxString& tooltip)
{
    if (!pauseButton) return;
    const wxString text = Decorated(label.empty() ? pauseLabel : label, GetHotkeyText("pauseplay"), pauseTrigger);
    pauseButton->SetLabelText(MakeLabel(text));
    if (!tooltip.empty()) pauseButton->SetToolTip(tooltip);
}

void VeltamoModulePlaylistPlayer::OnCommand(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == idNext) {
        PlayNext();
    } else if (id == idPause) {
        // The pause button goes through the remote command path as a press with value 1, below the
        // fade threshold of 2, so it pauses or continues with the module's fade time.
        RemoteCommand command;
        command.command = "pauseplay";
        command.flag = true;
        command.intValue = 0;
        command.floatValue = 1.0f;
        OnRemoteCommand(command);
    } else if (id == idAddFiles) {
        // An empty path list lets the operator pick files, and -1 appends them to the shown list.
        InsertFiles(wxArrayString(), -1);
    } else if (id == idOptions) {
        ShowOptionsMenu();
    } else if (id == idSelectHotkey || id == idSelectMidi) {
        // The menu was opened over one of the two buttons.
        wxMenu* menu = wxDynamicCast(event.GetEventObject(), wxMenu);
        // When the menu does not name its invoking window, the button recorded by OnRightDown is
        // used.
        wxWindow* invoker = menu && menu->GetInvokingWindow() ? menu->GetInvokingWindow() : menuButton;
        // An id from a menu over any other window is ignored here.
        if (invoker != nextButton && invoker != pauseButton) return;
        const bool next = invoker == nextButton;
        const wxString commandName = next ? "next" : "pauseplay";
        VeltamoWXApp& app = wxGetApp();
        if (id == idSelectHotkey) {
            vltDialogHotkeySelect dialog(invoker);
            // The hotkey changes only when the dialog is confirmed.
            if (vltShowModal(dialog) == wxID_OK) app.RegisterHotkey(commandName, dialog.GetHotkeyText(), this);
        } else {
            vltDialogMidiTriggerSelect dialog(invoker);
            // The application sends learned MIDI messages to the dialog only while it is open; the
            // target is cleared before anything else runs.
            app.midiLearnTarget = &dialog;
            const int result = vltShowModal(dialog);
            app.midiLearnTarget = nullptr;
            if (result == wxID_OK) {
                // A confirmed dialog always drops the old trigger; an empty trigger text leaves
                // the command with none.
                MidiTrigger*& trigger = next ? nextTrigger : pauseTrigger;
                delete trigger;
                trigger = nullptr;
                const wxString text = dialog.GetTriggerText();
                if (!text.empty()) {
                    MidiMessage message;
                    message.FromString(text);
                    trigger = new MidiTrigger(message, commandName, this, nullptr);
                }
            }
        }
        // Only the button whose setting changed gets its label redone.
        if (next)
            UpdateNextButtonLabel(wxEmptyString);
        else
            UpdatePauseButtonLabel(wxEmptyString, wxEmptyString);
    } else if (!RunListMenuCommand(id)) {
        event.Skip();
    }
}

void VeltamoModulePlaylistPlayer::OnChoice(wxCommandEvent& event)
{
    if (event.GetId() == idFadeChoice && fadeChoice) {
        // The new time is kept in fadeTime, which SaveModuleData writes and the crossfades read.
        fadeTime = static_cast<int>(fadeChoice->GetFadeTime());
    } else if (event.GetId() == idPlaylistChoice && playlistChoice) {
        // The playlist is looked up by the chosen name, so the application's name lookup decides
        // between playlists of the same name.
        SelectPlaylistByName(playlistChoice->GetStringSelection());
    } else {
        event.Skip();
    }
}

void VeltamoModulePlaylistPlayer::OnRightDown(wxMouseEvent& event)
{
    wxWindow* button = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (button) {
        wxMenu menu;
        menu.Append(idSelectHotkey, _("Select hotkey"));
        menu.Append(idSelectMidi, _("Select midi trigger"));
        // The button is recorded before the menu opens, so OnCommand can fall back on it while
        // handling the menu pick.
        menuButton = button;
        button->PopupMenu(&menu);
    }
    // The event is skipped on, so the button's own handling of the right click still runs.
    event.Skip();
}

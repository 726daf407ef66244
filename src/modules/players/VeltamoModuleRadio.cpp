// The stream player's window side: layout, button labels with their hotkey
// and MIDI-trigger menus, the settings dialog, the settings rows and the
// remote commands. Starting, stopping and the stream itself live in
// VeltamoModuleRadioStream.cpp.
#include "modules/players/VeltamoModuleRadio.h"

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "audio/outputVirtual.h"
#include "controls/vltDialogHotkeySelect.h"
#include "controls/vltDialogMidiTriggerSelect.h"
#include "controls/vltFadeTimeChoice.h"
#include "modules/players/StationConnect.h"
#include "remote/MidiTrigger.h"

// Builds the stream player's panel and manages its persisted settings, its hotkeys and MIDI
// triggers, and the commands that reach it. The constructor lays out an information box with the
// start, stop and settings buttons and routes every button and menu event through OnCommand.
// LoadModuleData must run before the player is used: it creates the virtual output once, then
// applies stored rows to the address, fade times, triggers and hotkeys, and refreshes the button
// labels. OnRightDown records which button was right-clicked in menuTarget, and OnCommand reads it
// to decide whether a chosen hotkey or trigger belongs to start or stop.
wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleRadio, VeltamoModule);

namespace {

// The counter is shared by both constructors, so the first player gets 1, the next gets 2, and two
// players never get the same number, even on different threads.
unsigned long NextInstance()
{
    static std::atomic<unsigned long> counter{0};
    return ++counter;
}

}  // namespace

// Used for dynamic class creation; it builds no controls and only takes an instance number.
VeltamoModuleRadio::VeltamoModuleRadio() : instance(NextInstance()) {}

// Each control gets a fresh id so that several players can share one event handler, which tells
// them apart by id. The button captions set here are placeholders that LoadModuleData replaces.
VeltamoModuleRadio::VeltamoModuleRadio(wxWindow* parent, int id)
    : VeltamoModule(parent, id), url(_("not configured")), instance(NextInstance())
{
    type = "radio";
    title = _("Stream player");
    startButtonId = NewControlId();
    stopButtonId = NewControlId();
    settingsButtonId = NewControlId();
    hotkeyMenuId = NewControlId();
    midiMenuId = NewControlId();

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    infoBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Information"));
    statusText = new wxStaticText(infoBox->GetStaticBox(), wxID_ANY,
                                  "This is a test radio stream at hjkahdakmlamlaljkasiad\n"
                                  "and we all dream of a great sound\n"
                                  "and hear what we hear.",
                                  wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    infoBox->Add(statusText, 1, wxALL | wxEXPAND, 5);
    sizer->Add(infoBox, 1, wxALL | wxEXPAND, 5);

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    startButton = new wxButton(this, startButtonId, "StartOrStop");
    startButton->SetToolTip(_("Start streaming here. Right click to set hotkey or midi trigger."));
    row->Add(startButton, 1, wxALL | wxEXPAND, 5);
    stopButton = new wxButton(this, stopButtonId, "StopOrStart");
    stopButton->SetToolTip(_("Stop streaming here. Right click to set hotkey or midi trigger."));
    stopButton->Disable();
    row->Add(stopButton, 1, wxALL | wxEXPAND, 5);
    wxBitmapButton* settings =
        new wxBitmapButton(this, settingsButtonId, wxArtProvider::GetBitmap("settings_16", wxART_OTHER));
    settings->SetToolTip(_("Set the address of the stream and the time for fades here."));
    row->Add(settings, 0, wxALL | wxEXPAND, 5);
    sizer->Add(row, 0, wxEXPAND, 0);

    SetSizer(sizer);
    Fit();
    Layout();
    const wxSize best = GetBestSize();
    // The minimum and maximum size are both the fitted size, so the pane keeps one fixed size
    // whether it is docked or floating. It is docked on the right and starts hidden.
    paneInfo = wxAuiPaneInfo()
                   .DefaultPane()
                   .Right()
                   .Hide()
                   .Caption(title)
                   .CloseButton(true)
                   .MinSize(best)
                   .MaxSize(best)
                   .FloatingSize(best);

    Bind(wxEVT_BUTTON, &VeltamoModuleRadio::OnCommand, this);
    Bind(wxEVT_MENU, &VeltamoModuleRadio::OnCommand, this);
    Bind(wxEVT_TIMER, &VeltamoModuleRadio::OnTimer, this);
    // A right click is not a command event, so it does not travel up to this panel; each button
    // needs its own binding.
    startButton->Bind(wxEVT_RIGHT_DOWN, &VeltamoModuleRadio::OnRightDown, this);
    stopButton->Bind(wxEVT_RIGHT_DOWN, &VeltamoModuleRadio::OnRightDown, this);
}

// The timer stops first so that OnTimer cannot run while the stream and the connection attempt are
// being torn down. Any pending connection is cancelled before the stream is freed.
VeltamoModuleRadio::~VeltamoModuleRadio()
{
    timer.Stop();
    if (connecting) connecting->Cancel();
    connecting.reset();
    FreeStream();
    delete startTrigger;
    startTrigger = nullptr;
    delete stopTrigger;
    stopTrigger = nullptr;
    // wxTheApp is checked because this object may be destroyed while the application itself is
    // shutting down.
    if (output && wxTheApp) wxGetApp().RemoveVirtualOutput(output, true);
    output = nullptr;
}

void VeltamoModuleRadio::OnRemoteCommand(RemoteCommand command)
{
    // Only the press part of a command acts; a release does nothing. The stop command makes the
    // same call as the stop button.
    if (!command.IsPress()) return;
    if (command.command == "startstream")
        StartStream();
    else if (command.command == "stopstream")
        StopStream(-1);
}

// The output is created only on the first load and reused on later loads. Its channel id is the
// module key, so it stays tied to this module.
bool VeltamoModuleRadio::LoadModuleData()
{
    VeltamoWXApp& app = wxGetApp();
    stream = 0;
    if (!output) {
        output = new outputVirtual(title);
        output->channelId = GetModuleKey();
        app.AddVirtualOutput(output);
        WatchOutput(output);
    }

    // Without an open showdeck there is nothing to read; the defaults stay.
    const std::vector<ModuleSettingRow> rows =
        app.database.IsOpen() ? ReadSettingRows() : std::vector<ModuleSettingRow>();
    // Names that are not recognised are ignored. If a name appears twice, the later row wins.
    for (const ModuleSettingRow& row : rows) {
        if (row.name == "url") {
            SetUrl(row.value);
        } else if (row.name == "fadein") {
            fadeIn = ReadFadeTime(row.value);
        } else if (row.name == "fadeout") {
            fadeOut = ReadFadeTime(row.value);
        } else if (row.name == "midi_trigger_startstream") {
            ReplaceTrigger(startTrigger, row.value, "startstream");
        } else if (row.name == "midi_trigger_stopstream") {
            ReplaceTrigger(stopTrigger, row.value, "stopstream");
        } else if (row.name == "hotkey_startstream") {
            app.RegisterHotkey("startstream", row.value, this);
        } else if (row.name == "hotkey_stopstream") {
            app.RegisterHotkey("stopstream", row.value, this);
        }
    }

    // The labels are refreshed only after the triggers and hotkeys are applied, so that their
    // suffixes show up.
    UpdateStartLabel(wxEmptyString);
    UpdateStopLabel(wxEmptyString);
    stopping = false;
    // The timer only watches a stream: it starts with one (OnConnected).
    timer.SetOwner(this);
    UpdateStreamInfo();
    return true;
}

// Fade times are written as whole numbers, so a fade of 1500 is stored as "1500". A trigger row is
// written only when that trigger exists. Hotkeys are not among the rows written here.
bool VeltamoModuleRadio::SaveModuleData(bool removeOnly)
{
    std::vector<ModuleSettingRow> rows;
    rows.push_back({"url", url});
    rows.push_back({"fadein", wxString::Format("%d", static_cast<int>(fadeIn))});
    rows.push_back({"fadeout", wxString::Format("%d", static_cast<int>(fadeOut))});
    if (startTrigger) rows.push_back({"midi_trigger_startstream", startTrigger->message.ToString()});
    if (stopTrigger) rows.push_back({"midi_trigger_stopstream", stopTrigger->message.ToString()});
    WriteSettingRows(rows, removeOnly);
    return VeltamoModule::SaveModuleData(removeOnly);
}

// The pointer is taken by reference so that the member itself is updated. The old trigger is
// always deleted, and empty text leaves no trigger at all.
void VeltamoModuleRadio::ReplaceTrigger(MidiTrigger*& trigger, const wxString& text, const wxString& command)
{
    delete trigger;
    trigger = nullptr;
    if (text.empty()) return;
    MidiMessage message;
    message.FromString(text);
    trigger = new MidiTrigger(message, command, this, nullptr);
}

void VeltamoModuleRadio::SetUrl(const wxString& address)
{
    url = address;
    // addresses often hold '&', which a label would take for a mnemonic
    if (infoBox) infoBox->GetStaticBox()->SetLabelText(address);
}

// The text is built from the hotkey text H and the trigger's note name N. With both it reads "H |
// N", with one it is that part alone, and with neither it is empty.
wxString VeltamoModuleRadio::TriggerSuffix(const wxString& command, const MidiTrigger* trigger) const
{
    wxString suffix = GetHotkeyText(command);
    if (trigger) {
        if (!suffix.empty()) suffix += " | ";
        suffix += trigger->message.GetNoteName();
    }
    return suffix;
}

void VeltamoModuleRadio::UpdateStartLabel(const wxString& label)
{
    // An empty label stands for the default word. For example, with a suffix of "H | N" the button
    // reads "Start (H | N)".
    wxString text = label.empty() ? _("Start") : label;
    const wxString suffix = TriggerSuffix("startstream", startTrigger);
    if (!suffix.empty()) text += " (" + suffix + ")";
    if (startButton) startButton->SetLabelText(MakeLabel(text));
}

void VeltamoModuleRadio::UpdateStopLabel(const wxString& label)
{
    wxString text = label.empty() ? _("Stop") : label;
    const wxString suffix = TriggerSuffix("stopstream", stopTrigger);
    if (!suffix.empty()) text += " (" + suffix + ")";
    if (stopButton) stopButton->SetLabelText(MakeLabel(text));
}

void VeltamoModuleRadio::OnRightDown(wxMouseEvent& event)
{
    wxWindow* button = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (button) {
        // The menu entries reach OnCommand through the panel, where this remembered button decides
        // which command they apply to.
        menuTarget = button;
        wxMenu menu;
        menu.Append(hotkeyMenuId, _("Select hotkey"));
        menu.Append(midiMenuId, _("Select midi trigger"));
        button->PopupMenu(&menu, event.GetPosition());
    }
    // Skip lets the button go on with its own handling of the click.
    event.Skip();
}

void VeltamoModuleRadio::OnCommand(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == settingsButtonId) {
        ShowSettings();
        return;
    }
    if (id == startButtonId) {
        StartStream();
        return;
    }
    if (id == stopButtonId) {
        StopStream(-1);
        return;
    }
    // Ids that do not belong to this player are passed on instead of being handled here.
    if (id != hotkeyMenuId && id != midiMenuId) {
        event.Skip();
        return;
    }

    wxString command;
    if (menuTarget == startButton)
        command = "startstream";
    else if (menuTarget == stopButton)
        command = "stopstream";
    else
        return;
    const bool forStart = command == "startstream";

    if (id == hotkeyMenuId) {
        vltDialogHotkeySelect dialog(this);
        if (vltShowModal(dialog) == wxID_OK) wxGetApp().RegisterHotkey(command, dialog.GetHotkeyText(), this);
    } else {
        VeltamoWXApp& app = wxGetApp();
        vltDialogMidiTriggerSelect dialog(this);
        // While the dialog is open, incoming MIDI is sent to it so that it can learn a message.
        // The target is cleared before the dialog on the stack is destroyed.
        app.midiLearnTarget = &dialog;
        const int result = vltShowModal(dialog);
        app.midiLearnTarget = nullptr;
        if (result == wxID_OK) ReplaceTrigger(forStart ? startTrigger : stopTrigger, dialog.GetTriggerText(), command);
    }
    // The label is refreshed even after Cancel; in that case it simply stays the same.
    if (forStart)
        UpdateStartLabel(wxEmptyString);
    else
        UpdateStopLabel(wxEmptyString);
}

void VeltamoModuleRadio::ShowSettings()
{
    // The dialog lives on the stack and owns its child controls, so their values must be read
    // before this function returns.
    wxDialog dialog(this, wxID_ANY, _("Stream player settings"));
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, _("Stream address: ")), 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 5);
    wxTextCtrl* address = new wxTextCtrl(&dialog, wxID_ANY, url);
    sizer->Add(address, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 5);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, _("Time for fade in: ")), 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND,
               5);
    vltFadeTimeChoice* in = new vltFadeTimeChoice(&dialog, wxID_ANY);
    in->SetFadeTime(fadeIn);
    sizer->Add(in, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 5);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, _("Time for fade out: ")), 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND,
               5);
    vltFadeTimeChoice* out = new vltFadeTimeChoice(&dialog, wxID_ANY);
    out->SetFadeTime(fadeOut);
    sizer->Add(out, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 5);
    sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 5);
    dialog.SetSizer(sizer);
    dialog.Fit();
    dialog.Layout();
    dialog.Centre();
    // On Cancel the address and both fade times stay as they were.
    if (vltShowModal(dialog) != wxID_OK) return;
    // an address pasted with blanks around it is the address without them
    wxString typed = address->GetValue();
    typed.Trim(true).Trim(false);
    SetUrl(typed);
    fadeIn = in->GetFadeTime();
    fadeOut = out->GetFadeTime();
}

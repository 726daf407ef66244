// The output strip of the mixer: construction, the tick's availability look
// and levels, recording, reconfiguring and deleting the output.
#include "mixer/audioMixerPanelOutput.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/tglbtn.h>

#include <algorithm>

#include "app/OperatorMessages.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "controls/levelMeterVertical.h"
#include "controls/vltFader.h"
#include "mixer/audioMixer.h"
#include "mixer/audioPluginsPanel.h"
#include "mixer/audioMixerStrip.h"
#include "mixer/vltAudioDialogConfigChannel.h"

// Scroll events from any child of the strip reach OnVolumeScroll, which acts only on the fader's
// id. Buttons, toggles and the settings menu's commands all reach OnButton, which dispatches on
// the event's id.
wxBEGIN_EVENT_TABLE(audioMixerPanelOutput, wxPanel)
    EVT_SCROLL(audioMixerPanelOutput::OnVolumeScroll)
    EVT_BUTTON(wxID_ANY, audioMixerPanelOutput::OnButton)
    EVT_TOGGLEBUTTON(wxID_ANY, audioMixerPanelOutput::OnButton)
    EVT_MENU(wxID_ANY, audioMixerPanelOutput::OnButton)
wxEND_EVENT_TABLE()

audioMixerPanelOutput::audioMixerPanelOutput(wxWindow* parent, vltAudioOutput* output)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    SetLabel("Output-Panel");
    mixerstrip::PaintOnlyTheTheme(this);
    // Each strip takes fresh ids, so several strips in one mixer do not answer each other's
    // events. The handlers compare event ids against these fields.
    faderId = wxWindow::NewControlId();
    recordId = wxWindow::NewControlId();
    muteId = wxWindow::NewControlId();
    settingsId = wxWindow::NewControlId();
    deleteId = wxWindow::NewControlId();
    hardwareSettingsId = wxWindow::NewControlId();
    // The menu items carry the strip's own ids, so a command picked from the popup comes back to
    // OnButton just like a button click.
    settingsMenu.Append(int(hardwareSettingsId), _("Hardware settings"));
    settingsMenu.Append(int(deleteId), _("Delete output"));
    channel = output;

    // Names and device labels are shown as they are, never read as mnemonics.
    boxSizer = new wxStaticBoxSizer(wxVERTICAL, this, wxControl::EscapeMnemonics(channel->GetName()));
    // The controls below are children of the static box rather than of the strip, as
    // wxStaticBoxSizer expects, so the box gets the same theme painting.
    wxWindow* box = boxSizer->GetStaticBox();
    mixerstrip::PaintOnlyTheTheme(box);

    deviceText = new wxStaticText(box, wxID_ANY, wxControl::EscapeMnemonics(channel->GetDeviceLabel()),
                                  wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    // The tooltip keeps the full label, which the ellipsized text may cut short.
    deviceText->SetToolTip(channel->GetDeviceLabel());
    deviceText->SetFont(mixerstrip::SmallerFont(GetFont()));
    boxSizer->Add(deviceText, 0, wxALL | wxEXPAND, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    recordButton = mixerstrip::MakeToggle(box, recordId, "record_16", "record_active_16",
                                          _("Push the button to record the output to file"));
    // Both toggles start in the output's current state, not in a default.
    recordButton->SetValue(channel->IsRecording());
    buttons->Add(recordButton, 0, wxALL, 5);
    muteButton = mixerstrip::MakeToggle(box, muteId, "mute_16", "mute_active_16",
                                        _("Use this button to mute or unmute the channel"));
    muteButton->SetValue(channel->IsMuted());
    buttons->Add(muteButton, 0, wxALL, 5);
    settingsButton = mixerstrip::MakeSettingsButton(
        box, settingsId, _("Change the device settings of the output or delete it here."));
    buttons->Add(settingsButton, 0, wxALL, 5);
    buttons->AddStretchSpacer();
    boxSizer->Add(buttons, 0, wxEXPAND);

    pluginsPanel = new audioPluginsPanel(box, channel);
    boxSizer->Add(pluginsPanel, 0, wxEXPAND);

    auto* levels = new wxBoxSizer(wxHORIZONTAL);
    // The fader's range of 0..100 is the output's volume range; OnVolumeScroll passes its position
    // on unchanged.
    fader = new vltFader(box, int(faderId), channel->GetVolume(), 0, 100, wxDefaultPosition, wxSize(-1, 150));
    levels->Add(fader, 0, wxALL | wxEXPAND, 5);
    leftMeter = new levelMeterVertical(box, wxID_ANY, wxDefaultPosition, wxSize(8, -1));
    leftMeter->SetToolTip(_("The current level of the left channel"));
    levels->Add(leftMeter, 0, wxLEFT | wxTOP | wxBOTTOM | wxEXPAND, 5);
    levels->AddSpacer(2);
    rightMeter = new levelMeterVertical(box, wxID_ANY, wxDefaultPosition, wxSize(8, -1));
    rightMeter->SetToolTip(_("The current level of the right channel"));
    levels->Add(rightMeter, 0, wxRIGHT | wxTOP | wxBOTTOM | wxEXPAND, 5);
    boxSizer->Add(levels, 1, wxEXPAND);

    fader->SetValue(channel->GetVolume());
    SetSizerAndFit(boxSizer);
    // The meter is shown for any mode other than "mono", but UpdateMeters only writes to it in
    // "stereo" mode.
    rightMeter->Show(channel->GetChannelMode() != "mono");
    Layout();
}

audioMixerPanelOutput::~audioMixerPanelOutput() = default;

wxWindow* audioMixerPanelOutput::Mixer() const
{
    // The chain is strip, then outputsPanel, then mixer. The result is null without a parent, so
    // callers dynamic_cast it before using it as an audioMixer.
    return GetParent() ? GetParent()->GetParent() : nullptr;
}

void audioMixerPanelOutput::UpdateMeters()
{
    // A strip that let go of its output (through DestroyLater or DeleteOutput) returns here at
    // once until its window is destroyed.
    if (!channel) return;
    const bool open = channel->IsInitialised();
    // The look is applied only on the first tick or when the open state changes, so ticks in a
    // steady state do no recolouring. Example: the output is closed at construction; lookApplied
    // is false, so the first tick paints it red, and later ticks with open still false skip this
    // block.
    if (!lookApplied || open != shownAvailable) {
        lookApplied = true;
        shownAvailable = open;
        deviceText->SetForegroundColour(open ? GetForegroundColour() : *wxRED);
        for (wxWindow* control : {static_cast<wxWindow*>(fader), static_cast<wxWindow*>(pluginsPanel)})
            control->Enable(open);
        deviceText->SetToolTip(open ? channel->GetDeviceLabel()
                                    : channel->GetDeviceLabel() + " " + _("is not available!"));
        deviceText->Refresh();
    }
    // a recording that waits for the output to open again can be stopped
    recordButton->Enable(open || channel->IsRecording());
    // Level 1 feeds the left meter and level 2 the right one.
    leftMeter->SetValue(channel->GetLevel(1));
    if (channel->GetChannelMode() == "stereo") rightMeter->SetValue(channel->GetLevel(2));
}

void audioMixerPanelOutput::UpdateVolume()
{
    // The fader is set only when it differs from the output's volume, so a tick that follows the
    // operator's own drag does not set it again.
    if (channel && fader->GetValue() != channel->GetVolume()) fader->SetValue(channel->GetVolume());
}

void audioMixerPanelOutput::SetRecordState(bool on)
{
    recordButton->SetValue(on);
}

void audioMixerPanelOutput::SetMuteState(bool on)
{
    muteButton->SetValue(on);
}

void audioMixerPanelOutput::DestroyLater()
{
    // Once channel is null, every handler and UpdateMeters return early for the rest of the
    // strip's life.
    channel = nullptr;
    mixerstrip::DestroyLater(this);
}

void audioMixerPanelOutput::OnVolumeScroll(wxScrollEvent& event)
{
    // Skip lets the scroll event go on past this handler.
    if (event.GetId() == faderId && channel) channel->SetVolume(event.GetPosition());
    event.Skip();
}

void audioMixerPanelOutput::OnButton(wxCommandEvent& event)
{
    const long id = event.GetId();
    // After the strip let go, every command stops here, including ids the strip does not own.
    if (!channel) return;
    if (id == muteId) {
        // The mute toggles the channel's own state, not the button's value, which the click has
        // already flipped.
        channel->SetMute(!channel->IsMuted());
        // the toggle shows the channel's state, whether or not a mixer told it
        muteButton->SetValue(channel->IsMuted());
    } else if (id == recordId) {
        ToggleRecording();
    } else if (id == settingsId) {
        // The popup is modal; the item picked comes back to this handler as an EVT_MENU carrying
        // hardwareSettingsId or deleteId.
        PopupMenu(&settingsMenu);
    } else if (id == hardwareSettingsId) {
        ReconfigureOutput();
    } else if (id == deleteId) {
        DeleteOutput();
    } else {
        // Ids that the strip does not own go on to other handlers.
        event.Skip();
    }
}

void audioMixerPanelOutput::ToggleRecording()
{
    if (channel->IsRecording()) {
        channel->StopRecording();
        recordButton->SetValue(false);
        return;
    }
    const wxString folder = mixerstrip::RecordingsFolder();
    const wxString file = vltFileSelector(_("Give filename for recording ..."), folder, wxEmptyString, "wav",
                                          "Wave-Audio|*.wav|MP3-File|*.mp3", wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                                          Mixer());
    // An empty file name means the dialog was cancelled, so the toggle, already flipped by the
    // click, is set back.
    if (file.empty()) {
        recordButton->SetValue(false);
        return;
    }
    const bool started = channel->StartRecording(file);
    // StartRecording's box may have run events: the strip may have let go
    if (channel) recordButton->SetValue(started && channel->IsRecording());
}

void audioMixerPanelOutput::ReconfigureOutput()
{
    // The dialog is opened for the strip's output; no input is passed.
    vltAudioDialogConfigChannel dialog(this, 0, channel, nullptr);
    // The modal dialog runs events, so channel is checked again, since the strip may have let go
    // of its output meanwhile.
    if (vltShowModal(dialog) != wxID_OK || !channel) return;
    AudioChannelConfig config = dialog.GetConfig();
    // a new device is no reason to jump to another level
    config.volume = channel->GetVolume();
    // where the output runs as the new settings would open it, nothing opens
    // again: what plays, records and broadcasts goes on
    if (!channel->TakeInPlace(config)) {
        // The broadcasts are collected before Init opens the output again, so the message below
        // can still name them.
        const wxArrayString broadcasts = wxGetApp().BroadcastsFrom(channel);
        const wxString name = config.caption;
        channel->Init(config, false);
        // the encoder ended with the old stream; the broadcast's reconnect
        // takes the new one, or waits until the output opens
        wxString addresses;
        // The addresses are joined with ", " between them, for example "a, b".
        for (const wxString& address : broadcasts) addresses += (addresses.empty() ? "" : ", ") + address;
        // Said, not asked: the broadcast comes back by itself, and a box
        // would still stand when it is back.
        if (!broadcasts.empty())
            OperatorMessages::Report(wxString::Format(_("The broadcast to %s was interrupted while the output \"%s\" "
                                                        "opened again with its new settings. It comes back by itself "
                                                        "once the output is open."),
                                                      addresses, name),
                                     2);
        // The channel is checked again after Init and the report before the strip reads it.
        if (!channel) return;
    }
    // SetLabelText shows ampersands literally, matching the escaped labels of construction.
    boxSizer->GetStaticBox()->SetLabelText(channel->GetName());
    deviceText->SetLabelText(channel->GetDeviceLabel());
    deviceText->SetToolTip(channel->GetDeviceLabel());
    rightMeter->Show(channel->GetChannelMode() != "mono");
    // the next tick applies the look of the (new) open state in full
    lookApplied = false;
    Layout();
    // Source strips list the outputs by name, so their routing lists are refilled after a rename.
    if (auto* mixer = dynamic_cast<audioMixer*>(Mixer())) mixer->RefreshRoutingLists();
}

void audioMixerPanelOutput::DeleteOutput()
{
    VeltamoWXApp& app = wxGetApp();
    // With fewer than two outputs the delete is refused before any question is asked, so at least
    // one output remains.
    if (app.outputs.size() < 2) {
        vltMessageBox(_("You cannot delete the only one output from the system!"), "Message", wxOK, this);
        return;
    }
    if (vltMessageBox(_("Do you really want to delete this output?"), _("Sure?"), wxYES_NO | wxICON_QUESTION,
                      this) != wxYES)
        return;
    // The question box runs events; the strip may have let go, or the output may already be gone
    // from app.outputs.
    if (!channel) return;
    const auto found = std::find(app.outputs.begin(), app.outputs.end(), channel);
    if (found == app.outputs.end()) return;
    auto* mixer = dynamic_cast<audioMixer*>(Mixer());
    // From here until StartMeterTimer below, no tick reads this strip or its output.
    if (mixer) mixer->StopMeterTimer();
    // Every source drops its route to this output before the output is deleted.
    for (outputVirtual* source : app.virtualOutputs) source->DisconnectOutput(channel);
    vltAudioOutput* output = channel;
    app.ForgetOutput(output);
    app.outputs.erase(found);
    // The channel is cleared before the delete so the strip never holds the freed pointer; the log
    // reads the name through output while it is still alive.
    channel = nullptr;
    ::Log("mixer: delete hardware output " + output->GetName(), 0);
    delete output;
    // this runs in the strip's own menu command
    DestroyLater();
    // Layout closes the gap the strip leaves, the routing lists are refilled without the deleted
    // output, and only then do the ticks resume.
    if (mixer) {
        mixer->Layout();
        mixer->RefreshRoutingLists();
        mixer->StartMeterTimer();
    }
}

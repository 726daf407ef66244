// The source strip of the mixer: construction, routing to the hardware
// outputs, pan, the talkover box, the tick, and an input's settings menu.
#include "mixer/audioMixerPanelSource.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <cmath>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "controls/levelMeterVertical.h"
#include "controls/vltFader.h"
#include "mixer/audioMixer.h"
#include "mixer/audioMixerStrip.h"
#include "mixer/audioPluginsPanel.h"
#include "mixer/vltAudioDialogConfigChannel.h"

namespace {
// The talkover box swaps colour on every timer event, so one full red and normal cycle takes one
// second.
constexpr int kTalkoverBlinkMs = 500;
}

// Timer events reach OnTimer, which acts only on the strip's own timerId. Scroll events from the
// pan slider and the fader both reach OnPanScroll.
wxBEGIN_EVENT_TABLE(audioMixerPanelSource, wxPanel)
    EVT_TIMER(wxID_ANY, audioMixerPanelSource::OnTimer)
    EVT_SCROLL(audioMixerPanelSource::OnPanScroll)
    EVT_CHECKLISTBOX(wxID_ANY, audioMixerPanelSource::OnRoutingChanged)
    EVT_CHECKBOX(wxID_ANY, audioMixerPanelSource::OnTalkoverCheck)
    EVT_BUTTON(wxID_ANY, audioMixerPanelSource::OnButton)
    EVT_TOGGLEBUTTON(wxID_ANY, audioMixerPanelSource::OnButton)
    EVT_MENU(wxID_ANY, audioMixerPanelSource::OnButton)
wxEND_EVENT_TABLE()

audioMixerPanelSource::audioMixerPanelSource(wxWindow* parent, outputVirtual* output)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    SetLabel("Input-Panel");
    mixerstrip::PaintOnlyTheTheme(this);
    faderId = wxWindow::NewControlId();
    panId = wxWindow::NewControlId();
    routingId = wxWindow::NewControlId();
    talkoverId = wxWindow::NewControlId();
    settingsId = wxWindow::NewControlId();
    deleteId = wxWindow::NewControlId();
    hardwareSettingsId = wxWindow::NewControlId();
    muteId = wxWindow::NewControlId();
    // This id belongs to talkoverTimer, whose owner is set to this strip at the end of the
    // constructor.
    timerId = wxWindow::NewControlId();
    settingsMenu.Append(int(hardwareSettingsId), _("Hardware settings"));
    settingsMenu.Append(int(deleteId), _("Delete input"));
    // The channel may be an input; the static casts below rely on its isInput flag.
    channel = output;

    // Names and device labels are shown as they are, never read as mnemonics.
    boxSizer = new wxStaticBoxSizer(wxVERTICAL, this, wxControl::EscapeMnemonics(channel->GetName()));
    wxWindow* box = boxSizer->GetStaticBox();
    mixerstrip::PaintOnlyTheTheme(box);

    // The list starts empty. FillRoutingList puts one row per hardware output, in app.outputs
    // order, so a row's index is that output's index.
    routingList = new wxCheckListBox(box, int(routingId), wxDefaultPosition, wxSize(20, -1), 0, nullptr, 0,
                                     wxDefaultValidator, "listBox");
    routingList->SetToolTip(_("Choose the outputs where you want to play out the channel here."));
    boxSizer->Add(routingList, 0, wxLEFT | wxRIGHT | wxEXPAND, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    muteButton = mixerstrip::MakeToggle(box, muteId, "mute_16", "mute_active_16",
                                        _("Use this button to mute or unmute the channel"));
    muteButton->SetValue(channel->IsMuted());
    buttons->Add(muteButton, 0, wxALL, 5);
    settingsButton = mixerstrip::MakeSettingsButton(
        box, settingsId, _("Change the device settings of the input or delete it here"));
    buttons->Add(settingsButton, 0, wxALL, 5);
    buttons->AddStretchSpacer();
    boxSizer->Add(buttons, 0, wxEXPAND);

    pluginsPanel = new audioPluginsPanel(box, channel);
    boxSizer->Add(pluginsPanel, 0, wxEXPAND);

    talkoverCheck = new wxCheckBox(box, int(talkoverId), _("Enable Talkover"), wxDefaultPosition, wxDefaultSize,
                                   0, wxDefaultValidator, "check");
    talkoverCheck->SetToolTip(_("Choose whether talkover should be allowed on this channel"));
    // Room for the wider of the two labels the blink swaps: given less than
    // its label needs, the box had the toolkit lay out a negative size.
    const wxSize enableSize = talkoverCheck->GetBestSize();
    talkoverCheck->SetLabel(_("Talkover active!"));
    const wxSize activeSize = talkoverCheck->GetBestSize();
    talkoverCheck->SetLabel(_("Enable Talkover"));
    talkoverCheck->SetMinSize(
        wxSize(std::max(enableSize.x, activeSize.x), std::max(enableSize.y, activeSize.y)));
    boxSizer->Add(talkoverCheck, 0, wxALL, 5);

    auto* levels = new wxBoxSizer(wxHORIZONTAL);
    fader = new vltFader(box, int(faderId), channel->GetVolume(), 0, 100, wxDefaultPosition, wxSize(-1, 80));
    levels->Add(fader, 0, wxALL | wxEXPAND, 5);
    leftMeter = new levelMeterVertical(box, wxID_ANY, wxDefaultPosition, wxSize(8, -1));
    leftMeter->SetToolTip(_("The current level of the left channel"));
    levels->Add(leftMeter, 1, wxLEFT | wxTOP | wxBOTTOM | wxEXPAND, 5);
    levels->AddSpacer(2);
    rightMeter = new levelMeterVertical(box, wxID_ANY, wxDefaultPosition, wxSize(8, -1));
    rightMeter->SetToolTip(_("The current level of the right channel"));
    levels->Add(rightMeter, 1, wxRIGHT | wxTOP | wxBOTTOM | wxEXPAND, 5);
    boxSizer->Add(levels, 1, wxEXPAND);

    // The slider runs from 0 to 100 with 50 in the middle; PanPosition and OnPanScroll convert
    // between slider positions and pan values.
    panSlider = new wxSlider(box, int(panId), 50, 0, 100, wxDefaultPosition, wxSize(20, -1),
                             wxSL_HORIZONTAL | wxSL_INVERSE, wxDefaultValidator, "slider");
    boxSizer->Add(panSlider, 0, wxALL | wxEXPAND, 5);

    // Only an input has a device label; a plain virtual output shows its name there instead.
    auto* input = channel->isInput ? static_cast<vltAudioInput*>(channel) : nullptr;
    const wxString label = input ? input->GetDeviceLabel() : channel->GetName();
    deviceText = new wxStaticText(box, wxID_ANY, wxControl::EscapeMnemonics(label), wxDefaultPosition,
                                  wxSize(20, -1),
                                  wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    deviceText->SetToolTip(label);
    deviceText->SetFont(mixerstrip::SmallerFont(GetFont()));
    boxSizer->Add(deviceText, 0, wxALL | wxEXPAND, 5);

    const float pan = channel->GetPan();
    panSlider->SetValue(PanPosition(pan));
    ShowPan(pan);
    talkoverCheck->SetValue(channel->talkoverEnabled);
    fader->SetValue(channel->GetVolume());
    SetSizerAndFit(boxSizer);
    rightMeter->Show(channel->GetChannelMode() != "mono");
    // The settings button is shown only for an input; OnButton also checks isInput before acting
    // on its ids.
    settingsButton->Show(input != nullptr);
    Layout();
    // The routing rows are filled once the strip is laid out; from then on RefreshRoutingLists on
    // the mixer rebuilds them.
    FillRoutingList();
    talkoverTimer.SetOwner(this, int(timerId));
}

audioMixerPanelSource::~audioMixerPanelSource()
{
    // Stopping the blink timer keeps its events from reaching a strip that is being destroyed.
    talkoverTimer.Stop();
}

wxWindow* audioMixerPanelSource::Mixer() const
{
    return GetParent() ? GetParent()->GetParent() : nullptr;
}

int audioMixerPanelSource::PanPosition(float pan)
{
    // Full right (pan 1) gives 50 - 50 = 0, full left (-1) gives 100, and 0.25 gives 37.5, which
    // lround takes to 38.
    return int(std::lround(50.0 - 50.0 * double(pan)));
}

wxString audioMixerPanelSource::PanText(float pan)
{
    // Only an exact 0 reads "centered". For example, 0.25 gives "25% Right" and -0.5 gives "50%
    // Left", while 0.004 gives "0% Right".
    if (pan == 0.0f) return _("centered");
    if (pan > 0.0f) return wxString::Format("%ld", std::lround(double(pan) * 100.0)) + "% " + _("Right");
    return wxString::Format("%ld", std::lround(-double(pan) * 100.0)) + "% " + _("Left");
}

void audioMixerPanelSource::ShowPan(float pan)
{
    // The pan value is shown only in the slider's tooltip.
    panSlider->SetToolTip(PanText(pan));
}

void audioMixerPanelSource::UpdateMeters()
{
    if (!channel) return;
    // Only an input has an open state; the controls of a plain virtual output stay as they were
    // built.
    if (channel->isInput) {
        auto* input = static_cast<vltAudioInput*>(channel);
        const bool open = input->IsInitialised();
        // As in the output strip, the look changes only on the first tick or on a change of open
        // state. A closed input also greys out routing, pan and the talkover box.
        if (!lookApplied || open != shownAvailable) {
            lookApplied = true;
            shownAvailable = open;
            deviceText->SetForegroundColour(open ? GetForegroundColour() : *wxRED);
            for (wxWindow* control :
                 {static_cast<wxWindow*>(fader), static_cast<wxWindow*>(panSlider),
                  static_cast<wxWindow*>(pluginsPanel), static_cast<wxWindow*>(routingList),
                  static_cast<wxWindow*>(talkoverCheck)})
                control->Enable(open);
            deviceText->SetToolTip(open ? input->GetDeviceLabel()
                                        : input->GetDeviceLabel() + " " + _("is not available!"));
            deviceText->Refresh();
            // opening sets the channel's talkover flag anew
            if (open) ShowTalkover();
        }
    }
    leftMeter->SetValue(channel->GetLevel(1));
    if (channel->GetChannelMode() == "stereo") rightMeter->SetValue(channel->GetLevel(2));
    // The blink starts with the tick that sees talkover; at rest no strip
    // wakes for it.
    if (channel->talkoverActive && !talkoverTimer.IsRunning()) {
        // The first blink is drawn at once, so the box turns red on this tick rather than half a
        // second later.
        BlinkTalkover();
        talkoverTimer.Start(kTalkoverBlinkMs, wxTIMER_CONTINUOUS);
    }
}

void audioMixerPanelSource::UpdateVolume()
{
    if (channel && fader->GetValue() != channel->GetVolume()) fader->SetValue(channel->GetVolume());
}

void audioMixerPanelSource::FillRoutingList()
{
    // The list is rebuilt from scratch: Set replaces every row, leaving all of them unticked, and
    // only then are the routes ticked again.
    if (!channel) return;
    const std::vector<vltAudioOutput*>& outputs = wxGetApp().outputs;
    wxArrayString names;
    for (const vltAudioOutput* output : outputs) names.push_back(output->GetName());
    routingList->Set(names);
    for (const VirtualOutputConnection& connection : channel->GetConnections()) {
        const auto at = std::find(outputs.begin(), outputs.end(), connection.output);
        // A connection whose output is no longer in app.outputs gets no tick.
        if (at != outputs.end()) routingList->Check(unsigned(at - outputs.begin()), true);
    }
    // A route waiting for its output to open is a route all the same;
    // unticking it drops it.
    for (const vltAudioOutput* waiting : channel->GetAwaitedOutputs()) {
        const auto at = std::find(outputs.begin(), outputs.end(), waiting);
        if (at != outputs.end()) routingList->Check(unsigned(at - outputs.begin()), true);
    }
}

void audioMixerPanelSource::SetMuteState(bool on)
{
    muteButton->SetValue(on);
}

void audioMixerPanelSource::DestroyLater()
{
    // The timer stops before the channel is cleared; OnTimer would also stop it on a null channel.
    talkoverTimer.Stop();
    channel = nullptr;
    mixerstrip::DestroyLater(this);
}

void audioMixerPanelSource::ShowTalkover()
{
    // The box reflects only talkoverEnabled, the operator's choice, not whether talkover is
    // active.
    talkoverCheck->SetValue(channel->talkoverEnabled);
}

void audioMixerPanelSource::OnTimer(wxTimerEvent& event)
{
    // Events from other timers are ignored and not skipped.
    if (event.GetId() != timerId) return;
    // The timer stops once the strip lets go, or once BlinkTalkover has restored the normal look
    // and returns false.
    if (!channel || !BlinkTalkover()) talkoverTimer.Stop();
}

bool audioMixerPanelSource::BlinkTalkover()
{
    // Only a change of look touches the box: a label set anew has the toolkit
    // lay the whole mixer out again.
    const wxColour own = GetForegroundColour();
    if (channel->talkoverActive) {
        // While talkover is active, each call swaps the colour between the strip's own colour and
        // red. The box is disabled so the operator cannot untick it during talkover.
        talkoverCheck->SetForegroundColour(talkoverCheck->GetForegroundColour() == own ? *wxRED : own);
        talkoverCheck->Disable();
        // The label is set only on the first active call of a blink run.
        if (!talkoverBlinking) talkoverCheck->SetLabel(_("Talkover active!"));
        talkoverBlinking = true;
    } else {
        // Talkover is not active and no blink is running, so there is nothing to undo.
        if (!talkoverBlinking) return false;
        talkoverBlinking = false;
        talkoverCheck->SetForegroundColour(own);
        // the box of a closed input stays disabled with its other controls
        talkoverCheck->Enable(shownAvailable);
        talkoverCheck->SetLabel(_("Enable Talkover"));
    }
    talkoverCheck->Refresh();
    // The result is true while talkover blinks and false once the normal look is back.
    return talkoverBlinking;
}

void audioMixerPanelSource::OnPanScroll(wxScrollEvent& event)
{
    if (channel && event.GetId() == panId) {
        // This is the inverse of PanPosition: position 0 gives 1.0 and 100 gives -1.0. Position 38
        // gives 0.24, so a pan of 0.25 read back through the slider comes out slightly smaller.
        const float pan = float((50.0 - double(event.GetPosition())) * 0.02);
        channel->SetPan(pan);
        ShowPan(pan);
    }
    // The fader's scroll arrives through the same EVT_SCROLL entry and is told apart by its id.
    if (channel && event.GetId() == faderId) channel->SetVolume(event.GetPosition());
    event.Skip();
}

void audioMixerPanelSource::OnRoutingChanged(wxCommandEvent& event)
{
    if (!channel || event.GetId() != routingId) return;
    // The event's int is the clicked row, which matches an index into app.outputs because of how
    // FillRoutingList builds the list; the range check skips rows beyond the current outputs.
    const int index = event.GetInt();
    const std::vector<vltAudioOutput*>& outputs = wxGetApp().outputs;
    if (index < 0 || size_t(index) >= outputs.size()) return;
    if (routingList->IsChecked(unsigned(index))) {
        // a route that did not come about is not shown as one
        if (!channel->ConnectOutput(unsigned(index))) routingList->Check(unsigned(index), false);
    } else {
        // Connecting takes an index but disconnecting takes the output itself.
        channel->DisconnectOutput(outputs[size_t(index)]);
    }
}

void audioMixerPanelSource::OnTalkoverCheck(wxCommandEvent& event)
{
    // The flag is written directly on the channel; events from other check boxes go on to other
    // handlers.
    if (channel && event.GetId() == talkoverId) channel->talkoverEnabled = talkoverCheck->GetValue();
    else event.Skip();
}

void audioMixerPanelSource::OnButton(wxCommandEvent& event)
{
    const long id = event.GetId();
    if (!channel) return;
    if (id == muteId) {
        channel->SetMute(!channel->IsMuted());
        // the toggle shows the channel's state, whether or not a mixer told it
        muteButton->SetValue(channel->IsMuted());
    } else if (id == settingsId && channel->isInput) {
        PopupMenu(&settingsMenu);
    } else if (id == hardwareSettingsId && channel->isInput) {
        ReconfigureInput();
    } else if (id == deleteId && channel->isInput) {
        DeleteInput();
    } else {
        event.Skip();
    }
}

void audioMixerPanelSource::ReconfigureInput()
{
    // The cast holds because OnButton dispatches here only when isInput is set.
    auto* input = static_cast<vltAudioInput*>(channel);
    vltAudioDialogConfigChannel dialog(this, 1, nullptr, input);
    // Comparing channel with input also catches a strip that let go during the modal dialog.
    if (vltShowModal(dialog) != wxID_OK || channel != input) return;
    const AudioChannelConfig config = dialog.GetConfig();
    // where the input runs as the new settings would open it, nothing opens
    // again: what it plays and records goes on
    if (!input->TakeInPlace(config)) {
        // opening again keeps the operator's talkover choice
        input->Init(config, false);
        // The strip may have let go while the input was opening again.
        if (channel != input) return;
    }
    deviceText->SetLabelText(input->GetDeviceLabel());
    deviceText->SetToolTip(input->GetDeviceLabel());
    boxSizer->GetStaticBox()->SetLabelText(input->GetName());
    rightMeter->Show(input->GetChannelMode() != "mono");
    // the split streams stay; plug them into the outputs they play on
    for (const VirtualOutputConnection& connection : input->GetConnections()) ReattachSources(connection.output);
    ShowTalkover();
    // the next tick applies the look of the (new) open state in full
    lookApplied = false;
    Layout();
}

void audioMixerPanelSource::DeleteInput()
{
    if (vltMessageBox(_("Do you really want to delete this input?"), _("Sure?"), wxYES_NO | wxICON_QUESTION,
                      this) != wxYES)
        return;
    // The question box runs events, so the strip may have let go meanwhile.
    if (!channel) return;
    VeltamoWXApp& app = wxGetApp();
    auto* input = static_cast<vltAudioInput*>(channel);
    const auto found = std::find(app.inputs.begin(), app.inputs.end(), input);
    if (found == app.inputs.end()) return;
    auto* mixer = dynamic_cast<audioMixer*>(Mixer());
    // No tick runs from here until StartMeterTimer below.
    if (mixer) mixer->StopMeterTimer();
    // Every route of the input is dropped before it leaves app.inputs.
    input->DisconnectAll();
    // The position is taken before erase invalidates found; ForgetInput receives this index.
    const size_t index = size_t(found - app.inputs.begin());
    app.inputs.erase(found);
    // Lets go of the input first: the call below deletes it, and this runs
    // in the strip's own menu command.
    DestroyLater();
    app.RemoveVirtualOutput(input, true);
    app.ForgetInput(index);
    // The mixer closes the gap the strip leaves before the ticks resume.
    if (mixer) {
        mixer->Layout();
        mixer->StartMeterTimer();
    }
}

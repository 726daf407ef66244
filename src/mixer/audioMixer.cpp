// The audio mixer module: its window, the toolbar that adds outputs and
// inputs, the meter tick, the services that keep the strips in step with
// the channels, and the remote volume command of the hardware outputs.
#include "mixer/audioMixer.h"

#include <wx/artprov.h>
#include <wx/intl.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "mixer/audioMixerPanelOutput.h"
#include "mixer/audioMixerPanelSource.h"
#include "mixer/audioMixerStrip.h"
#include "mixer/vltAudioDialogConfigChannel.h"

wxIMPLEMENT_DYNAMIC_CLASS(audioMixer, VeltamoModule);

namespace {

// As strings once: the tick compares them with every child ten times a
// second.
const wxString& OutputLabel()
{
    static const wxString label("Output-Panel");
    return label;
}
const wxString& SourceLabel()
{
    static const wxString label("Input-Panel");
    return label;
}

// The strips of one kind in a container, in window order: a panel with the
// kind's label. A strip on its way out (it let go of its channel and waits
// for its destruction) is no longer one.
template <class Strip>
std::vector<Strip*> StripsIn(wxWindow* container, const wxString& label)
{
    std::vector<Strip*> strips;
    if (!container) return strips;
    for (wxWindow* child : container->GetChildren()) {
        if (child->IsBeingDeleted() || (wxTheApp && wxTheApp->IsScheduledForDestruction(child))) continue;
        if (child->GetLabel() != label) continue;
        if (auto* strip = dynamic_cast<Strip*>(child)) strips.push_back(strip);
    }
    return strips;
}

// The output number of "volume_output/<n>" read as strtol reads it: blanks
// and a sign allowed, no digits give 0. A number past the 32-bit range gives
// 0 too: cut to its low bits, 2^32 + 1 would address output 1.
int32_t OutputNumber(const wxString& text)
{
    const wxScopedCharBuffer narrow = text.ToUTF8();
    errno = 0;
    const long long value = std::strtoll(narrow.data() ? narrow.data() : "", nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<int32_t>(value);
}

} // namespace

audioMixer::audioMixer() : meterTimer(this) {}

audioMixer::audioMixer(wxWindow* parent, int id) : VeltamoModule(parent, id), meterTimer(this)
{
    addOutputToolId = NewControlId();
    addInputToolId = NewControlId();
    title = _("Audio mixer");
    type = "mixer";

    mixerstrip::PaintOnlyTheTheme(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* toolbar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxTB_HORIZONTAL | wxTB_TEXT | wxTB_HORZ_LAYOUT, "toolbar");
    toolbar->Bind(wxEVT_MENU, &audioMixer::OnToolbar, this);
    toolbar->AddTool(addInputToolId, _("Add input"), wxArtProvider::GetBitmap("microphone_16", wxART_OTHER),
                     _("Add an external input here"));
    toolbar->AddSeparator();
    statusText = new wxStaticText(toolbar, wxID_ANY, _("System information"), wxDefaultPosition, wxDefaultSize, 0,
                                  "staticText");
    statusText->Hide();
    toolbar->AddTool(addOutputToolId, _("Add output"), wxArtProvider::GetBitmap("jack_16", wxART_OTHER),
                     _("Add hardware or virtual outputs here"));
    toolbar->Realize();
    sizer->Add(toolbar, 0, wxEXPAND);
    sizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0, wxEXPAND);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    sourcesWindow = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL, "panel");
    mixerstrip::PaintOnlyTheTheme(sourcesWindow);
    sourcesWindow->SetScrollRate(1, 0);
    sourcesSizer = new wxBoxSizer(wxHORIZONTAL);
    sourcesWindow->SetSizer(sourcesSizer);
    for (outputVirtual* output : wxGetApp().virtualOutputs) AddSourcePanelOnly(output);
    row->Add(sourcesWindow, 1, wxEXPAND);
    row->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0,
             wxEXPAND | wxALL, 5);
    outputsPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                               "panel");
    mixerstrip::PaintOnlyTheTheme(outputsPanel);
    outputsSizer = new wxBoxSizer(wxHORIZONTAL);
    outputsPanel->SetSizer(outputsSizer);
    for (vltAudioOutput* output : wxGetApp().outputs) AddOutputPanel(output);
    row->Add(outputsPanel, 0, wxEXPAND);
    sizer->Add(row, 1, wxEXPAND);

    SetSizer(sizer);
    sizer->Fit(this);
    sourcesWindow->FitInside();
    Layout();

    Bind(wxEVT_TIMER, &audioMixer::OnTimer, this);
    Bind(wxEVT_PAINT, &audioMixer::OnSeen, this);
    Bind(wxEVT_SHOW, &audioMixer::OnSeen, this);
    meterTimer.Start(kMeterInterval, wxTIMER_CONTINUOUS);

    paneInfo = wxAuiPaneInfo()
                   .DefaultPane()
                   .Caption(title)
                   .CloseButton(true)
                   .Float()
                   .Hide()
                   .MinSize(GetBestSize());
    wxGetApp().mixer = this;
}

audioMixer::~audioMixer()
{
    // Channels removed from now on (the pre-listen output at shut-down) must
    // not reach a mixer that is going away.
    if (wxTheApp && wxGetApp().mixer == this) wxGetApp().mixer = nullptr;
    meterTimer.Stop();
}

void audioMixer::AddSourcePanelOnly(outputVirtual* output)
{
    sourcesSizer->Add(new audioMixerPanelSource(sourcesWindow, output), 1, wxEXPAND | wxALL, 5);
}

void audioMixer::AddOutputPanel(vltAudioOutput* output)
{
    outputsSizer->Add(new audioMixerPanelOutput(outputsPanel, output), 1, wxEXPAND | wxALL, 5);
}

void audioMixer::AddSourcePanel(outputVirtual* output, outputVirtual* before)
{
    size_t at = 0;
    for (audioMixerPanelSource* strip : StripsIn<audioMixerPanelSource>(sourcesWindow, SourceLabel())) {
        if (before && strip->GetChannel() == before) {
            // Its place among the sizer's items, which hold nothing but strips.
            const wxSizerItemList& items = sourcesSizer->GetChildren();
            for (const wxSizerItem* item : items) {
                if (item->GetWindow() == strip) break;
                ++at;
            }
            auto* added = new audioMixerPanelSource(sourcesWindow, output);
            sourcesSizer->Insert(at, added, 1, wxEXPAND | wxALL, 5);
            // The window order (and with it the keyboard's) is the one shown.
            added->MoveBeforeInTabOrder(strip);
            sourcesWindow->FitInside();
            Layout();
            return;
        }
    }
    AddSourcePanelOnly(output);
    sourcesWindow->FitInside();
    Layout();
}

void audioMixer::RemoveSourcePanel(outputVirtual* output)
{
    // The strip lets go of the channel at once, which is deleted right after
    // this; its window goes once the running handler has returned, as this
    // may run inside the strip's own menu.
    for (audioMixerPanelSource* strip : StripsIn<audioMixerPanelSource>(sourcesWindow, SourceLabel()))
        if (strip->GetChannel() == output) strip->DestroyLater();
    sourcesWindow->FitInside();
    Layout();
}

void audioMixer::UpdateVolume(mixerChannel* channel)
{
    for (audioMixerPanelSource* strip : StripsIn<audioMixerPanelSource>(sourcesWindow, SourceLabel()))
        if (strip->GetChannel() && static_cast<mixerChannel*>(strip->GetChannel()) == channel) strip->UpdateVolume();
    for (audioMixerPanelOutput* strip : StripsIn<audioMixerPanelOutput>(outputsPanel, OutputLabel()))
        if (strip->GetChannel() && static_cast<mixerChannel*>(strip->GetChannel()) == channel) strip->UpdateVolume();
}

void audioMixer::SetMuteState(mixerChannel* channel, bool on)
{
    for (audioMixerPanelOutput* strip : StripsIn<audioMixerPanelOutput>(outputsPanel, OutputLabel()))
        if (strip->GetChannel() && static_cast<mixerChannel*>(strip->GetChannel()) == channel)
            strip->SetMuteState(on);
    for (audioMixerPanelSource* strip : StripsIn<audioMixerPanelSource>(sourcesWindow, SourceLabel()))
        if (strip->GetChannel() && static_cast<mixerChannel*>(strip->GetChannel()) == channel)
            strip->SetMuteState(on);
}

void audioMixer::SetRecordState(mixerChannel* channel, bool on)
{
    for (audioMixerPanelOutput* strip : StripsIn<audioMixerPanelOutput>(outputsPanel, OutputLabel()))
        if (strip->GetChannel() && static_cast<mixerChannel*>(strip->GetChannel()) == channel)
            strip->SetRecordState(on);
}

void audioMixer::RefreshRoutingLists()
{
    for (audioMixerPanelSource* strip : StripsIn<audioMixerPanelSource>(sourcesWindow, SourceLabel()))
        strip->FillRoutingList();
}

void audioMixer::StopMeterTimer()
{
    metersAsleep = false;
    meterTimer.Stop();
}

void audioMixer::StartMeterTimer()
{
    metersAsleep = false;
    meterTimer.Start(kMeterInterval, wxTIMER_CONTINUOUS);
}

void audioMixer::OnSeen(wxEvent& event)
{
    event.Skip();
    if (!metersAsleep) return;
    StartMeterTimer();
    // The levels of now, not those of when it was hidden, right after this
    // first paint.
    CallAfter([this] {
        if (!meterTimer.IsRunning()) return;  // a channel is being removed
        wxTimerEvent tick(meterTimer);
        OnTimer(tick);
    });
}

wxString audioMixer::GetStatusText() const
{
    return statusText ? statusText->GetLabel() : wxString();
}

void audioMixer::OnTimer(wxTimerEvent&)
{
    if (!IsShownOnScreen()) {
        meterTimer.Stop();
        metersAsleep = true;
        return;
    }
    for (audioMixerPanelOutput* strip : StripsIn<audioMixerPanelOutput>(outputsPanel, OutputLabel()))
        strip->UpdateMeters();
    for (audioMixerPanelSource* strip : StripsIn<audioMixerPanelSource>(sourcesWindow, SourceLabel()))
        strip->UpdateMeters();
    // A label set anew, even unchanged, has the toolkit measure it again.
    VeltamoWXApp& app = wxGetApp();
    const int loaded = int(app.players.size()), running = int(app.playingPlayers.size());
    if (loaded == statusLoaded && running == statusRunning) return;
    statusLoaded = loaded;
    statusRunning = running;
    statusText->SetLabel(wxString::Format(_("Loaded streams: %d - Running streams: %d"), loaded, running));
}

std::vector<wxWindow*> audioMixer::ControlsOnAir() const
{
    std::vector<wxWindow*> controls;
    for (audioMixerPanelSource* strip : StripsIn<audioMixerPanelSource>(sourcesWindow, SourceLabel()))
        if (wxWindow* mute = strip->FindWindow(strip->GetMuteId())) controls.push_back(mute);
    for (audioMixerPanelOutput* strip : StripsIn<audioMixerPanelOutput>(outputsPanel, OutputLabel()))
        if (wxWindow* mute = strip->FindWindow(strip->GetMuteId())) controls.push_back(mute);
    return controls;
}

void audioMixer::OnToolbar(wxCommandEvent& event)
{
    if (event.GetId() == addOutputToolId)
        AddOutput();
    else if (event.GetId() == addInputToolId)
        AddInput();
}

void audioMixer::AddOutput()
{
    vltAudioDialogConfigChannel dialog(this, 0, nullptr, nullptr);
    if (vltShowModal(dialog) != wxID_OK) return;
    const AudioChannelConfig config = dialog.GetConfig();
    auto* output = new vltAudioOutput(config.caption);
    output->Init(config, false);
    if (!output->IsInitialised()) {
        delete output;
        return;
    }
    wxGetApp().outputs.push_back(output);
    AddOutputPanel(output);
    RefreshRoutingLists();
    Layout();
}

void audioMixer::AddInput()
{
    vltAudioDialogConfigChannel dialog(this, 1, nullptr, nullptr);
    if (vltShowModal(dialog) != wxID_OK) return;
    const AudioChannelConfig config = dialog.GetConfig();
    auto* input = new vltAudioInput();
    input->Init(config, false);
    if (!input->IsInitialised()) {
        delete input;
        return;
    }
    wxGetApp().AddNewInput(input);
    Layout();
}

wxString audioMixer::ValueTarget(const RemoteCommand& command) const
{
    if (command.command.BeforeFirst('/') != "volume_output" || !command.Value()) return wxString();
    const int32_t n = OutputNumber(command.command.AfterFirst('/'));
    if (n < 1 || size_t(n) > wxGetApp().outputs.size()) return wxString();
    return wxString::Format("volume_output/%d", int(n));
}

void audioMixer::OnRemoteCommand(RemoteCommand command)
{
    const wxString name = command.command.BeforeFirst('/');
    if (name != "volume_output") return;
    const int32_t n = OutputNumber(command.command.AfterFirst('/'));
    std::vector<vltAudioOutput*>& outputs = wxGetApp().outputs;
    if (n < 1 || size_t(n) > outputs.size()) return;
    // A remote peer may send anything: only a number reaches the output,
    // held to the fader's range; without one the programme stays as it is.
    const std::optional<double> value = RemoteValue(command);
    if (!value) return;
    const int percent = int(std::trunc(std::clamp(*value, 0.0, 100.0)));
    outputs[size_t(n - 1)]->SetVolume(percent);
}

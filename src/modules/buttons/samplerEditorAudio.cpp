// The editor's "Audio" page: layout, the preview player's set-up from the
// record, transport and zoom tools, and the sliders and choices that edit
// loop, fades, gain and tempo.
#include "modules/buttons/samplerEditorAudio.h"

#include <wx/artprov.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cmath>

#include "app/ShowdeckRules.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoModule.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "controls/audioDisplay.h"
#include "controls/vltFadeTimeChoice.h"
#include "controls/vltFader.h"
#include "modules/buttons/samplerEditorDialog.h"

namespace {

// A value cut to a whole number within [low, high]; checked before the
// conversion, so no value is out of the int range when converted.
int CutWithin(double value, int low, int high)
{
    if (!std::isfinite(value)) return low;
    return static_cast<int>(std::trunc(std::clamp(value, double(low), double(high))));
}

void SetIfChanged(wxStaticText* label, const wxString& text)
{
    if (label->GetLabel() != text) label->SetLabel(text);
}

}  // namespace

wxBEGIN_EVENT_TABLE(samplerEditorAudio, wxPanel)
    EVT_COMMAND(wxID_ANY, vltEVT_PLAYER, samplerEditorAudio::OnPlayerNotification)
    EVT_TIMER(wxID_ANY, samplerEditorAudio::OnTimer)
wxEND_EVENT_TABLE()

bool samplerEditorAudio::IsUsableGain(float gain)
{
    return std::isfinite(gain) && gain > 0.0f && gain <= kMaxGain;
}

samplerEditorAudio::samplerEditorAudio(wxWindow* parent, ButtonData data, int mode)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      fadeIn(data.fadein), fadeOut(data.fadeout), trackMode(mode), playToolId(NewControlId()),
      stopToolId(NewControlId()), loopCheckId(NewControlId()), zoomInToolId(NewControlId()),
      zoomOutToolId(NewControlId()), fadeInChoiceId(NewControlId()), fadeOutChoiceId(NewControlId()),
      gainSliderId(NewControlId()), tempoSliderId(NewControlId()), player(nullptr),
      recordGain(IsUsableGain(data.gain) ? data.gain : 1.0f)
{
    timer.SetOwner(this);

    auto* mainColumn = new wxBoxSizer(wxVERTICAL);

    auto* times = new wxFlexGridSizer(1, 3, 0, 0);
    times->AddGrowableCol(0);
    times->AddGrowableCol(1);
    times->AddGrowableCol(2);
    const wxString zero = "00:00:000";
    startLabel = new wxStaticText(this, wxID_ANY, zero);
    positionLabel = new wxStaticText(this, wxID_ANY, zero);
    endLabel = new wxStaticText(this, wxID_ANY, zero);
    times->Add(startLabel, 0, wxALIGN_LEFT);
    times->Add(positionLabel, 0, wxALIGN_CENTER_HORIZONTAL);
    times->Add(endLabel, 0, wxALIGN_RIGHT);
    mainColumn->Add(times, 0, wxEXPAND | wxALL, 5);

    display = new audioDisplay(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 100));
    display->SetMargin(10);
    mainColumn->Add(display, 1, wxEXPAND | wxALL, 5);

    toolbar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxTB_HORIZONTAL | wxTB_NODIVIDER, "toolbar");
    toolbar->SetToolBitmapSize(wxSize(30, 30));
    const struct
    {
        int id;
        const char* label;
        const char* art;
    } tools[] = {{playToolId, "Play", "media-playback-start-8"},
                 {stopToolId, "Stop", "media-playback-stop-8"},
                 {zoomInToolId, "+", "wxART_PLUS"},
                 {zoomOutToolId, "-", "wxART_MINUS"}};
    for (const auto& tool : tools) {
        toolbar->AddTool(tool.id, tool.label, wxArtProvider::GetBitmap(tool.art, wxART_OTHER), wxEmptyString,
                         wxITEM_NORMAL);
        toolbar->Bind(wxEVT_TOOL, &samplerEditorAudio::OnTool, this, tool.id);
    }
    toolbar->Realize();
    mainColumn->Add(toolbar, 0, wxEXPAND | wxALL, 5);

    mainColumn->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
                    wxEXPAND | wxALL, 5);

    loopCheck = new wxCheckBox(this, loopCheckId, _("Enable looping"), wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "check");
    Bind(wxEVT_CHECKBOX, &samplerEditorAudio::OnLoop, this);
    mainColumn->Add(loopCheck, 0, wxEXPAND | wxALL, 5);

    fadeRow = new wxBoxSizer(wxHORIZONTAL);
    fadeInChoice = new vltFadeTimeChoice(this, fadeInChoiceId);
    fadeOutChoice = new vltFadeTimeChoice(this, fadeOutChoiceId);
    fadeRow->Add(new wxStaticText(this, wxID_ANY, _("Fade in:")), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    fadeRow->Add(fadeInChoice, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    fadeRow->Add(new wxStaticText(this, wxID_ANY, _("Fade out:")), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    fadeRow->Add(fadeOutChoice, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    fadeInChoice->Bind(wxEVT_CHOICE, &samplerEditorAudio::OnFadeChoice, this);
    fadeOutChoice->Bind(wxEVT_CHOICE, &samplerEditorAudio::OnFadeChoice, this);
    // A negative stored time stays as it is unless a time is chosen here.
    if (data.fadein >= 0) fadeInChoice->SetFadeTime(static_cast<unsigned int>(data.fadein));
    if (data.fadeout >= 0) fadeOutChoice->SetFadeTime(static_cast<unsigned int>(data.fadeout));
    mainColumn->Add(fadeRow, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);

    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    columns->Add(mainColumn, 1, wxEXPAND | wxALL, 5);
    gainColumn = new wxBoxSizer(wxVERTICAL);
    gainColumn->Add(new wxStaticText(this, wxID_ANY, _("Gain") + ":"), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    gainSlider = new vltFader(this, gainSliderId, 0, 0, 100);
    gainColumn->Add(gainSlider, 1, wxALIGN_CENTER_HORIZONTAL, 0);
    columns->Add(gainColumn, 0, wxEXPAND | wxALL, 5);
    auto* tempoColumn = new wxBoxSizer(wxVERTICAL);
    tempoColumn->Add(new wxStaticText(this, wxID_ANY, _("Tempo") + ":"), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    tempoSlider = new vltFader(this, tempoSliderId, 0, kMinTempo, kMaxTempo);
    tempoSlider->SetToolTip(_("Change the tempo of the track"));
    tempoColumn->Add(tempoSlider, 1, wxALIGN_CENTER_HORIZONTAL, 0);
    columns->Add(tempoColumn, 0, wxEXPAND | wxALL, 5);
    gainSlider->Bind(wxEVT_SLIDER, &samplerEditorAudio::OnSlider, this);
    tempoSlider->Bind(wxEVT_SLIDER, &samplerEditorAudio::OnSlider, this);
    SetSizer(columns);
    Layout();

    // The preview is heard on the pre-listen output only, never on the
    // show's outputs. Bound to a method of the page, so the binding goes
    // with the page.
    outputVirtual* preListen = wxGetApp().pflOutput;
    player = new bassplayer(this, preListen);
    if (preListen) preListen->Bind(vltEVT_OUTPUT_NOT_OPEN, &samplerEditorAudio::OnOutputNotOpen, this);
    // Negative points are no positions: the button plays such a record from
    // the start to the end of the file, and so does the preview.
    const uint64_t start = data.pointstart > 0 ? uint64_t(data.pointstart) : 0;
    const uint64_t end = data.pointend > 0 ? uint64_t(data.pointend) : 0;
    player->LoadOrQueue(data.path, wxString(), false, false, true, start, end);
    // Loading resets gain and tempo, so both follow the load.
    if (IsUsableGain(data.gain)) player->SetGain(data.gain);
    if (std::isfinite(data.tempo)) player->SetTempo(data.tempo);
    display->SetShowRange(true);
    player->StartAutoGain(true);
    if (data.loop) {
        player->SetLoop(true);
        loopCheck->SetValue(true);
    }

    if (trackMode == EditorForTrack) {
        loopCheck->Disable();
        mainColumn->Show(loopCheck, false);
        fadeInChoice->Disable();
        fadeOutChoice->Disable();
        mainColumn->Show(fadeRow, false);
        gainSlider->Disable();
        columns->Show(gainColumn, false);
        Layout();
    }

    SetGainRange(100.0);
    gainSlider->SetValue(CutWithin(double(player->GetGain()) * 100.0, 0, gainSlider->GetMax()));
    tempoSlider->SetValue(CutWithin(player->GetTempo(), kMinTempo, kMaxTempo));

    timer.Start(100);
    display->SetPlayer(player);
}

samplerEditorAudio::~samplerEditorAudio()
{
    timer.Stop();
    display->SetPlayer(nullptr);
    delete player;
    player = nullptr;
}

float samplerEditorAudio::GetGain() const
{
    if (!player->GetStream()) return recordGain;
    const float gain = player->GetGain();
    return IsUsableGain(gain) ? gain : recordGain;
}

void samplerEditorAudio::SetGainRange(double maximum)
{
    const double held = double(player->GetGain()) * 100.0;
    const double top = std::max(maximum, std::isfinite(held) ? held : 0.0);
    gainSlider->SetRange(gainSlider->GetMin(), CutWithin(top, 100, int(kMaxGain * 100.0f)));
}

void samplerEditorAudio::ShowPlayTool(const char* artId)
{
    toolbar->SetToolNormalBitmap(playToolId, wxArtProvider::GetBitmap(artId, wxART_OTHER));
}

void samplerEditorAudio::OnTimer(wxTimerEvent&)
{
    SetIfChanged(positionLabel, FormatTime(true, player->GetPositionSeconds()));
    SetIfChanged(startLabel, FormatTime(true, player->GetStartSeconds()));
    SetIfChanged(endLabel, FormatTime(true, player->GetEndSeconds()));
}

void samplerEditorAudio::OnTool(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == playToolId) {
        if (player->IsPlaying()) {
            player->Pause(0);
            ShowPlayTool("media-playback-start-8");
        } else if (VeltamoModule::MayStartSoundInto(wxGetApp().pflOutput, "button editor: could not preview")) {
            // sound started into pre-listen that reaches no card would stand
            // still and come in on the headphones mid-file once it is back
            player->Play(0);
            ShowPlayTool("media-playback-pause-8");
        }
    } else if (id == stopToolId) {
        player->Stop(0);
        ShowPlayTool("media-playback-start-8");
    } else if (id == zoomInToolId) {
        display->Zoom(1.0);
    } else if (id == zoomOutToolId) {
        display->Zoom(-1.0);
    } else {
        event.Skip();
    }
}

void samplerEditorAudio::OnOutputNotOpen(wxCommandEvent& event)
{
    event.Skip();
    if (!player->IsPlaying()) return;
    // Nothing pulls pre-listen now: the preview would stand still and come
    // in on the headphones, mid-file, once the card is back. A pause being
    // faded to ends paused.
    if (player->IsPausing())
        player->Pause(0);
    else
        player->Stop(0);
    ShowPlayTool("media-playback-start-8");
    VeltamoModule::ReportNotOpenInto(wxGetApp().pflOutput, "button editor: preview stopped");
}

void samplerEditorAudio::OnLoop(wxCommandEvent& event)
{
    player->SetLoop(event.IsChecked());
}

void samplerEditorAudio::OnFadeChoice(wxCommandEvent& event)
{
    if (event.GetId() == fadeInChoiceId)
        fadeIn = static_cast<int>(fadeInChoice->GetFadeTime());
    else if (event.GetId() == fadeOutChoiceId)
        fadeOut = static_cast<int>(fadeOutChoice->GetFadeTime());
    else
        event.Skip();
}

void samplerEditorAudio::OnSlider(wxCommandEvent& event)
{
    if (event.GetId() == gainSliderId) {
        // The player takes no gain of 0: the slider's bottom is its quietest
        // gain, 1 %.
        player->SetGain(float(std::max(gainSlider->GetValue(), 1)) / 100.0f);
    } else if (event.GetId() == tempoSliderId) {
        player->SetTempo(float(tempoSlider->GetValue()));
    }
}

void samplerEditorAudio::OnPlayerNotification(wxCommandEvent& event)
{
    // Only this page's own player reports here; a queued report of a player
    // that is gone went with the page.
    if (event.GetEventObject() != player) return;
    const wxString command = event.GetString();
    if (command == "end") ShowPlayTool("media-playback-start-8");
    if (command == "maxgaincalculated") {
        const float measured = player->maxGain.load();
        // Negative: not measured; beyond the usable range: never offered.
        if (measured >= 0.0f && std::isfinite(measured)) SetGainRange(double(measured) * 100.0);
    }
}

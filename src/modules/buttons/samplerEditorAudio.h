// The editor's "Audio" page: previews the button's file on the pre-listen
// output with its waveform and running times, and holds the points, loop,
// gain and tempo in its own preview player while the editor is open; the
// fade times live on the page.
//
// GUI thread only. The preview player's analyses report back as queued
// notifications to this page; the destructor joins them before the page
// goes, and notifications still queued go with it.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include "modules/buttons/ButtonData.h"

class audioDisplay;
class bassplayer;
class vltFadeTimeChoice;
class vltFader;
class wxBoxSizer;
class wxCheckBox;
class wxStaticText;
class wxToolBar;

class samplerEditorAudio : public wxPanel
{
public:
    // Loads the record's file into the preview player (a file that does not
    // load leaves a player without a stream) and starts the page's timer.
    samplerEditorAudio(wxWindow* parent, ButtonData data, int trackMode);
    ~samplerEditorAudio() override;

    // The gain the editor hands back: the player's while it holds the file;
    // without a stream the player cannot hold one, so the record's gain is
    // kept (unless it was never a usable gain).
    float GetGain() const;

    // Gains outside (0, kMaxGain] or not finite are never applied or handed
    // back; kMaxGain is the most the peak measurement ever proposes.
    static constexpr float kMaxGain = 100.0f;
    static bool IsUsableGain(float gain);

    void OnTimer(wxTimerEvent& event);
    void OnPlayerNotification(wxCommandEvent& event);
    // Pre-listen reaches no open output any more: the preview stops, as the
    // players of the modules do.
    void OnOutputNotOpen(wxCommandEvent& event);
    void OnTool(wxCommandEvent& event);
    void OnLoop(wxCommandEvent& event);
    void OnFadeChoice(wxCommandEvent& event);
    void OnSlider(wxCommandEvent& event);

    wxCheckBox* loopCheck;
    int fadeIn;
    int fadeOut;
    int trackMode;
    int playToolId, stopToolId, loopCheckId, zoomInToolId, zoomOutToolId, fadeInChoiceId,
        fadeOutChoiceId, gainSliderId, tempoSliderId;
    audioDisplay* display;
    vltFadeTimeChoice* fadeInChoice;
    vltFadeTimeChoice* fadeOutChoice;
    bassplayer* player;
    wxToolBar* toolbar;
    vltFader* gainSlider;
    vltFader* tempoSlider;
    wxStaticText* startLabel;
    wxStaticText* endLabel;
    wxStaticText* positionLabel;
    wxTimer timer;

private:
    // The slider reaches up to maximum percent, and never below the gain the
    // player holds, so the slider always shows that gain.
    void SetGainRange(double maximum);
    void ShowPlayTool(const char* artId);

    float recordGain;
    wxBoxSizer* fadeRow = nullptr;
    wxBoxSizer* gainColumn = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// The broadcaster: encodes one hardware output to MP3 and sends it to a
// streaming server or serves it itself. The module, its rows, dialog and
// source list live in VeltamoModuleCaster.cpp and VeltamoModuleCasterDialog.cpp,
// the broadcast itself in VeltamoModuleCasterStreaming.cpp; the worker
// threads are vlt::CastLink's (core/CastLink.h).
#pragma once

#include <wx/button.h>
#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>

#include "app/VeltamoModule.h"
#include "broadcast/TrackMetaData.h"

class wxCheckBox;
class wxChoice;
class wxDialog;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;
class wxThreadEvent;
class vltAudioOutput;

namespace vlt {
class CastLink;
struct CastJob;
struct CastMeta;
struct CastReport;
}

// The server settings; field names are the row names they are stored under.
struct CasterSettings
{
    wxString type = "icecast2";
    wxString server;
    wxString port;
    wxString mount;
    wxString pass;
    wxString rate = "128";
    wxString name;
    wxString url;
    wxString genre;
    wxString desc;
    bool isPublic = false;
};

class VeltamoModuleCaster : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleCaster);

public:
    // For the class factory only: no controls, no ids, the timer not started.
    VeltamoModuleCaster();
    VeltamoModuleCaster(wxWindow* parent, int id);
    ~VeltamoModuleCaster() override;

    void OnRemoteCommand(RemoteCommand command) override;
    std::vector<wxWindow*> ControlsOnAir() const override { return {startStopButton}; }
    bool LoadModuleData() override;
    bool SaveModuleData(bool removeOnly) override;

    // Refills the source choice with the hardware outputs; keeps the current
    // source when it still exists, else selects index (0 when out of range).
    void UpdateSourceList(int index);
    void UpdateInfoLabel();
    void SetInfoText(const wxString& text);
    CasterSettings GetSettings() const { return settings; }

    void OnButton(wxCommandEvent& event);
    void OnServerTypeChoice(wxCommandEvent& event);

    // ---- the broadcast (VeltamoModuleCasterStreaming.cpp) ----
    void StartStreaming();
    void StopStreaming();
    void StartReconnect(uint32_t deadEncoder);
    // Stores a copy; while broadcasting (or starting) it goes to the server.
    void SetMetaData(const TrackMetaData& data);
    void OnTimer(wxTimerEvent& event);
    void OnStreamError(wxThreadEvent& event);
    void OnReconnectRequest(wxThreadEvent& event);
    void OnStatusText(wxThreadEvent& event);
    void ShowStartState();
    void ShowStopState();
    void DisableControls();
    // The encoder's options: the bitrate and the rate it encodes at, the
    // stream's own where MP3 has it (Mp3Rate).
    wxString MakeEncoderOptions(uint32_t stream) const;
    // The MP3 rate an output rate is broadcast at: the rate itself where
    // MP3 has it, else 44100 for the rates of its family (multiples of
    // 11025), 48000 for every other.
    static unsigned Mp3Rate(unsigned outputRate);
    // Why the encoder could not be made, in the operator's words, from the
    // audio library's error code.
    wxString EncoderRefusalText(int code) const;

    // "&", "<", ">", '"' and "'" as XML entities; characters XML does not
    // allow are dropped first.
    static wxString EscapeXml(const wxString& text);
    // The stream title: "artist - title", or whichever of them is not empty.
    static wxString StreamTitle(const TrackMetaData& data);
    // The Shoutcast 2 metadata document of the track.
    static wxString MetaDocument(const TrackMetaData& data, const CasterSettings& settings);
    // The server address of a cast: host:port/mount (Icecast 2),
    // host:port,id (Shoutcast 2), host:port (the others).
    static wxString ServerAddress(const CasterSettings& settings);
    // The status text of a watcher's report; the listener count is the
    // server statistics' element as the server type places it.
    static wxString StatusText(const vlt::CastReport& report, const wxString& port);
    // The text of a connection error code; reconnect selects the texts the
    // reconnect logs.
    static wxString ConnectionErrorText(int code, bool reconnect);
    // The bitrates offered in the dialog.
    static const wxArrayString& Bitrates();

    // The hardware output of the source list, null when it is gone.
    vltAudioOutput* ValidSourceOutput() const;
    // A broadcast is starting, on air or reconnecting.
    bool IsBroadcasting() const;
    // A running broadcast takes its source's mix and no other: when that
    // output is gone the broadcast ends, says so in the status and the
    // information bar, and waits for the operator's next start. True when
    // it ended.
    bool EndIfSourceGone();

    // The running broadcast's encoder; 0 = none.
    uint32_t GetEncoder() const;
    bool IsReconnecting() const;

    // Report ids shared by every broadcaster.
    static const int streamErrorId;
    static const int reconnectRequestId;
    static const int streamStatusId;

    wxButton* startStopButton = nullptr;
    vltAudioOutput* sourceOutput = nullptr;
    // sourceOutput's name as the list showed it: said when the output is
    // gone, and freed.
    wxString sourceName;
    // Why the last broadcast ended without the operator's stop; the idle
    // status says it until the next start.
    wxString endedText;
    TrackMetaData metaData;
    int sourceChoiceId = wxID_ANY;
    CasterSettings settings;
    int startStopButtonId = wxID_ANY;
    int settingsButtonId = wxID_ANY;
    wxStaticBoxSizer* infoBox = nullptr;
    // Ticks while a broadcast starts or runs; an idle broadcaster shows its
    // idle text once and waits for the next start.
    wxTimer timer;
    static constexpr int kTickMs = 1000;
    bool starting = false;
    wxStaticText* statusText = nullptr;
    // The text and width statusText was last given: the same text again is
    // not measured, wrapped and drawn anew.
    wxString infoShown;
    int infoWidth = -1;
    wxChoice* sourceChoice = nullptr;
    int serverTypeChoiceId = wxID_ANY;

private:
    void ShowSettingsDialog();
    void AdaptDialog(int serverType);
    vlt::CastJob MakeJob(uint32_t stream) const;
    vlt::CastMeta MakeMeta() const;

    // The workers' link; they hold it too. Null for the factory's object.
    std::shared_ptr<vlt::CastLink> link;

    // the settings dialog's controls, valid while it is shown
    wxDialog* dialog = nullptr;
    wxChoice* dialogServerType = nullptr;
    wxChoice* dialogBitrate = nullptr;
    wxCheckBox* dialogPublic = nullptr;
    wxTextCtrl* dialogServer = nullptr;
    wxTextCtrl* dialogPort = nullptr;
    wxTextCtrl* dialogMount = nullptr;
    wxTextCtrl* dialogPass = nullptr;
    wxTextCtrl* dialogName = nullptr;
    wxTextCtrl* dialogUrl = nullptr;
    wxTextCtrl* dialogGenre = nullptr;
    wxTextCtrl* dialogDesc = nullptr;
    wxStaticText* labelServer = nullptr;
    wxStaticText* labelMount = nullptr;
    wxStaticText* labelPass = nullptr;
    wxStaticText* labelUrl = nullptr;
    wxStaticText* labelGenre = nullptr;
    wxStaticText* labelDesc = nullptr;
};

// The one application object. Every part of the program reaches the shared
// state and services through wxGetApp(); the members are public on purpose,
// the other parts read and write them directly.
#pragma once

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/string.h>
#include <wx/thread.h>
#include <wx/wxsqlite3.h>

#include <functional>
#include <future>
#include <list>
#include <unordered_set>
#include <vector>

#include "mixer/audioPluginInfo.h"

class wxPreferencesEditor;
class wxLocale;
class wxHtmlHelpController;
class wxCommandEvent;

class VeltamoWXframeMain;
class VeltamoModule;
class MidiMessage;
class VeltamoModuleMetaCollector;
class audioMixer;
class bassplayer;
class vltAudioTrack;
class vltAudioOutput;
class vltAudioInput;
class outputVirtual;
class Playlist;
class Hotkey;
class MidiTrigger;
class MidiInterface;
class OSCServerThread;
class OSCMessage;
class vltDialogProgress;
class vltDialogMidiTriggerSelect;

// One entry of an OSC host list. The allowed-sender list uses the same record
// and ignores the port.
struct OscTarget
{
    wxString host;
    int port = 0;
    bool active = false;
};
typedef OscTarget OscInputFilter;

// One note of the show, shared by every notepad module.
struct Note
{
    wxString title;
    wxString content;
};

class VeltamoWXApp : public wxApp
{
public:
    VeltamoWXApp();
    ~VeltamoWXApp() override;

    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnExit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    // The help switch: the usage is printed and the run ends as asked.
    bool OnCmdLineHelp(wxCmdLineParser& parser) override;
    // A toolkit assertion in the running program is written to the log as an
    // error. The toolkit's own box would ask whether to stop the program, in
    // the middle of a show.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override;
    // Whether what runs answers the operator's input or runs by itself, for
    // the choice between a box and the information bar (OperatorMessages,
    // in OperatorMessages.cpp): every handler call is followed, and queued
    // events and idle work run by themselves.
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;
    void ProcessPendingEvents() override;
    bool ProcessIdle() override;

    // withPlatform adds " for Linux" to the short form; full gives 5.3.1.0.
    wxString GetVersionString(bool withPlatform, bool full);
    void Log(wxString message, int type);
    void SetProgressText(const wxString& text);

    // The OSC receiver: Start makes and runs it unless one runs; Stop joins
    // it and clears the pointer; Reap does that only for a receiver that
    // ended on its own (a failed bind).
    bool StartOSCServer();
    bool StopOSCServer();
    void ReapOSCServer();

    void ShowPreferences();
    void DismissPreferences();

    // Sound hardware set-up and routing of the virtual outputs.
    bool InitSoundHardware();
    // Whether the audio layer's reports reach the program: on from the
    // start of the sound hardware to its end. Each goes to the log; a
    // warning, such as a card's dropout, also to the information bar,
    // never to a box: nothing to answer, and a box would hold every
    // control of the show while it is up.
    void ListenToAudioLayer(bool listen);
    bool AddVirtualOutput(outputVirtual* output);
    bool RemoveVirtualOutput(outputVirtual* output, bool updateMixer);
    // The mixer's "Add input", the input open: listed, given its route id
    // and routed. Without a stored route it reaches no output and talkover
    // leaves it alone until the operator says otherwise.
    void AddNewInput(vltAudioInput* input);
    // Before a listed hardware output is deleted: the stored routes forget
    // it and name the later outputs by their new numbers, and the outputs
    // group is written without it, so routes and outputs stay in step.
    void ForgetOutput(vltAudioOutput* output);
    // After the input at index was deleted (and its route written): its
    // stored route goes, the later ones move down one number with the live
    // inputs' route ids, and the inputs group is written anew, so a later
    // "Add input" never takes over the route of a live input.
    void ForgetInput(size_t index);
    bool UnInitSoundHardware();

    // Remote control (VeltamoAppRemote.cpp): MIDI notes to the learn dialog
    // or the triggers; a module's hotkey kept under a command name (an empty
    // text, or one without a key, removes it) and its display text.
    void OnMidiEvent(wxCommandEvent& event);
    // Fires every trigger of the note; the main frame's held commands come
    // here once the showdeck is free again.
    void RunMidiTriggers(const MidiMessage& message);
    void RegisterHotkey(const wxString& name, const wxString& text, VeltamoModule* owner);
    wxString GetHotkeyText(const wxString& name, VeltamoModule* owner);

    // OSC feedback (VeltamoAppOscFeedback.cpp), GUI thread only. The batch
    // that describes the playlist players, talkover modules and button
    // players as they are now, modules in registry order, texts in UTF-8.
    // SendOSCFeedback builds it and hands it to SendOSCMessages, which
    // passes it on to the application's OSC sender and returns at once.
    std::vector<OSCMessage> BuildOSCFeedback();
    void SendOSCFeedback();
    void SendOSCMessages(std::vector<OSCMessage> batch);

    // Set when the run ended right after printing the version or the
    // command-line usage; main() turns that early end into exit status 0.
    static bool endedAfterInfoSwitch;

    // The help book's folder for a language (two-letter code) below the
    // installation prefix, or the English book's where the language has none.
    static wxString HelpFolder(const wxString& prefix, const wxString& language);

    VeltamoWXframeMain* mainFrame;
    wxPreferencesEditor* preferencesEditor;
    std::list<bassplayer*> players;
    // Every live track; a set, so that a track goes in constant time and
    // deleting many tracks costs in proportion to their number.
    std::unordered_set<vltAudioTrack*> tracks;
    std::vector<vltAudioOutput*> outputs;
    std::vector<vltAudioInput*> inputs;
    std::vector<outputVirtual*> virtualOutputs;
    std::vector<bassplayer*> playingPlayers;
    outputVirtual* pflOutput;
    wxLocale* locale;
    wxHtmlHelpController* helpController;
    wxString exeDir;
    wxString helpDir;
    wxString resourceDir;
    wxString artArchive;
    wxString recordingBitrate;
    int jplayerTabHeight;
    unsigned int oscPort;
    bool oscEnabled;
    std::vector<OscTarget> oscTargets;
    std::vector<OscInputFilter> oscInputFilters;
    std::vector<audioPluginInfo> effectPlugins;
    OSCServerThread* oscServerThread;
    wxSQLite3Database database;
    wxString showdeckPath;
    wxMutex oscMutex;
    std::vector<Playlist*> playlists;
    wxString logFilePath;
    vltDialogProgress* progressDialog;
    audioMixer* mixer;
    VeltamoModuleMetaCollector* metaCollector;
    std::vector<vltAudioTrack*> draggedTracks;
    std::list<Hotkey*> hotkeys;
    std::list<MidiTrigger*> midiTriggers;
    MidiInterface* midi;
    vltDialogMidiTriggerSelect* midiLearnTarget;
    // How long after the learned note the notes of its chord are still
    // ignored, in ms.
    static long midiChordWindowMs;
    std::vector<Note> notes;
    std::vector<VeltamoModule*> modules;

private:
    void CopySampleFiles(const wxString& documentsDir);
    // Waits for the toolkit's description line and writes it with what
    // other threads logged.
    void FinishToolkitDescription();
    std::future<void> toolkitDescription;
    // When the learn target last took a note (steady clock, ms): the rest of
    // that chord, still on its way from the input thread, must not fire the
    // show's triggers.
    long long midiLearnTookNoteAt = 0;

    bool browserNoticeArmed;

public:
    // ---------------------------------------------------------------------
    // registries: module and player registries, stop-all, channel events.
    // Implemented in VeltamoAppRegistry.cpp; further declarations of that
    // file go below this line.
    // ---------------------------------------------------------------------
    void RegisterModule(VeltamoModule* module);
    void UnregisterModule(VeltamoModule* module);
    std::vector<VeltamoModule*> GetModulesByType(const wxString& type);
    // The server addresses of the broadcasts running from that output.
    wxArrayString BroadcastsFrom(const vltAudioOutput* output);
    int GetModuleIndex(VeltamoModule* module, bool byType);
    VeltamoModule* GetModule(const wxString& type, int index);
    bool AddPlayingPlayer(bassplayer* player);
    bool RemovePlayingPlayer(bassplayer* player);
    bool StopAll(bool force, int fadeMs);
    void ShowInfoMessage(const wxString& text);
    void OnChannelVolume(wxCommandEvent& event);
    void OnChannelCreated(wxCommandEvent& event);
    void OnChannelDestroyed(wxCommandEvent& event);
    void OnChannelRenamed(wxCommandEvent& event);
    // Whether the four channel notices above reach their handlers: on from
    // the end of the start-up on.
    void ListenToChannelNotices(bool listen);
    // Rebuilds every fader's channel list and every broadcaster's source
    // list from the channels that exist, binding what they have stored;
    // nothing while no show is loaded. The notices of channels made during
    // a load come while it runs, so the load calls this once it is done.
    void RefreshChannelLists();

    // The showdeck file (VeltamoDatabase.cpp): creates a new file for the
    // chosen path and returns the path created; upgrades the open showdeck
    // from the version found and returns the version reached.
    wxString CreateShowdeckDatabase(const wxString& path);
    int UpgradeShowdeckDatabase(int fromVersion);

    // ---------------------------------------------------------------------
    // Playlists and notes (VeltamoAppPlaylists.cpp, VeltamoAppNotes.cpp).
    // GUI thread only. The playlist players ("pplayer") and the notepads
    // ("notepad") are called back synchronously, in registry order.
    // ---------------------------------------------------------------------
    // Index of the playlist with exactly that name (the later one of two
    // equal names); -1 when there is none.
    int GetPlaylistIndex(const wxString& name);
    // Refused with a message while fewer than two playlists exist. Otherwise
    // takes it out of the list, keeps every other end action naming the
    // same playlist (one naming the deleted one becomes -1), moves the
    // players that showed it to the first playlist and deletes it with its
    // tracks.
    void DeletePlaylist(Playlist* playlist);
    // Every player showing the playlist recounts its list and settles its
    // next track.
    void RefreshPlaylistViews(Playlist* playlist);
    // Every change of a playlist's tracks goes through here: edit changes
    // the playlist's tracks (it may delete tracks or make new ones, not
    // both, and runs no events), then every player that showed the playlist
    // recounts it and goes on from where it stood in it just before.
    void EditPlaylist(Playlist* playlist, const std::function<void()>& edit);
    // Sets the playlist's end action (-1: start from beginning; out of range
    // as well); a CD drive's playlist is refused with a line, as the
    // showdeck cannot keep it. True when set.
    bool SetPlaylistEndAction(Playlist* playlist, int target);
    // Every player refills its playlist choice and selects what it shows.
    void RefreshPlaylistChoices();
    // Orders the list by name in code-point order; every end action keeps
    // naming the playlist it named before.
    void SortPlaylists();
    // Appends one empty playlist per CD drive the audio layer reports.
    void AddCDDrivePlaylists();
    // Refills the drive's playlist from the disc in it: false (logged) when
    // no playlist belongs to the drive; true otherwise, also without a disc
    // (the playlist stays empty). Does not refresh the players.
    bool UpdateCDPlaylist(int drive);
    // The end action to store for a file playlist: the index its target
    // will have after the showdeck is loaded again (the target's rank among
    // the file playlists in code-point order of their names, which is the
    // order loading gives them), or -1 when it names no file playlist.
    int GetStoredEndAction(const Playlist* playlist) const;
    // After loading: an end action that names no playlist of the list
    // becomes -1, so a damaged or foreign file cannot send a player off the
    // list.
    void ValidatePlaylistEndActions();
    // Deletes every playlist with its tracks (closing a showdeck).
    void DeleteAllPlaylists();

    // The content of the first note with that title; empty when none.
    wxString GetNoteText(const wxString& title);
    // Stores the content in the first note with that title and has every
    // notepad showing that title load it again; false, changing nothing,
    // when no note has the title.
    bool SetNoteText(const wxString& title, const wxString& content);
    // Adds an empty note; false for an empty title (silently) and for a
    // title that exists (with a message).
    bool CreateNote(const wxString& title);
    // Asks, then removes the note; the only note is never removed.
    bool DeleteNote(const wxString& title);
    // Sorts the notes by title in code-point order and has every notepad
    // refill its choice and show its note again.
    void RefreshNotes();
};

wxDECLARE_APP(VeltamoWXApp);

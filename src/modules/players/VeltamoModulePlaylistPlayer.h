// The playlist player: plays one of the application's shared playlists track
// after track into a virtual output of its own, with a preloaded next track,
// crossfades, Auto-DJ and the playlists' end actions.
//
// Threads: everything here runs on the GUI thread (constructor, destructor,
// handlers, the 60 ms timer, remote commands, player notifications). Player
// notifications arrive synchronously from inside bassplayer::Play/Pause/Stop
// and from the players' own timers, so every handler may be re-entered; a
// player is only ever deleted once the outermost of them has returned.
#pragma once

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <cstddef>
#include <vector>

#include "app/VeltamoModule.h"

class audioDisplay;
class bassplayer;
class MidiTrigger;
class outputVirtual;
class playlistCtrl;
class Playlist;
class vltAudioTrack;
class vltFadeTimeChoice;
class wxCheckBox;
class wxChoice;
class wxListEvent;
class wxMenu;
class wxMouseEvent;
class wxStaticText;

class VeltamoModulePlaylistPlayer : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModulePlaylistPlayer);

public:
    // Only for the class-information factory: no window, no controls.
    VeltamoModulePlaylistPlayer() = default;
    // Builds the controls; the timer waits for a track to play. No output and nothing
    // preloaded until LoadModuleData.
    VeltamoModulePlaylistPlayer(wxWindow* parent, int id);
    // Stops the timer, deletes the triggers, silences and deletes every
    // player the module made (also one still fading out) and takes the
    // output out of the routing.
    ~VeltamoModulePlaylistPlayer() override;

    // ---- module, rows, remote commands, labels (VeltamoModulePlaylistPlayer.cpp) ----
    // "next", "stop", "pauseplay", "switchplaylist"; anything else ignored.
    void OnRemoteCommand(RemoteCommand command) override;
    // "switchplaylist" with a playlist number.
    wxString ValueTarget(const RemoteCommand& command) const override;
    // Auto-DJ decides whether the next track starts.
    std::vector<wxWindow*> ControlsOnAir() const override { return {nextButton, pauseButton, autoDJCheck}; }
    // Creates and routes the output, reads the rows, selects the playlist.
    bool LoadModuleData() override;
    bool SaveModuleData(bool removeOnly) override;

    // Refills the playlist choice with the names of the application's
    // playlists and returns the index of the shown playlist (the last one of
    // that name; 0 when none). Does not select.
    int UpdatePlaylistChoice();
    // Recounts the shown playlist (every row deselected) and sets
    // hasValidTrack.
    void RefreshList();
    // Empty or unknown name: the first playlist. Returns the index used.
    int SelectPlaylistByName(const wxString& name);
    // Shows the playlist at that index (out of range: the first one), reads
    // a CD drive's disc again, and preloads from it: after the track on air
    // when it holds that one, else its first loadable track. A current
    // player keeps playing. Returns the index used.
    int SelectPlaylist(int index);
    // 1: a CD playlist is shown (no auto gain, no auto cue); 0 otherwise.
    void SetCDMode(int mode);
    // An empty label stands for the default one; the hotkey and MIDI note
    // are added on a second line. An empty tooltip leaves the old one.
    void UpdateNextButtonLabel(const wxString& label);
    void UpdatePauseButtonLabel(const wxString& label, const wxString& tooltip);

    void OnCommand(wxCommandEvent& event);
    void OnChoice(wxCommandEvent& event);
    void OnRightDown(wxMouseEvent& event);

    // ---- playback sequencing (VeltamoModulePlaylistPlayerSequence.cpp) ----
    // Loads the track at that index (or the first loadable one after it) as
    // the next track; past the end follows the playlist's end action without
    // showing another list (SearchNext). The search tries every track at
    // most once.
    void PreloadTrack(unsigned int index);
    // Crossfades to the preloaded track and preloads the one after it.
    void PlayNext();
    // Fades the current player out when it plays.
    void Stop();
    // Pauses a playing current player or continues a paused one.
    void PauseOrContinue(int fadeMs);
    void OnTimer(wxTimerEvent& event);
    void OnPlayerEvent(wxCommandEvent& event);
    // A track about to be destroyed is no longer current or preloaded in any
    // playlist player (the pointers are compared by identity later on).
    static void ForgetTrackEverywhere(const vltAudioTrack* track);
    // A track moved by a drag lives on as the copy at its new place: it keeps
    // its marks as current or next track in every playlist player.
    static void TrackMoved(const vltAudioTrack* from, vltAudioTrack* to);
    // Every playlist player that has the track preloaded loads it again, so
    // that it plays as edited.
    static void TrackEdited(const vltAudioTrack* track);
    // Where the track on air and the track shown as next stood in the shown
    // list just before an edit of it (npos: not in it), and whether the next
    // one was what the end action gives, as nothing loadable followed the
    // track on air. Read by VeltamoWXApp::EditPlaylist before the edit runs.
    struct PlaceBeforeEdit
    {
        static constexpr size_t npos = static_cast<size_t>(-1);
        // The list as it was; its entries are compared, never followed.
        const std::vector<vltAudioTrack*>* tracks = nullptr;
        size_t current = npos;
        size_t next = npos;
        bool nextPastEnd = false;
    };
    PlaceBeforeEdit PlaceIn(const std::vector<vltAudioTrack*>& tracks) const;
    // After any change of the shown playlist (tracks dropped, dragged, moved,
    // deleted, added, edited; before: the place it held just before, null
    // when unknown): the next track is made right again by the one rule
    // (WhereToGoOn), so that next never plays a track the list does not show
    // as next and a list that gets tracks has one to play.
    void FollowPlaylistChange(const PlaceBeforeEdit* before = nullptr);
    // The end row shows the next track: it lies past the end of the shown
    // list, in the list its end action goes to.
    bool NextIsPastTheEnd() const;
    // The playlist the next track stands in: the shown one, or the one past
    // its end; null with nothing preloaded.
    const Playlist* NextTrackList() const { return ListHolding(preloadedTrack); }
    // How many players the module holds (current, preloaded and replaced
    // ones still to report their end).
    size_t GetPlayerCount() const { return ownedPlayers.size(); }

    // ---- list, drop target and track drags (playlistCtrl and its file) ----
    // Imports the paths (none: the operator picks files) and inserts the
    // tracks into the list shown when it was called, before that track index
    // (below 0: appended). Nothing in CD mode.
    void InsertFiles(const wxArrayString& paths, int row);
    // Removes and deletes the selected tracks; the players keep what they hold.
    void DeleteSelectedTracks();
    // The same for the tracks at those indexes of the shown playlist (any
    // order; out of range ignored), in time proportional to the list.
    void DeleteTracks(const std::vector<size_t>& indexes);

    // ---- the list's editing, its menus and the export
    // (VeltamoModulePlaylistPlayerMenus.cpp) ----
    // Appends the selected tracks to the target (never a CD playlist) and
    // takes them out of the shown playlist; the tracks themselves move.
    void MoveSelectedTracks(Playlist* target);
    // Fisher-Yates with a fresh minimal standard generator: the same count
    // always gives the same permutation.
    void ShufflePlaylist();
    // The selected track in the button editor's track mode.
    void EditSelectedTrack();
    void CreatePlaylist();
    void RenamePlaylist();
    void AskDeletePlaylist();
    void ExportPlaylist();
    // -1: start again from the first track; n: switch to playlist n.
    void SetEndAction(int target);

    // The menus, built for one pop-up each (null: nothing to offer); the
    // playlist submenus draw fresh ids into moveMenuIds and endMenuIds, given
    // back by ReleasePlaylistMenuIds. RunListMenuCommand runs the command of
    // a menu id; false for an id of none of these menus.
    wxMenu* MakeOptionsMenu();
    wxMenu* MakeTrackMenu();
    wxMenu* MakeEndMenu();
    bool RunListMenuCommand(int id);
    // The same for a menu event; false when its id is none of theirs.
    bool OnMenuCommand(wxCommandEvent& event);
    void ReleasePlaylistMenuIds();
    // The options button's menu, and the end-action menu on the last row or
    // the track menu on any other, at the mouse.
    void ShowOptionsMenu();
    void OnListItemRightClick(wxListEvent& event);

    // Track indexes of the selected rows in row order (other rows left out).
    std::vector<size_t> SelectedTrackIndexes() const;

    // The fixed menu commands' ids, drawn with the module and given back
    // with it.
    struct ListMenuIds
    {
        ListMenuIds();
        ~ListMenuIds();
        ListMenuIds(const ListMenuIds&) = delete;
        ListMenuIds& operator=(const ListMenuIds&) = delete;
        int first;
        int createPlaylist, deletePlaylist, renamePlaylist, exportPlaylist;
        int preloadTrack, editTrack, deleteTracks, shufflePlaylist, startFromBeginning;
    };
    ListMenuIds listMenuIds;
    int moveMenuIdsFirst = 0;
    int endMenuIdsFirst = 0;

    // ---- members ----
    wxStaticText* infoLabel = nullptr;
    // Not owned; the application's playlists.
    Playlist* shownPlaylist = nullptr;
    wxChoice* playlistChoice = nullptr;
    playlistCtrl* listCtrl = nullptr;
    // Identity only: the track last started and the one preloaded (in CD
    // mode the one PlayNext opens).
    vltAudioTrack* currentTrack = nullptr;
    vltAudioTrack* preloadedTrack = nullptr;
    bool hasValidTrack = false;
    // Owned triggers of "next" and "pauseplay"; null when none.
    MidiTrigger* nextTrigger = nullptr;
    MidiTrigger* pauseTrigger = nullptr;
    // Made by LoadModuleData; null before.
    outputVirtual* output = nullptr;
    // Owned (listed in ownedPlayers); null when none.
    bassplayer* preloadedPlayer = nullptr;
    bassplayer* currentPlayer = nullptr;
    wxButton* nextButton = nullptr;
    wxButton* pauseButton = nullptr;
    wxCheckBox* autoDJCheck = nullptr;
    wxCheckBox* autoGainCheck = nullptr;
    wxCheckBox* autoCueCheck = nullptr;
    wxString nextLabel, pauseLabel, continueLabel;
    wxString pauseTooltip, continueTooltip;
    wxTimer timer;
    wxStaticText* remainingLabel = nullptr;
    // Crossfade time in ms.
    int fadeTime = 0;
    vltFadeTimeChoice* fadeChoice = nullptr;
    audioDisplay* display = nullptr;
    // One id per application playlist, in the application's order.
    std::vector<int> moveMenuIds;
    std::vector<int> endMenuIds;
    int cdMode = 0;

    // Ids drawn once at construction.
    int idNext = 0, idPause = 0, idAddFiles = 0, idOptions = 0, idTimer = 0;
    int idPlaylistChoice = 0, idFadeChoice = 0;
    int idSelectHotkey = 0, idSelectMidi = 0;
    // The button whose hotkey and MIDI menu was opened last.
    wxWindow* menuButton = nullptr;
    wxButton* optionsButton = nullptr;
    wxButton* addFilesButton = nullptr;

private:
    void PopUpListMenu(wxMenu* menu);

    // Sequencing state (VeltamoModulePlaylistPlayerSequence.cpp).
    void PlayNextFile();
    void PlayNextCD();
    // The steps after a track started: labels, display, current track and
    // the preload of the following one.
    void ShowStarted();
    // Starts the 60 ms tick unless it runs; it stops itself once nothing
    // plays.
    void WakeTick();
    static constexpr int kTickMs = 60;
    void PreloadNextAfterCurrent();
    // The one rule for where the player goes on, read from the shown list as
    // it is now (and, right after an edit, as it was just before): the track
    // shown as next stays next while the list holds it, also at a new place,
    // unless it was what the end action gives and a loadable track now
    // follows the track on air; else the track after the track on air while
    // the list holds that one; else the place the track on air (or, once it
    // has gone, the next one) stood at among the tracks still there, past
    // the end when only tracks before it are left; else the first loadable
    // track. Gives kKeepNext or the index the search for the next track
    // begins at (the track count: past the end).
    unsigned int WhereToGoOn(const PlaceBeforeEdit* before) const;
    // Its second half, where a search for the next track begins: a list
    // chosen (or switched to) preloads from there, whatever it showed as
    // next before.
    unsigned int SearchStart(const PlaceBeforeEdit* before) const;
    // The current track while its player is there (playing, paused or
    // fading); null once it ended or was stopped.
    const vltAudioTrack* TrackOnAir() const { return currentPlayer ? currentTrack : nullptr; }
    static constexpr unsigned int kKeepNext = static_cast<unsigned int>(-1);
    // The search behind PreloadTrack, from that index of that playlist: past
    // the end of a playlist the end action either starts it again or goes
    // on into the playlist it names, which stays unshown until its track
    // starts (a disc is read only when its list is shown: the search stops
    // before one).
    void SearchNext(Playlist* playlist, unsigned int index);
    // The shown playlist when it holds the track, else the playlist its end
    // actions lead to that holds it; null when none does.
    Playlist* ListHolding(const vltAudioTrack* track) const;
    // The track shown as next is loaded again where it stands (the shown
    // list or one past its end), so that it plays as it is now.
    void LoadNextAgain();
    // The end action's switch, run when the last track ends or the next one
    // starts (next: that track): shows the list past the end that holds it,
    // or, with none (nothing could be loaded ahead, as from a disc), the
    // list the end action names once the track on air is the last one. True
    // when it showed another list.
    bool FollowEndAction(const vltAudioTrack* next);
    // SelectPlaylist, and the choice shows the playlist.
    void ShowPlaylistInChoice(int index);
    // The crossfade from one player to the next (either may be null): the
    // module's time, but at most half of either track's length, so that a
    // track shorter than two crossfades is faded in and out over what its
    // length allows and is heard at its level in between.
    int CrossfadeMs(const bassplayer* from, const bassplayer* to) const;
    void IdleCleanUp();
    // Whether a track started now would be heard: the module's output
    // reaches an open device. When it does not, the start is refused with
    // the module's line and nothing of the module changes.
    bool OutputReached();
    // Stops at once every player of the module that plays (not the preloaded
    // one); a pause in progress of the current track ends paused at once,
    // and a paused one stays. A current track stopped so leaves the module
    // idle, its title and time no longer shown. True when a player stopped.
    bool StopStandingStill();
    // Logs the refused track and shows the line that says the module's
    // output reaches no open device.
    void ReportOutputNotOpen(const wxString& track);
    // The output stopped reaching a device: what plays stands still, so it
    // stops (StopStandingStill), and the line says so.
    void OnOutputNotOpen() override;
    // Starts refused in one press before the search gives up, so that a mix
    // refusing everything does not load the whole list at once.
    static constexpr size_t kMaxRefusedPerPress = 8;
    // Takes a player out of ownedPlayers and deletes it once no handler of
    // the module runs any more; false when the module did not hold it.
    bool Retire(bassplayer* player);
    void DeleteRetired();
    bassplayer* NewPlayer();
    bool Owns(const wxObject* object) const;

    // Every player made and not yet retired.
    std::vector<bassplayer*> ownedPlayers;
    // Retired players waiting for the outermost handler to return.
    std::vector<bassplayer*> retiredPlayers;
    // Depth of the module's handlers on the stack.
    int busy = 0;
    friend struct PlaylistPlayerBusy;
    // Set when the operator (or stop-all) paused or stopped the current
    // player: Auto-DJ then starts nothing from it.
    bool haltRequested = false;
};

// Playback sequencing of the playlist player: the preload with its bounded
// search and end actions, next with the crossfade, stop, pause and continue,
// the Auto-DJ tick and the player notifications. A player is deleted once,
// after the last of its notifications has been handled and once no handler
// of this module is on the stack any more (notifications come re-entrantly
// from inside Play, Pause and Stop).
#include "modules/players/VeltamoModulePlaylistPlayer.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "audio/Track.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "controls/WrapText.h"
#include "controls/audioDisplay.h"
#include "modules/players/playlistCtrl.h"
#include "vltaudio.h"

// Marks a handler of the module on the stack; the outermost one deletes the
// players retired meanwhile.
struct PlaylistPlayerBusy
{
    explicit PlaylistPlayerBusy(VeltamoModulePlaylistPlayer& m) : module(m) { ++module.busy; }
    ~PlaylistPlayerBusy()
    {
        if (--module.busy == 0) module.DeleteRetired();
    }
    PlaylistPlayerBusy(const PlaylistPlayerBusy&) = delete;
    PlaylistPlayerBusy& operator=(const PlaylistPlayerBusy&) = delete;
    VeltamoModulePlaylistPlayer& module;
};

namespace
{
bool Contains(const Playlist* playlist, const vltAudioTrack* track)
{
    return playlist && track &&
           std::find(playlist->tracks.begin(), playlist->tracks.end(), track) != playlist->tracks.end();
}

bool Ticked(const wxCheckBox* box)
{
    return box && box->GetValue();
}

// The index of the track after track in playlist; 0 when it is not in it.
unsigned int IndexAfter(const Playlist* playlist, const vltAudioTrack* track)
{
    if (!playlist || !track) return 0;
    const auto found = std::find(playlist->tracks.begin(), playlist->tracks.end(), track);
    if (found == playlist->tracks.end()) return 0;
    return static_cast<unsigned int>(found - playlist->tracks.begin()) + 1;
}

// Tells the operator which tracks could not be started: the first few by
// name, the others counted, so that the information bar keeps to one line.
void ReportRefused(const std::vector<wxString>& names)
{
    constexpr size_t kNamed = 3;
    if (names.empty()) return;
    wxString text;
    for (size_t i = 0; i < names.size() && i < kNamed; ++i) {
        if (!text.empty()) text += ", ";
        text += "\"" + names[i] + "\"";
    }
    if (names.size() > kNamed) text += " " + wxString::Format(_("and %zu more"), names.size() - kNamed);
    wxGetApp().ShowInfoMessage(wxString::Format(_("Could not start playing %s: skipped."), text));
}

// Whether the mix the players are added to is there: a closed output has
// none, and one that was freed under it refuses every start.
bool MixOpen(const outputVirtual* output)
{
    BASS_CHANNELINFO info{};
    return output && output->mixerStream != 0 && BASS_ChannelGetInfo(output->mixerStream, &info);
}
} // namespace

bassplayer* VeltamoModulePlaylistPlayer::NewPlayer()
{
    bassplayer* player = new bassplayer(this, output);
    ownedPlayers.push_back(player);
    return player;
}

bool VeltamoModulePlaylistPlayer::Owns(const wxObject* object) const
{
    return std::find(ownedPlayers.begin(), ownedPlayers.end(), object) != ownedPlayers.end();
}

bool VeltamoModulePlaylistPlayer::Retire(bassplayer* player)
{
    const auto found = std::find(ownedPlayers.begin(), ownedPlayers.end(), player);
    if (found == ownedPlayers.end()) return false;
    ownedPlayers.erase(found);
    if (player == currentPlayer) currentPlayer = nullptr;
    if (player == preloadedPlayer) preloadedPlayer = nullptr;
    retiredPlayers.push_back(player);
    return true;
}

void VeltamoModulePlaylistPlayer::DeleteRetired()
{
    // Deleting sends nothing, but stay safe against a handler that runs
    // from a destructor all the same.
    ++busy;
    while (!retiredPlayers.empty()) {
        bassplayer* player = retiredPlayers.back();
        retiredPlayers.pop_back();
        delete player;
    }
    --busy;
}

bool VeltamoModulePlaylistPlayer::WasTried(const Playlist* playlist, unsigned int index) const
{
    for (const Tried& each : tried)
        if (each.playlist == playlist && each.index == index) return true;
    return false;
}

void VeltamoModulePlaylistPlayer::PreloadTrack(unsigned int index)
{
    PlaylistPlayerBusy guard(*this);
    // The end action's playlist switch comes back here through
    // SelectPlaylist: it continues the same search.
    if (preloadDepth == 0) {
        tried.clear();
        preloadWrapped = false;
    }
    ++preloadDepth;
    preloadedTrack = nullptr;
    while (hasValidTrack && shownPlaylist) {
        Playlist* playlist = shownPlaylist;
        const size_t count = playlist->tracks.size();
        if (count == 0) break;
        if (index < count) {
            if (WasTried(playlist, index)) break;
            tried.push_back({playlist, index});
            vltAudioTrack* track = playlist->tracks[index];
            if (cdMode == 1) {
                // Nothing is loaded ahead from a disc; a file player
                // preloaded before the switch would only be held for nothing.
                if (bassplayer* former = preloadedPlayer; former && Retire(former)) former->owner = nullptr;
                preloadedTrack = track;
                if (listCtrl) listCtrl->ShowRow(static_cast<int>(index));
                break;
            }
            bassplayer* player = NewPlayer();
            if (track->valid &&
                player->LoadOrQueue(track->path, track->description, Ticked(autoCueCheck), Ticked(autoGainCheck),
                                    true, track->pointstart, track->pointend)) {
                player->SetTempo(track->tempo);
                preloadedTrack = track;
                if (listCtrl) listCtrl->ShowRow(static_cast<int>(index));
                bassplayer* former = preloadedPlayer;
                preloadedPlayer = player;
                if (former && Retire(former)) former->owner = nullptr;
                break;
            }
            // Never played nor preloaded: nothing of it can reach us.
            ownedPlayers.erase(std::find(ownedPlayers.begin(), ownedPlayers.end(), player));
            player->owner = nullptr;
            delete player;
            ++index;
            continue;
        }
        // Past the end: the playlist's end action.
        if (playlist->onEnd == -1) {
            if (WasTried(playlist, 0)) break;
            preloadWrapped = true;
            index = 0;
            continue;
        }
        VeltamoWXApp& app = wxGetApp();
        const int target = playlist->onEnd;
        const Playlist* next =
            target >= 0 && static_cast<size_t>(target) < app.playlists.size() ? app.playlists[target] : nullptr;
        // A target that is gone shows the first playlist, as the switch does.
        if (!next && !app.playlists.empty()) next = app.playlists.front();
        if (!next || WasTried(next, 0)) break;
        RemoteCommand command;
        command.command = "switchplaylist";
        command.flag = true;
        command.intValue = 0;
        command.floatValue = 0.0f;
        command.stringValue = wxString::Format("%d", target);
        OnRemoteCommand(command);
        break;
    }
    --preloadDepth;
    // A player held from before would go on air unseen with the next press:
    // what is not shown as next is not kept either.
    if (preloadDepth == 0 && !preloadedTrack)
        if (bassplayer* former = preloadedPlayer; former && Retire(former)) former->owner = nullptr;
}

void VeltamoModulePlaylistPlayer::PlayNext()
{
    PlaylistPlayerBusy guard(*this);
    if (cdMode == 1)
        PlayNextCD();
    else
        PlayNextFile();
}

void VeltamoModulePlaylistPlayer::PlayNextFile()
{
    // A press with nothing preloaded plays what the list has after the
    // current track rather than nothing; a track shown as next whose player
    // has gone is loaded again.
    EnsureNext();
    if (!preloadedPlayer && preloadedTrack && Contains(shownPlaylist, preloadedTrack))
        PreloadTrack(IndexAfter(shownPlaylist, preloadedTrack) - 1);
    if (!preloadedPlayer) return;
    // Started into an output no device pulls, the track would show as
    // playing with its time frozen; it stays preloaded for when the output
    // is back.
    if (!OutputReached()) return;
    bassplayer* old = currentPlayer;
    // A track the audio layer refuses to start is skipped as a missing file
    // is, and the one after it is tried; each track at most once and only a
    // few in one press, so a mix that refuses everything ends the search.
    std::vector<const vltAudioTrack*> refused;
    std::vector<wxString> refusedNames;
    while (preloadedPlayer && refused.size() < kMaxRefusedPerPress) {
        bassplayer* next = preloadedPlayer;
        vltAudioTrack* track = preloadedTrack;
        if (std::find(refused.begin(), refused.end(), track) != refused.end()) break;
        // The new player is current before the old one is told to stop, so
        // the old one's "stop" (at once, from inside Stop) finds it replaced.
        currentPlayer = next;
        preloadedPlayer = nullptr;
        haltRequested = false;
        const bool crossfade = old && old->IsPlaying();
        const int fade = CrossfadeMs(crossfade ? old : nullptr, next);
        if (old) old->Stop(crossfade ? fade : 0);
        old = nullptr;
        if (currentPlayer == next && next->Play(fade)) {
            currentTrack = track;
            NoteCurrentPlace();
            ShowStarted();
            PreloadNextAfterCurrent();
            ReportRefused(refusedNames);
            return;
        }
        if (currentPlayer == next) currentPlayer = nullptr;
        if (!MixOpen(output)) {
            // No track is to blame, and every other one would be refused
            // the same way: this one stays preloaded for when the output is
            // back, and the search ends here.
            if (!preloadedPlayer && Owns(next)) preloadedPlayer = next;
            IdleCleanUp();
            ReportOutputNotOpen(next->GetDisplayName());
            return;
        }
        // The information bar names the skipped tracks; a box would stop the show.
        LogToFileOnly("pplayer::PlayNext: could not start " + next->GetDisplayName(), 1);
        refusedNames.push_back(track ? track->description : next->GetDisplayName());
        refused.push_back(track);
        if (Retire(next)) next->owner = nullptr;
        PreloadTrack(IndexAfter(shownPlaylist, track));
    }
    IdleCleanUp();
    ReportRefused(refusedNames);
}

void VeltamoModulePlaylistPlayer::PlayNextCD()
{
    vltAudioTrack* track = preloadedTrack;
    // The disc may have been read again since the preload (another module
    // selected the same drive): a track that left the playlist is gone.
    if (track && !Contains(shownPlaylist, track)) track = nullptr;
    // The track stays preloaded for when the output is back.
    if (track && !OutputReached()) return;
    if (track) {
        bassplayer* old = currentPlayer;
        bassplayer* player = NewPlayer();
        currentPlayer = player;
        haltRequested = false;
        if (old) old->Stop(0);
        if (currentPlayer == player && player->Load(track) && player->Play(0)) {
            currentTrack = track;
            NoteCurrentPlace();
            ShowStarted();
        } else if (Retire(player)) {
            player->owner = nullptr;
            IdleCleanUp();
        }
    }
    PreloadNextAfterCurrent();
}

void VeltamoModulePlaylistPlayer::ShowStarted()
{
    if (!currentPlayer) return;
    if (infoLabel) {
        const int width = infoLabel->GetSize().GetWidth();
        infoLabel->SetLabelText(gui::WrapText(infoLabel, currentPlayer->GetDisplayName(), width));
    }
    if (display) display->SetPlayer(currentPlayer);
    if (pauseButton) {
        pauseButton->Enable();
        UpdatePauseButtonLabel(pauseLabel, pauseTooltip);
    }
    WithdrawOutputNotOpen();
    WakeTick();
}

void VeltamoModulePlaylistPlayer::WakeTick()
{
    if (!timer.IsRunning()) timer.Start(kTickMs, wxTIMER_CONTINUOUS);
}

void VeltamoModulePlaylistPlayer::PreloadNextAfterCurrent()
{
    PreloadTrack(IndexAfterCurrent());
}

void VeltamoModulePlaylistPlayer::NoteCurrentPlace()
{
    if (!shownPlaylist || !currentTrack) return;
    const std::vector<vltAudioTrack*>& tracks = shownPlaylist->tracks;
    const auto found = std::find(tracks.begin(), tracks.end(), currentTrack);
    if (found == tracks.end()) return;
    currentPlacePlaylist = shownPlaylist;
    currentPlace = static_cast<size_t>(found - tracks.begin());
    const size_t after = static_cast<size_t>(tracks.end() - found) - 1;
    followersToEnd = after <= kFollowersKept;
    followers.assign(found + 1, found + 1 + static_cast<long>(std::min(after, kFollowersKept)));
}

unsigned int VeltamoModulePlaylistPlayer::IndexAfterCurrent() const
{
    if (Contains(shownPlaylist, currentTrack)) return IndexAfter(shownPlaylist, currentTrack);
    if (!shownPlaylist || currentPlacePlaylist != shownPlaylist) return 0;
    // Deleted or moved away: never back to the top, but on from the first
    // track that followed it and is still there, wherever the edit put it.
    const std::vector<vltAudioTrack*>& tracks = shownPlaylist->tracks;
    size_t best = followers.size(), at = tracks.size();
    for (size_t i = 0; i < tracks.size() && best > 0; ++i) {
        const auto found = std::find(followers.begin(), followers.begin() + static_cast<long>(best), tracks[i]);
        if (found == followers.begin() + static_cast<long>(best)) continue;
        best = static_cast<size_t>(found - followers.begin());
        at = i;
    }
    if (best < followers.size()) return static_cast<unsigned int>(at);
    // None of them is left: past the end when they reached it (the end
    // action follows), else where the current track stood.
    if (followersToEnd) return static_cast<unsigned int>(tracks.size());
    return static_cast<unsigned int>(std::min(currentPlace, tracks.size()));
}

void VeltamoModulePlaylistPlayer::EnsureNext()
{
    // A disc's tracks change only with a new reading, which preloads anew;
    // and a search under way sees the list as it goes.
    if (cdMode == 1 || preloadDepth > 0 || !shownPlaylist) return;
    const std::vector<vltAudioTrack*>& tracks = shownPlaylist->tracks;
    const auto preloaded = std::find(tracks.begin(), tracks.end(), preloadedTrack);
    bool searchAnew = !preloadedTrack || preloaded == tracks.end();
    if (!searchAnew && preloadWrapped) {
        // Reached by starting the list again: tracks added behind the
        // current one come first, the end action only when none follows.
        const size_t after = IndexAfterCurrent();
        const bool behind = static_cast<size_t>(preloaded - tracks.begin()) < after;
        searchAnew = behind && std::any_of(tracks.begin() + static_cast<long>(std::min(after, tracks.size())),
                                           tracks.end(), [](const vltAudioTrack* t) { return t->valid; });
    }
    if (searchAnew) PreloadNextAfterCurrent();
}

void VeltamoModulePlaylistPlayer::FollowPlaylistChange()
{
    PlaylistPlayerBusy guard(*this);
    NoteCurrentPlace();
    EnsureNext();
}

int VeltamoModulePlaylistPlayer::CrossfadeMs(const bassplayer* from, const bassplayer* to) const
{
    double fade = std::max(0, fadeTime);
    for (const bassplayer* player : {from, to}) {
        if (!player) continue;
        const double seconds =
            player->GetPositionSeconds() - player->GetStartSeconds() + player->GetRemainingSeconds();
        if (seconds > 0.0) fade = std::min(fade, seconds * 1000.0 / 2.0);
    }
    return static_cast<int>(fade);
}

void VeltamoModulePlaylistPlayer::Stop()
{
    PlaylistPlayerBusy guard(*this);
    if (!currentPlayer || !currentPlayer->IsPlaying()) return;
    haltRequested = true;
    currentPlayer->Stop(fadeTime);
}

void VeltamoModulePlaylistPlayer::PauseOrContinue(int fadeMs)
{
    PlaylistPlayerBusy guard(*this);
    if (!currentPlayer) return;
    if (currentPlayer->IsPlaying()) {
        haltRequested = true;
        if (pauseButton) {
            pauseButton->SetLabelText(MakeLabel(_("Pausing") + " ..."));
            pauseButton->Disable();
        }
        currentPlayer->Pause(fadeMs);
    } else {
        if (!MayStartSound("pplayer: could not continue " + currentPlayer->GetDisplayName())) return;
        haltRequested = false;
        currentPlayer->Play(fadeMs);
        UpdatePauseButtonLabel(pauseLabel, pauseTooltip);
        if (pauseButton) pauseButton->Enable();
        WakeTick();
    }
}

void VeltamoModulePlaylistPlayer::OnTimer(wxTimerEvent&)
{
    PlaylistPlayerBusy guard(*this);
    if (!currentPlayer || !currentPlayer->IsPlaying()) {
        // Nothing moves until a track starts again, which wakes the tick.
        timer.Stop();
        return;
    }
    const wxString remaining = currentPlayer->GetRemainingTimeText();
    if (remainingLabel && remainingLabel->GetLabel() != remaining) remainingLabel->SetLabel(remaining);
    // A CD track is never cut short: its "end" starts the next one. Nor does
    // a track the operator (or stop-all) is pausing or stopping start one.
    if (!Ticked(autoDJCheck) || fadeTime < 1 || cdMode == 1 || haltRequested) return;
    // The next track starts when the current one has the crossfade to it
    // left, which a short track (a sweeper between two songs) shortens. With
    // nothing to play next the end goes on instead: it searches once, where
    // every tick would try the list's files again.
    const double left = std::nearbyint(currentPlayer->GetRemainingSeconds() * 1000.0);
    if (left > static_cast<double>(fadeTime) || !preloadedPlayer) return;
    if (left <= static_cast<double>(CrossfadeMs(currentPlayer, preloadedPlayer))) PlayNext();
}

bool VeltamoModulePlaylistPlayer::OutputReached()
{
    return MayStartSound("pplayer::PlayNext: could not start " +
                         (preloadedTrack ? preloadedTrack->description : wxString()));
}

bool VeltamoModulePlaylistPlayer::StopStandingStill()
{
    // Stopped rather than left where they stand: a player left in the mix
    // would jump in when the output is back, a fading one included. A pause
    // the operator asked for ends paused, where the next Continue takes it
    // up; the preloaded player plays nothing and waits for that.
    bool stopped = false;
    bool currentStopped = false;
    const std::vector<bassplayer*> players = ownedPlayers;
    for (bassplayer* player : players) {
        if (!Owns(player) || player == preloadedPlayer || !player->IsPlaying()) continue;
        if (player == currentPlayer && player->IsPausing()) {
            player->Pause(0);
            continue;
        }
        if (player == currentPlayer) {
            haltRequested = true;
            currentStopped = true;
        }
        player->Stop(0);
        stopped = true;
    }
    if (!currentStopped) return stopped;
    IdleCleanUp();
    if (infoLabel) infoLabel->SetLabelText(_("No track") + "\n" + _("loaded"));
    if (remainingLabel) remainingLabel->SetLabel("- 00:00");
    return stopped;
}

void VeltamoModulePlaylistPlayer::OnOutputNotOpen()
{
    PlaylistPlayerBusy guard(*this);
    // Nothing pulls a mix that reaches no open output: a track would stand
    // there shown as playing, and Auto-DJ would wait for an end that cannot
    // come. A paused one stands still anyway and goes on only when asked.
    const wxString current = currentPlayer ? currentPlayer->GetDisplayName() : wxString();
    if (!StopStandingStill()) return;
    Log("pplayer: " + current + " stopped: the output is not open", 0);
    ShowOutputNotOpen();
    timer.Stop();
}

void VeltamoModulePlaylistPlayer::ReportOutputNotOpen(const wxString& track)
{
    Log("pplayer::PlayNext: could not start " + track + ": the output is not open", 0);
    ShowOutputNotOpen();
}


void VeltamoModulePlaylistPlayer::IdleCleanUp()
{
    currentPlayer = nullptr;
    haltRequested = false;
    UpdatePauseButtonLabel(pauseLabel, pauseTooltip);
    if (pauseButton) pauseButton->Disable();
    if (display) display->SetPlayer(nullptr);
}

void VeltamoModulePlaylistPlayer::OnPlayerEvent(wxCommandEvent& event)
{
    PlaylistPlayerBusy guard(*this);
    const wxString text = event.GetString();
    // Compared before any use: a player the module no longer holds may be
    // gone already and must not even be cast to.
    wxObject* object = event.GetEventObject();
    if (text == "pause") {
        if (object && object == static_cast<wxObject*>(currentPlayer)) {
            UpdatePauseButtonLabel(continueLabel, continueTooltip);
            if (pauseButton) pauseButton->Enable();
        }
        return;
    }
    if (text != "stop" && text != "end") return;
    if (!Owns(object)) return;
    bassplayer* player = static_cast<bassplayer*>(object);
    if (text == "end" && player == currentPlayer) {
        // With Auto-DJ an end always goes on to the next track, whatever the
        // crossfade: a short one may have passed between two ticks, and a
        // CD track is only ever changed here.
        if (Ticked(autoDJCheck) && !haltRequested) PlayNext();
    }
    if (player == currentPlayer) IdleCleanUp();
    if (Retire(player)) player->owner = nullptr;
}

void VeltamoModulePlaylistPlayer::TrackMoved(const vltAudioTrack* from, vltAudioTrack* to)
{
    if (!wxTheApp) return;
    for (VeltamoModule* module : wxGetApp().modules) {
        auto* player = dynamic_cast<VeltamoModulePlaylistPlayer*>(module);
        if (!player) continue;
        if (player->currentTrack == from) player->currentTrack = to;
        if (player->preloadedTrack == from) player->preloadedTrack = to;
    }
}

void VeltamoModulePlaylistPlayer::TrackEdited(const vltAudioTrack* track)
{
    if (!wxTheApp || !track) return;
    // A copy: the preload's end action runs commands of the modules.
    const std::vector<VeltamoModule*> modules = wxGetApp().modules;
    for (VeltamoModule* module : modules) {
        auto* player = dynamic_cast<VeltamoModulePlaylistPlayer*>(module);
        if (!player || player->preloadedTrack != track || player->cdMode == 1 || !player->shownPlaylist) continue;
        const std::vector<vltAudioTrack*>& tracks = player->shownPlaylist->tracks;
        const auto found = std::find(tracks.begin(), tracks.end(), track);
        if (found != tracks.end()) player->PreloadTrack(static_cast<unsigned int>(found - tracks.begin()));
    }
}

void VeltamoModulePlaylistPlayer::ForgetTrackEverywhere(const vltAudioTrack* track)
{
    if (!wxTheApp) return;
    for (VeltamoModule* module : wxGetApp().modules) {
        auto* player = dynamic_cast<VeltamoModulePlaylistPlayer*>(module);
        if (!player) continue;
        if (player->currentTrack == track) player->currentTrack = nullptr;
        if (player->preloadedTrack == track) player->preloadedTrack = nullptr;
        // A later track at the same address must not pass for a follower.
        std::vector<const vltAudioTrack*>& followers = player->followers;
        followers.erase(std::remove(followers.begin(), followers.end(), track), followers.end());
    }
}

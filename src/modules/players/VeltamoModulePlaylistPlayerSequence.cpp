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
#include <unordered_set>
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

constexpr size_t npos = VeltamoModulePlaylistPlayer::PlaceBeforeEdit::npos;

size_t IndexOf(const std::vector<vltAudioTrack*>& tracks, const vltAudioTrack* track)
{
    if (!track) return npos;
    const auto found = std::find(tracks.begin(), tracks.end(), track);
    return found == tracks.end() ? npos : static_cast<size_t>(found - tracks.begin());
}

// The index of the track after track in playlist; 0 when it is not in it.
unsigned int IndexAfter(const Playlist* playlist, const vltAudioTrack* track)
{
    if (!playlist) return 0;
    const size_t at = IndexOf(playlist->tracks, track);
    return at == npos ? 0 : static_cast<unsigned int>(at) + 1;
}

// The first track from that index on whose file opened; npos when none.
size_t FirstValidFrom(const std::vector<vltAudioTrack*>& tracks, size_t from)
{
    for (size_t i = from; i < tracks.size(); ++i)
        if (tracks[i]->valid) return i;
    return npos;
}

// The playlist the end action of playlist switches to; null for "start from
// beginning". A target that is gone stands for the first playlist, as the
// switch shows it.
Playlist* EndActionTarget(const Playlist* playlist)
{
    if (!playlist || playlist->onEnd == -1 || !wxTheApp) return nullptr;
    const std::vector<Playlist*>& playlists = wxGetApp().playlists;
    if (playlists.empty()) return nullptr;
    const int target = playlist->onEnd;
    return target >= 0 && static_cast<size_t>(target) < playlists.size() ? playlists[target] : playlists.front();
}

// Where the player goes on after an edit took the anchor away (the track on
// air, or once that had gone the next one): at the first of the tracks that
// followed it and are still there; past the end when only tracks before it
// are left; at the top when none of the tracks that were there is left.
unsigned int PlaceAmongTracksStillThere(const VeltamoModulePlaylistPlayer::PlaceBeforeEdit& before,
                                        const std::vector<vltAudioTrack*>& now)
{
    const size_t anchor = before.current != npos ? before.current : before.next;
    if (!before.tracks || anchor >= before.tracks->size()) return 0;
    const std::vector<vltAudioTrack*>& old = *before.tracks;
    const std::unordered_set<const vltAudioTrack*> there(now.begin(), now.end());
    for (size_t k = anchor + 1; k < old.size(); ++k)
        if (there.count(old[k])) return static_cast<unsigned int>(IndexOf(now, old[k]));
    for (size_t k = 0; k < anchor; ++k)
        if (there.count(old[k])) return static_cast<unsigned int>(now.size());
    return 0;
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

void VeltamoModulePlaylistPlayer::PreloadTrack(unsigned int index)
{
    SearchNext(shownPlaylist, index);
}

void VeltamoModulePlaylistPlayer::SearchNext(Playlist* playlist, unsigned int index)
{
    PlaylistPlayerBusy guard(*this);
    // Each track is tried at most once: a wrap or an end action that leads
    // back to a track already tried ends the search.
    struct Tried
    {
        const Playlist* playlist;
        unsigned int index;
    };
    std::vector<Tried> tried;
    auto wasTried = [&tried](const Playlist* list, unsigned int at) {
        return std::any_of(tried.begin(), tried.end(),
                           [&](const Tried& each) { return each.playlist == list && each.index == at; });
    };
    preloadedTrack = nullptr;
    while (hasValidTrack && playlist) {
        const size_t count = playlist->tracks.size();
        if (count == 0) break;
        if (index < count) {
            if (wasTried(playlist, index)) break;
            tried.push_back({playlist, index});
            vltAudioTrack* track = playlist->tracks[index];
            // The row that shows the next track: its own, or the end row.
            const int row = playlist == shownPlaylist ? static_cast<int>(index) : static_cast<int>(count);
            if (cdMode == 1) {
                // Nothing is loaded ahead from a disc; a file player
                // preloaded before the switch would only be held for nothing.
                if (bassplayer* former = preloadedPlayer; former && Retire(former)) former->owner = nullptr;
                preloadedTrack = track;
                if (listCtrl) listCtrl->ShowRow(row);
                break;
            }
            bassplayer* player = NewPlayer();
            if (track->valid &&
                player->LoadOrQueue(track->path, track->description, Ticked(autoCueCheck), Ticked(autoGainCheck),
                                    true, track->pointstart, track->pointend)) {
                player->SetTempo(track->tempo);
                preloadedTrack = track;
                if (listCtrl) listCtrl->ShowRow(playlist == shownPlaylist ? row : listCtrl->GetItemCount() - 1);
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
            if (wasTried(playlist, 0)) break;
            index = 0;
            continue;
        }
        // The switch itself waits for the end of the track on air (or its
        // crossover): the list stays shown, with what follows loaded ahead.
        // A disc is read only when its list is shown, and nothing is loaded
        // ahead from one: the search stops before it and the switch finds it.
        Playlist* target = EndActionTarget(playlist);
        if (!target || cdMode == 1 || target->IsCDPlaylist() || wasTried(target, 0)) break;
        playlist = target;
        index = 0;
    }
    // A player held from before would go on air unseen with the next press:
    // what is not shown as next is not kept either.
    if (!preloadedTrack)
        if (bassplayer* former = preloadedPlayer; former && Retire(former)) former->owner = nullptr;
}

void VeltamoModulePlaylistPlayer::PlayNext()
{
    PlaylistPlayerBusy guard(*this);
    // A press with nothing preloaded plays what the list has after the
    // current track rather than nothing; and where nothing could be loaded
    // past the end (a disc), the end action's switch runs now.
    FollowPlaylistChange();
    if (!preloadedTrack) FollowEndAction(nullptr);
    if (cdMode == 1)
        PlayNextCD();
    else
        PlayNextFile();
}

void VeltamoModulePlaylistPlayer::PlayNextFile()
{
    // A track shown as next whose player has gone is loaded again.
    if (!preloadedPlayer) LoadNextAgain();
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
            preloadedTrack = nullptr;
            ShowStarted();
            // A track from past the end: the end action's switch.
            if (!FollowEndAction(track)) PreloadNextAfterCurrent();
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
        Playlist* list = ListHolding(track);
        SearchNext(list ? list : shownPlaylist, IndexAfter(list, track));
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
    PreloadTrack(IndexAfter(shownPlaylist, currentTrack));
}

VeltamoModulePlaylistPlayer::PlaceBeforeEdit VeltamoModulePlaylistPlayer::PlaceIn(
    const std::vector<vltAudioTrack*>& tracks) const
{
    PlaceBeforeEdit place;
    place.tracks = &tracks;
    place.current = IndexOf(tracks, TrackOnAir());
    place.next = IndexOf(tracks, preloadedTrack);
    // Nothing loadable followed the track on air: the next one came from
    // the end action, the list's first loadable track or the list it names.
    place.nextPastEnd = preloadedTrack && place.current != npos && FirstValidFrom(tracks, place.current + 1) == npos &&
                        (place.next == npos || place.next == FirstValidFrom(tracks, 0));
    return place;
}

unsigned int VeltamoModulePlaylistPlayer::WhereToGoOn(const PlaceBeforeEdit* before) const
{
    if (!shownPlaylist) return 0;
    const std::vector<vltAudioTrack*>& tracks = shownPlaylist->tracks;
    const size_t current = IndexOf(tracks, TrackOnAir());
    const bool followed = current != npos && FirstValidFrom(tracks, current + 1) != npos;
    if (preloadedTrack) {
        // Tracks added behind the track on air come before the end action.
        const bool behindComeFirst = before && before->nextPastEnd && followed;
        if (Contains(shownPlaylist, preloadedTrack)) {
            if (!behindComeFirst) return kKeepNext;
        } else if (!followed && ListHolding(preloadedTrack)) {
            return kKeepNext;
        }
    }
    return SearchStart(before);
}

unsigned int VeltamoModulePlaylistPlayer::SearchStart(const PlaceBeforeEdit* before) const
{
    if (!shownPlaylist) return 0;
    const std::vector<vltAudioTrack*>& tracks = shownPlaylist->tracks;
    const size_t current = IndexOf(tracks, TrackOnAir());
    if (current != npos) return static_cast<unsigned int>(current) + 1;
    if (before) return PlaceAmongTracksStillThere(*before, tracks);
    return 0;
}

Playlist* VeltamoModulePlaylistPlayer::ListHolding(const vltAudioTrack* track) const
{
    if (!track || !wxTheApp) return nullptr;
    Playlist* playlist = shownPlaylist;
    // Each playlist at most once: end actions may lead round in a circle.
    for (size_t steps = 0; playlist && steps <= wxGetApp().playlists.size(); ++steps) {
        if (Contains(playlist, track)) return playlist;
        playlist = EndActionTarget(playlist);
    }
    return nullptr;
}

bool VeltamoModulePlaylistPlayer::NextIsPastTheEnd() const
{
    return preloadedTrack && shownPlaylist && !Contains(shownPlaylist, preloadedTrack) && ListHolding(preloadedTrack);
}

bool VeltamoModulePlaylistPlayer::FollowEndAction(const vltAudioTrack* next)
{
    if (!shownPlaylist) return false;
    const Playlist* target = nullptr;
    if (next) {
        if (!Contains(shownPlaylist, next)) target = ListHolding(next);
    } else {
        // Nothing could be loaded ahead past the end: the list the end
        // action names, once the track on air is the last one to play.
        const std::vector<vltAudioTrack*>& tracks = shownPlaylist->tracks;
        const size_t current = IndexOf(tracks, currentTrack);
        if (current != npos && FirstValidFrom(tracks, current + 1) == npos) target = EndActionTarget(shownPlaylist);
    }
    if (!target || target == shownPlaylist) return false;
    const std::vector<Playlist*>& playlists = wxGetApp().playlists;
    const auto found = std::find(playlists.begin(), playlists.end(), target);
    if (found == playlists.end()) return false;
    ShowPlaylistInChoice(static_cast<int>(found - playlists.begin()));
    return true;
}

void VeltamoModulePlaylistPlayer::FollowPlaylistChange(const PlaceBeforeEdit* before)
{
    PlaylistPlayerBusy guard(*this);
    // A disc's tracks change only with a new reading, which preloads anew.
    if (cdMode == 1 || !shownPlaylist) return;
    const unsigned int at = WhereToGoOn(before);
    if (at != kKeepNext) PreloadTrack(at);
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
        if (Ticked(autoDJCheck) && !haltRequested) {
            PlayNext();
        } else {
            // The last track of the list ended: the end action's list is
            // shown, with its next track.
            IdleCleanUp();
            FollowEndAction(preloadedTrack);
        }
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
        if (!player || player->preloadedTrack != track || player->cdMode == 1) continue;
        player->LoadNextAgain();
    }
}

void VeltamoModulePlaylistPlayer::LoadNextAgain()
{
    if (Playlist* list = ListHolding(preloadedTrack))
        SearchNext(list, static_cast<unsigned int>(IndexOf(list->tracks, preloadedTrack)));
}

void VeltamoModulePlaylistPlayer::ForgetTrackEverywhere(const vltAudioTrack* track)
{
    if (!wxTheApp) return;
    for (VeltamoModule* module : wxGetApp().modules) {
        auto* player = dynamic_cast<VeltamoModulePlaylistPlayer*>(module);
        if (!player) continue;
        if (player->currentTrack == track) player->currentTrack = nullptr;
        if (player->preloadedTrack == track) player->preloadedTrack = nullptr;
    }
}

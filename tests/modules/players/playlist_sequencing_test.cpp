// The playlist player's sequencing on real players and its own virtual
// output, routed to an open output that the test pulls in real time 10 ms at
// a time: the order of tracks and notifications in manual, Auto-DJ and CD
// mode over several crossfades, end actions, skipped files, pause and
// continue, the gain ramps of a crossfade, stop-all during a fade, refused
// starts, and that every player the module made is deleted exactly once,
// also when the module goes mid-crossfade.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/infobar.h>
#include <wx/stattext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "PulledOutput.h"
#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "cd_drive.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/playlistCtrl.h"
#include "sequencing_fixture.h"
#include "vltaudio.h"

namespace {

using namespace sequencingtest;

// Three tracks A, B, C (and D in a second playlist), one press of next, then
// the module on its own for a while: the tracks that became current in order
// and what the players reported, with the module idle or playing at the end.
TEST_F(Sequencing, OrderOfTracksAndNotifications)
{
    struct Case
    {
        const char* name;
        bool autoDJ;
        int fade;
        double seconds;  // of each track
        bool switchAtEnd;  // the first playlist's end action switches to the second
        bool missingB;     // B's file is gone before the preload
        int runMs;
        std::vector<std::string> starts;
        std::vector<std::string> notes;  // empty: not compared (timing decides between stop and end)
        bool playingAtEnd;
    };
    const Case cases[] = {
        {"manual: the end idles", false, 0, 0.4, false, false, 700, {"A"}, {"A:end"}, false},
        {"manual with a crossfade: the end idles as well", false, 4000, 0.4, false, false, 700, {"A"}, {"A:end"},
         false},
        {"auto-DJ without crossfade: each end starts the next, round again", true, 0, 0.4, false, false, 1500,
         {"A", "B", "C", "A"}, {"A:end", "A:stop", "B:end", "B:stop", "C:end", "C:stop"}, true},
        {"auto-DJ, crossfade shorter than a tick", true, 30, 0.4, false, false, 1500, {"A", "B", "C", "A"}, {},
         true},
        {"auto-DJ, 400 ms crossfade starts the next with 400 ms left", true, 400, 0.9, false, false, 1700,
         {"A", "B", "C", "A"}, {}, true},
        {"the end action switches playlists", true, 0, 0.4, true, false, 1500, {"A", "B", "C", "D"},
         {"A:end", "A:stop", "B:end", "B:stop", "C:end", "C:stop"}, true},
        {"a file gone is skipped", true, 0, 0.4, false, true, 1100, {"A", "C", "A"},
         {"A:end", "A:stop", "C:end", "C:stop"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(int(c.seconds * 1000));
        const std::string b = Level("b" + tag + c.name[0], 0.2f, 0.2f, c.seconds);
        AddPlaylist("List", {{"A", Level("a" + tag, 0.1f, 0.1f, c.seconds)}, {"B", b},
                             {"C", Level("c" + tag, 0.3f, 0.3f, c.seconds)}},
                    c.switchAtEnd ? 1 : -1);
        AddPlaylist("Other", {{"D", Level("d" + tag, 0.4f, 0.4f, c.seconds)}});
        if (c.missingB) std::remove(b.c_str());
        MakeModule(c.autoDJ, c.fade);
        ASSERT_NE(module->preloadedTrack, nullptr);
        EXPECT_EQ(S(module->preloadedTrack->description), "A");
        EXPECT_FALSE(module->pauseButton->IsEnabled());

        Next();
        EXPECT_TRUE(module->pauseButton->IsEnabled());
        ASSERT_NE(module->preloadedTrack, nullptr);
        EXPECT_EQ(S(module->preloadedTrack->description), c.missingB ? "C" : "B");
        Run(c.runMs);

        if (c.playingAtEnd && started.size() > c.starts.size()) started.resize(c.starts.size());
        EXPECT_EQ(started, c.starts);
        if (!c.notes.empty()) {
            EXPECT_EQ(notes, c.notes);
        }
        EXPECT_EQ(module->currentPlayer != nullptr, c.playingAtEnd);
        if (!c.playingAtEnd) {
            // The finished track stays the current one in the list.
            EXPECT_EQ(S(module->currentTrack->description), "A");
            EXPECT_FALSE(module->pauseButton->IsEnabled());
            EXPECT_EQ(S(module->pauseButton->GetLabel()), "Pause");
        }
        if (c.switchAtEnd) {
            EXPECT_EQ(S(module->shownPlaylist->name), "Other");
        }
        // Nothing held that no longer counts: the current, the preloaded and
        // those still fading out.
        size_t fading = 0;
        for (bassplayer* p : app.players)
            if (p != module->currentPlayer && p != module->preloadedPlayer && p->IsStopping()) ++fading;
        EXPECT_EQ(module->GetPlayerCount(), size_t(module->currentPlayer != nullptr) +
                                                size_t(module->preloadedPlayer != nullptr) + fading);
        TearDown();
        started.clear();
        notes.clear();
        lastStarted = nullptr;
        SetUp();
    }
}

// With Auto-DJ the next track starts when the current one has the crossfade
// time left; for a track shorter than two crossfades (a sweeper between two
// songs) that is half its length. Times are of the audio pulled since A
// started.
TEST_F(Sequencing, AutoDJStartsTheNextAtTheCrossfadeOrAtTheEndOfAShortTrack)
{
    struct Case
    {
        double seconds;  // A's length
        int fade;
        int startMs;     // when B starts
    } cases[] = {
        {3.0, 1000, 2000},
        {2.0, 3000, 1000},
        {1.0, 1000, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s with a crossfade of " + std::to_string(c.fade) + " ms");
        const std::string tag = std::to_string(int(c.seconds * 1000)) + "_" + std::to_string(c.fade);
        AddPlaylist("List", {{"A", Level("sa" + tag, 0.1f, 0.1f, c.seconds)},
                             {"B", Level("sb" + tag, 0.2f, 0.2f, 4.0)}});
        MakeModule(true, c.fade);
        Next();
        int startedAt = -1;
        for (int ms = 0; ms < c.startMs + 1000 && startedAt < 0; ms += 10) {
            Run(10);
            if (started.size() > 1) startedAt = ms + 10;
        }
        EXPECT_EQ(started, (std::vector<std::string>{"A", "B"}));
        // The tick comes every 60 ms; the end is seen within a few blocks.
        EXPECT_GE(startedAt, c.startMs - 100);
        EXPECT_LE(startedAt, c.startMs + 200);
        StartAfresh();
        app.DeleteAllPlaylists();
        started.clear();
        lastStarted = nullptr;
    }
}

// A track too short for the crossfade under Auto-DJ is faded in and out over
// half its length, so it is heard at its level in between, and the song
// after it is not faded in from silence over the whole crossfade: heard on
// the pulled output, the short track on the right, the song on the left.
TEST_F(Sequencing, AShortTrackUnderAutoDJIsHeardAtItsLevel)
{
    constexpr float kShort = 0.4f, kSong = 0.3f;
    struct Case
    {
        double seconds;  // the short track's length
        int fade;
    } cases[] = {{3.0, 5000}, {1.5, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s with a crossfade of " + std::to_string(c.fade) + " ms");
        const std::string tag = std::to_string(int(c.seconds * 1000)) + "_" + std::to_string(c.fade);
        AddPlaylist("List", {{"Short", Level("short" + tag, 0.0f, kShort, c.seconds)},
                             {"Song", Level("song" + tag, kSong, 0.0f, 4.0)}});
        MakeModule(true, c.fade);
        Next();
        const std::vector<std::pair<float, float>> levels = Run(int(c.seconds * 1000) + 700);
        EXPECT_EQ(started, (std::vector<std::string>{"Short", "Song"}));
        size_t peak = 0;
        for (size_t i = 0; i < levels.size(); ++i)
            if (levels[i].second > levels[peak].second) peak = i;
        EXPECT_GE(levels[peak].second, kShort * 0.9f) << "the short track never reaches its level";
        size_t over = peak;
        while (over < levels.size() && levels[over].second > kShort * 0.01f) ++over;
        ASSERT_LT(over + 30, levels.size()) << "the short track does not end";
        EXPECT_GE(levels[over + 30].first, kSong * 0.9f)
            << "the song is still fading in 300 ms after the short track ended";
        StartAfresh();
        app.DeleteAllPlaylists();
        started.clear();
        lastStarted = nullptr;
        pulls.clear();
    }
}

// Over a crossfade the old track's level falls linearly from full to nothing
// while the new one's rises, both starting in the same or adjacent blocks.
TEST_F(Sequencing, CrossfadeGainRampsPulledInRealTime)
{
    constexpr int kFade = 400;
    constexpr float kLevel = 0.5f;
    // The old track only on the left, the new one only on the right.
    AddPlaylist("List", {{"Old", Level("left", kLevel, 0.0f, 3.0)}, {"New", Level("right", 0.0f, kLevel, 3.0)}});
    MakeModule(false, kFade);
    Next();
    Run(kFade + 200);  // the old track's own fade-in is over
    const size_t first = pulls.size();
    const auto pressed = Clock::now();
    Next();
    const auto answered = Clock::now();
    const auto levels = Run(kFade + 200);
    ASSERT_EQ(pulls.size(), first + levels.size());

    size_t oldFalls = levels.size(), newRises = levels.size();
    for (size_t i = 0; i < levels.size(); ++i) {
        if (oldFalls == levels.size() && levels[i].first < kLevel * 0.98f) oldFalls = i;
        if (newRises == levels.size() && levels[i].second > kLevel * 0.02f) newRises = i;
    }
    ASSERT_LT(oldFalls, levels.size());
    ASSERT_LT(newRises, levels.size());
    EXPECT_LE(std::max(oldFalls, newRises) - std::min(oldFalls, newRises), 1u);

    // The fade runs by the clock from the press, however late the blocks
    // come: each block is judged by when it was pulled. Its gain was taken
    // during its pull and ramps in from the one taken during the pull
    // before, so a straight fade of the old track from full to nothing
    // passes through it somewhere between the two.
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto straight = [&](Clock::time_point at, Clock::time_point start) {
        return std::clamp(1.0 - ms(at - start) / kFade, 0.0, 1.0);
    };
    // Linear and complementary: the two gains add up to one throughout, and
    // the old one halves halfway through the fade.
    size_t half = levels.size();
    for (size_t i = 0; i < levels.size(); ++i) {
        const Pulled& pull = pulls[first + i];
        const Pulled& before = pulls[first + i - 1];
        const float oldGain = levels[i].first / kLevel, newGain = levels[i].second / kLevel;
        const double highest = straight(before.from, answered), lowest = straight(pull.to, pressed);
        EXPECT_GE(oldGain, lowest - 0.02) << "block " << i << ", pulled " << ms(pull.to - pressed) << " ms in";
        EXPECT_LE(oldGain, highest + 0.02) << "block " << i << ", pulled " << ms(before.from - answered) << " ms in";
        EXPECT_GE(newGain, 1.0 - highest - 0.02) << "block " << i;
        EXPECT_LE(newGain, 1.0 - lowest + 0.02) << "block " << i;
        // the two gains are taken one after the other in a pull
        const double apart = (ms(pull.to - pull.from) + ms(before.to - before.from)) / kFade;
        EXPECT_NEAR(oldGain + newGain, 1.0f, 0.1 + apart) << "block " << i;
        if (i > 0) {
            EXPECT_LE(oldGain, levels[i - 1].first / kLevel + 0.02f) << "block " << i;
        }
        if (half == levels.size() && oldGain <= 0.5f) half = i;
    }
    ASSERT_LT(half, levels.size());
    ASSERT_GT(half, 0u);
    EXPECT_GE(ms(pulls[first + half].to - pressed), kFade * 0.48) << "halved too early";
    EXPECT_LE(ms(pulls[first + half - 2].from - answered), kFade * 0.52) << "halved too late";
    EXPECT_NEAR(levels.back().first, 0.0f, 1e-4f);
    EXPECT_NEAR(levels.back().second, kLevel, 0.01f);
    EXPECT_EQ(notes, std::vector<std::string>{"Old:stop"});
}

// Pause keeps the position and starts nothing, whatever Auto-DJ says; next
// while paused stops the paused player at once; continue resumes it.
TEST_F(Sequencing, PauseContinueAndNextWhilePaused)
{
    AddPlaylist("List", {{"A", Level("pa", 0.1f, 0.1f, 3.0)}, {"B", Level("pb", 0.2f, 0.2f, 3.0)}});
    MakeModule(true, 500);
    Next();
    Run(300);
    RemoteCommand pause;
    pause.command = "pauseplay";
    pause.flag = false;
    pause.intValue = 0;
    pause.floatValue = 1.0f;
    module->OnRemoteCommand(pause);
    EXPECT_EQ(S(module->pauseButton->GetLabel()), "Pausing ...");
    EXPECT_FALSE(module->pauseButton->IsEnabled());
    Run(700);
    EXPECT_EQ(notes, std::vector<std::string>{"A:pause"});
    EXPECT_EQ(S(module->pauseButton->GetLabel()), "Continue current");
    EXPECT_TRUE(module->pauseButton->IsEnabled());
    const double at = module->currentPlayer->GetPositionSeconds();
    EXPECT_GT(at, 0.2);
    Run(600);  // Auto-DJ starts nothing from a paused track
    EXPECT_EQ(started, std::vector<std::string>{"A"});

    module->OnRemoteCommand(pause);  // continue with the crossfade time
    EXPECT_EQ(S(module->pauseButton->GetLabel()), "Pause");
    EXPECT_TRUE(module->currentPlayer->IsPlaying());
    EXPECT_NEAR(module->currentPlayer->GetPositionSeconds(), at, 0.05);

    module->OnRemoteCommand(pause);
    Run(700);
    ASSERT_FALSE(module->currentPlayer->IsPlaying());
    Next();  // the paused one stops at once
    EXPECT_EQ(notes, (std::vector<std::string>{"A:pause", "A:pause", "A:stop"}));
    EXPECT_EQ(started, (std::vector<std::string>{"A", "B"}));
}

// Stop-all pauses a list player's current track; a track that reaches its
// crossfade point or its end while being paused starts no next one, and a
// paused one is never started.
TEST_F(Sequencing, StopAllDuringTheLastSecondsStartsNothing)
{
    AddPlaylist("List", {{"A", Level("sa", 0.1f, 0.1f, 1.0)}, {"B", Level("sb", 0.2f, 0.2f, 1.0)}});
    MakeModule(true, 300);
    Next();
    Run(550);
    app.StopAll(false, 600);  // the pause fade outlasts the track
    Run(800);
    EXPECT_EQ(started, std::vector<std::string>{"A"});
    app.StopAll(false, 0);
    Run(200);
    EXPECT_EQ(started, std::vector<std::string>{"A"});
    EXPECT_TRUE(app.playingPlayers.empty());
}

// CD mode: no crossfade on next, and with Auto-DJ the timer never cuts a
// track short: each plays to its end, where the next one starts.
TEST_F(Sequencing, CdTracksPlayToTheirEnd)
{
    vlt::setCdDriveImages({WriteDisc("disc", {30, 30, 30})});  // 0.4 s each
    AddPlaylist("Files", {{"F", Level("cdf", 0.1f, 0.1f, 1.0)}});
    app.AddCDDrivePlaylists();
    ASSERT_EQ(app.playlists.size(), 2u);
    MakeModule(true, 4000);
    module->SelectPlaylist(1);
    EXPECT_EQ(module->cdMode, 1);
    EXPECT_FALSE(module->autoGainCheck->IsEnabled());
    ASSERT_EQ(module->shownPlaylist->tracks.size(), 3u);
    EXPECT_EQ(module->preloadedTrack, module->shownPlaylist->tracks[0]);
    EXPECT_EQ(module->preloadedPlayer, nullptr);  // nothing is loaded ahead

    // Pulled until the third track has played a while: a loaded machine
    // may read the disc late, which only makes the tracks take more blocks.
    Next();
    struct Block
    {
        float level;
        size_t track;  // of those started, counted from 1
    };
    std::vector<Block> blocks;
    size_t mostPlaying = 0;
    for (size_t after = 0; after < 10 && blocks.size() < size_t(kHangMs / 10);) {
        blocks.push_back({Run(10)[0].first, started.size()});
        mostPlaying = std::max(mostPlaying, app.playingPlayers.size());
        if (started.size() >= 3) ++after;
    }
    const std::vector<vltAudioTrack*>& tracks = module->shownPlaylist->tracks;
    ASSERT_GE(started.size(), 3u);
    EXPECT_EQ(started[1], S(tracks[1]->description));
    EXPECT_EQ(started[2], S(tracks[2]->description));
    // The track changes came at the ends and at once: each track reported
    // its end before the next one started, never two played at once, and
    // each next one reached its full level; a fade-in would keep a whole
    // 0.4 s track below it.
    const std::vector<std::string> ends = {started[0] + ":end", started[0] + ":stop", started[1] + ":end",
                                           started[1] + ":stop"};
    std::string said;
    for (const std::string& note : notes) said += " " + note;
    ASSERT_GE(notes.size(), ends.size()) << said;
    EXPECT_EQ(std::vector<std::string>(notes.begin(), notes.begin() + ends.size()), ends) << said;
    EXPECT_EQ(mostPlaying, 1u);
    const float full = 1000.0f / 32768.0f;
    for (size_t track : {2u, 3u}) {
        float loudest = 0;
        for (const Block& b : blocks)
            if (b.track == track) loudest = std::max(loudest, b.level);
        EXPECT_GT(loudest, full * 0.95f) << "track " << track;
    }

    // next cuts over at once whatever the crossfade
    notes.clear();
    Next();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(":stop"), std::string::npos);
}

// The module goes while one track fades out, one fades in and one waits:
// all three are silenced and deleted with it, none reports afterwards.
TEST_F(Sequencing, DestructionMidCrossfadeDeletesEveryPlayer)
{
    AddPlaylist("List", {{"A", Level("da", 0.1f, 0.1f, 5.0)}, {"B", Level("db", 0.2f, 0.2f, 5.0)},
                         {"C", Level("dc", 0.3f, 0.3f, 5.0)}});
    MakeModule(false, 2000);
    Next();
    Run(100);
    Next();
    Run(100);
    EXPECT_EQ(module->GetPlayerCount(), 3u);
    EXPECT_EQ(app.players.size(), 3u);
    delete module;
    module = nullptr;
    EXPECT_TRUE(app.players.empty());
    EXPECT_TRUE(app.playingPlayers.empty());
    ProcessEventsFor(100);
    EXPECT_TRUE(notes.empty());
}

// A track destroyed while it is current or preloaded leaves no dangling
// identity behind in any playlist player.
TEST_F(Sequencing, DestroyedTrackIsForgotten)
{
    Playlist* list = AddPlaylist("List", {{"A", Level("fa", 0.1f, 0.1f, 2.0)}, {"B", Level("fb", 0.2f, 0.2f, 2.0)}});
    MakeModule(false, 0);
    Next();
    ASSERT_EQ(module->currentTrack, list->tracks[0]);
    ASSERT_EQ(module->preloadedTrack, list->tracks[1]);
    for (vltAudioTrack* track : list->tracks) delete track;
    list->tracks.clear();
    EXPECT_EQ(module->currentTrack, nullptr);
    EXPECT_EQ(module->preloadedTrack, nullptr);
    app.RefreshPlaylistViews(list);
    // The list shows nothing to play next: the preloaded player went with
    // its track, and next leaves A playing.
    EXPECT_EQ(module->preloadedPlayer, nullptr);
    bassplayer* playing = module->currentPlayer;
    module->PlayNext();
    EXPECT_EQ(module->currentPlayer, playing);
    EXPECT_TRUE(playing->IsPlaying());
}

// Where the player goes on: whatever path changed the shown list (a drag,
// a drop, a move, a deletion, files added, another list chosen, a press with
// nothing preloaded), and whatever played and was preloaded before, the list
// shows the right next track and the next two presses play it and the one
// after it. List holds A to E, Other O1 and O2, Empty nothing; Long lists
// (made by the rows that need one) hold T001 onwards, longer than any few
// tracks around the playing one a player might keep in mind.
TEST_F(Sequencing, NextPlaysWhatTheListShowsAfterAnEdit)
{
    parent->SetSize(900, 800);
    parent->Show();
    std::vector<std::pair<std::string, std::string>> tracks;
    for (const char* name : {"A", "B", "C", "D", "E"})
        tracks.push_back({name, Level(std::string("e") + name, 0.1f, 0.1f, 2.0)});
    const std::vector<std::pair<std::string, std::string>> others = {{"O1", Level("eO1", 0.3f, 0.3f, 2.0)},
                                                                      {"O2", Level("eO2", 0.4f, 0.4f, 2.0)}};
    wxArrayString added;
    added.Add(wxString::FromUTF8(Level("X", 0.6f, 0.6f, 2.0)));
    added.Add(wxString::FromUTF8(Level("Y", 0.7f, 0.7f, 2.0)));
    wxArrayString five;
    for (const char* name : {"Y1", "Y2", "Y3", "Y4", "Y5"}) five.Add(wxString::FromUTF8(Level(name, 0.5f, 0.5f, 2.0)));
    const std::string numbered = Level("eT", 0.2f, 0.2f, 2.0);
    auto longList = [&](const char* name, int count) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 1; i <= count; ++i) {
            char title[16];
            std::snprintf(title, sizeof title, "T%03d", i);
            entries.push_back({title, numbered});
        }
        AddPlaylist(name, entries);
    };
    auto rows = [](long from, long to) {
        std::vector<long> all;
        for (long r = from; r < to; ++r) all.push_back(r);
        return all;
    };
    // Files that are away while the list is chosen and back for the press.
    const std::string late1 = Level("eL1", 0.5f, 0.5f, 2.0), late2 = Level("eL2", 0.5f, 0.5f, 2.0);
    auto away = [](const std::string& path, bool gone) {
        const std::string moved = path + ".away";
        ASSERT_EQ(std::rename(gone ? path.c_str() : moved.c_str(), gone ? moved.c_str() : path.c_str()), 0) << path;
    };
    Playlist* other = nullptr;
    // A second list player, as the frame makes one, showing a list.
    VeltamoModulePlaylistPlayer* second = nullptr;
    auto makeSecond = [&](const char* shown) {
        second = new VeltamoModulePlaylistPlayer(parent, 0);
        ASSERT_TRUE(second->LoadModuleData());
        second->SelectPlaylistByName(shown);
        parent->Layout();
    };
    auto select = [](VeltamoModulePlaylistPlayer* player, const std::vector<long>& rows) {
        playlistCtrl* list = player->listCtrl;
        for (long r = 0; r < list->GetItemCount(); ++r) list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
        for (long r : rows) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    };
    // Drags rows of a player's list and drops them on the drop row shown
    // over row `over` of the module's list (or of the player given; -1: its
    // end row), as the lists' drag source and drop target do it.
    auto drag = [&](VeltamoModulePlaylistPlayer* from, const std::vector<long>& rows, long over,
                    VeltamoModulePlaylistPlayer* to = nullptr) {
        playlistCtrl* source = from->listCtrl;
        playlistCtrl* into = (to ? to : module)->listCtrl;
        select(from, rows);
        ASSERT_TRUE(source->StartTrackDrag());
        auto* target = static_cast<vltPlaylistCtrlDropTarget*>(into->GetDropTarget());
        wxRect rect;
        ASSERT_TRUE(into->GetItemRect(over < 0 ? into->GetItemCount() - 1 : over, rect));
        target->OnDragOver(rect.x + 5, rect.y + rect.height / 2, wxDragMove);
        ASSERT_TRUE(into->GetItemRect(into->dropRow, rect));
        ASSERT_EQ(target->TakeText(rect.x + 5, rect.y + rect.height / 2, kTrackDragText, wxDragMove), wxDragMove);
        source->FinishTrackDrag(wxDragMove);
    };
    auto newList = [this] {
        Scripted().textAnswers.push_back("New");
        module->CreatePlaylist();
        ASSERT_EQ(S(module->shownPlaylist->name), "New");
    };
    auto named = [this](const char* name) {
        for (Playlist* each : app.playlists)
            if (S(each->name) == name) return each;
        return static_cast<Playlist*>(nullptr);
    };
    // The player plays that many tracks of a list it is made to show.
    auto playIn = [&](VeltamoModulePlaylistPlayer* player, const char* list, int presses) {
        player->SelectPlaylistByName(list);
        for (int i = 0; i < presses; ++i) player == module ? Next() : player->PlayNext();
    };
    auto nextOf = [](const VeltamoModulePlaylistPlayer* player) {
        return player->preloadedTrack ? S(player->preloadedTrack->description) : std::string("nothing");
    };
    struct Case
    {
        const char* edit;
        int presses;  // before the edit: 1 plays A with B next, 2 plays B with C next, 5 plays E with A next
        std::function<void()> act;
        std::vector<std::string> shownNext;  // the playlist, what it shows as next
        std::vector<std::string> then;       // what the next two presses start
        const char* endTo = nullptr;         // List's end action switches to that list
    };
    const Case cases[] = {
        {"a long list emptied and filled again", 0,
         [&] {
             longList("Long", 70);
             playIn(module, "Long", 3);
             select(module, rows(0, 70));
             module->DeleteSelectedTracks();
             module->InsertFiles(five, -1);
         },
         {"Long", "Y1"}, {"Y1", "Y2"}},
        {"a block deleted around the playing track in a list longer than 64", 0,
         [&] {
             longList("Long", 100);
             playIn(module, "Long", 10);
             select(module, rows(4, 80));
             module->DeleteSelectedTracks();
         },
         {"Long", "T081"}, {"T081", "T082"}},
        {"a list whose end action goes to another list, emptied and filled again", 2,
         [&] {
             select(module, rows(0, 5));
             module->DeleteSelectedTracks();
             module->InsertFiles(five, -1);
         },
         {"List", "Y1"}, {"Y1", "Y2"}, "Other"},
        {"two players on one long list: the second deletes a block around both playing tracks", 0,
         [&] {
             longList("Long", 100);
             playIn(module, "Long", 10);
             makeSecond("Long");
             second->PreloadTrack(19);
             second->PlayNext();
             ASSERT_EQ(S(second->currentTrack->description), "T020");
             select(second, rows(4, 80));
             second->DeleteSelectedTracks();
             EXPECT_EQ(nextOf(second), "T081") << "the second player";
         },
         {"Long", "T081"}, {"T081", "T082"}},
        {"the last track playing, the end action to another list, the list chosen again", 5,
         [&] { module->SelectPlaylistByName("List"); }, {"List", "O1"}, {"O1", "O2"}, "Other"},
        {"files added while the last track plays, the end action to another list", 5,
         [&] { module->InsertFiles(added, -1); }, {"List", "X"}, {"X", "Y"}, "Other"},
        {"the list past the end deleted while the last track plays", 5, [&] { app.DeletePlaylist(other); },
         {"List", "A"}, {"A", "B"}, "Other"},
        {"the tracks after the playing one deleted from the end, the end action to another list", 2,
         [&] {
             for (long row : {4, 3, 2}) {
                 select(module, {row});
                 module->DeleteSelectedTracks();
             }
         },
         {"List", "O1"}, {"O1", "O2"}, "Other"},
        {"delete the next", 1, [&] { select(module, {1}); module->DeleteSelectedTracks(); }, {"List", "C"},
         {"C", "D"}},
        {"delete the playing and the next", 1, [&] { select(module, {0, 1}); module->DeleteSelectedTracks(); },
         {"List", "C"}, {"C", "D"}},
        {"delete the playing and the next after the first", 2,
         [&] { select(module, {1, 2}); module->DeleteSelectedTracks(); }, {"List", "D"}, {"D", "E"}},
        {"delete the playing, then the next", 2,
         [&] {
             select(module, {1});
             module->DeleteSelectedTracks();
             select(module, {1});
             module->DeleteSelectedTracks();
         },
         {"List", "D"}, {"D", "E"}},
        {"a second player on the list deletes the playing and the next", 2,
         [&] {
             makeSecond("List");
             select(second, {1, 2});
             second->DeleteSelectedTracks();
         },
         {"List", "D"}, {"D", "E"}},
        {"drag the next before E", 1, [&] { drag(module, {1}, 4); }, {"List", "B"}, {"B", "E"}},
        {"drag the next onto its own place", 1, [&] { drag(module, {1}, 1); }, {"List", "B"}, {"B", "C"}},
        {"drag the playing after D, then delete the next", 1,
         [&] {
             drag(module, {0}, 4);
             select(module, {0});
             module->DeleteSelectedTracks();
         },
         {"List", "E"}, {"E", "C"}},
        {"the playing and the next dragged into a list a second player shows", 2,
         [&] {
             makeSecond("Other");
             drag(module, {1, 2}, -1, second);
         },
         {"List", "D"}, {"D", "E"}},
        {"move the next to another list", 1, [&] { select(module, {1}); module->MoveSelectedTracks(other); },
         {"List", "C"}, {"C", "D"}},
        {"a new list and files added to it", 1,
         [&] {
             newList();
             module->InsertFiles(added, -1);
         },
         {"New", "X"}, {"X", "Y"}},
        {"a new list and tracks dropped into it from a second player", 1,
         [&] {
             newList();
             makeSecond("Other");
             drag(second, {0, 1}, -1);
         },
         {"New", "O1"}, {"O1", "O2"}},
        {"a new list and tracks a second player moves into it", 1,
         [&] {
             newList();
             makeSecond("Other");
             select(second, {0, 1});
             second->MoveSelectedTracks(named("New"));
         },
         {"New", "O1"}, {"O1", "O2"}},
        {"files added behind the last, playing track", 5, [&] { module->InsertFiles(added, -1); }, {"List", "X"},
         {"X", "Y"}},
        {"tracks dropped behind the last, playing track", 5,
         [&] {
             makeSecond("Other");
             drag(second, {0, 1}, -1);
         },
         {"List", "O1"}, {"O1", "O2"}},
        {"the next chosen, another list looked at and the list again", 2,
         [&] {
             select(module, {3});
             ASSERT_TRUE(module->RunListMenuCommand(module->listMenuIds.preloadTrack));
             ASSERT_EQ(S(module->preloadedTrack->description), "D");
             module->SelectPlaylistByName("Other");
             module->SelectPlaylistByName("List");
         },
         {"List", "C"}, {"C", "D"}},
        {"another list chosen", 2, [&] { module->SelectPlaylistByName("Other"); }, {"Other", "O1"}, {"O1", "O2"}},
        {"a list whose files were away when it was chosen, pressed once they are back", 1,
         [&] {
             AddPlaylist("Late", {{"L1", late1}, {"L2", late2}});
             away(late1, true);
             away(late2, true);
             module->SelectPlaylistByName("Late");
             away(late1, false);
             away(late2, false);
         },
         {"Late", "nothing"}, {"L1", "L2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        AddPlaylist("List", tracks);
        other = AddPlaylist("Other", others);
        AddPlaylist("Empty", {});
        if (c.endTo) named("List")->onEnd = app.GetPlaylistIndex(c.endTo);
        MakeModule(false, 0);
        for (int i = 0; i < c.presses; ++i) Next();
        ASSERT_EQ(started.size(), size_t(c.presses));
        c.act();
        EXPECT_EQ(S(module->shownPlaylist->name), c.shownNext[0]);
        EXPECT_EQ(nextOf(module), c.shownNext[1]);
        const size_t before = started.size();
        Next();
        Next();
        EXPECT_EQ(std::vector<std::string>(started.begin() + long(before), started.end()), c.then);
        delete second;
        second = nullptr;
        StartAfresh();
        app.DeleteAllPlaylists();
        started.clear();
        lastStarted = nullptr;
        Scripted().Reset();
    }
}

// A list whose end action switches to another one stays shown while its
// last track plays, with the other list's first track waiting as next (its
// end row green); the switch comes when that track ends, or when Auto-DJ
// crosses over to the next one.
TEST_F(Sequencing, TheEndActionSwitchesWhenTheLastTrackEnds)
{
    parent->SetSize(900, 800);
    parent->Show();
    struct Case
    {
        const char* name;
        bool autoDJ;
        int fade;
        std::vector<std::string> starts;
    } cases[] = {
        {"by hand: the end shows the other list", false, 0, {"A", "B"}},
        {"Auto-DJ without crossfade: the end starts the other list", true, 0, {"A", "B", "O1"}},
        {"Auto-DJ crossing over", true, 200, {"A", "B", "O1"}},
    };
    const std::string a = Level("wa", 0.1f, 0.1f, 0.5), b = Level("wb", 0.2f, 0.2f, 0.5);
    const std::string o1 = Level("wo1", 0.3f, 0.3f, 3.0), o2 = Level("wo2", 0.4f, 0.4f, 3.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddPlaylist("List", {{"A", a}, {"B", b}}, 1);
        AddPlaylist("Other", {{"O1", o1}, {"O2", o2}});
        MakeModule(c.autoDJ, c.fade);
        Next();
        Next();
        ASSERT_EQ(started, (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(S(module->shownPlaylist->name), "List") << "switched while its last track plays";
        ASSERT_NE(module->preloadedTrack, nullptr);
        EXPECT_EQ(S(module->preloadedTrack->description), "O1");
        playlistCtrl* list = module->listCtrl;
        if (S(module->shownPlaylist->name) == "List") {
            EXPECT_EQ(list->OnGetItemAttr(list->GetItemCount() - 1)->GetTextColour(), wxColour(0, 255, 0))
                << "the end row does not show that the next track lies past it";
        }
        Run(900);
        EXPECT_EQ(started, c.starts);
        EXPECT_EQ(S(module->shownPlaylist->name), "Other");
        ASSERT_NE(module->preloadedTrack, nullptr);
        EXPECT_EQ(S(module->preloadedTrack->description), c.autoDJ ? "O2" : "O1");
        EXPECT_EQ(S(module->playlistChoice->GetStringSelection()), "Other");
        StartAfresh();
        app.DeleteAllPlaylists();
        started.clear();
        lastStarted = nullptr;
    }
}

// A track whose start the audio layer refuses is said in the information
// bar and skipped as a missing file is: Auto-DJ goes on with the track after
// it. When no track can start at all, the module ends idle.
TEST_F(Sequencing, RefusedStartIsReportedAndSkipped)
{
    auto* main = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = main;
    main->Show();
    AddPlaylist("List", {{"A", Level("ra", 0.1f, 0.1f, 1.5)}, {"B", Level("rb", 0.2f, 0.2f, 1.5)},
                         {"C", Level("rc", 0.3f, 0.3f, 1.5)}});
    MakeModule(true, 500);
    Next();
    ASSERT_NE(module->preloadedPlayer, nullptr);
    ASSERT_EQ(S(module->preloadedTrack->description), "B");
    // B's stream already belongs to another mix: the layer refuses it.
    outputVirtual other("Other");
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(other.mixerStream, module->preloadedPlayer->GetStream(), 0));
    Scripted().Reset();

    const std::vector<std::pair<float, float>> levels = Run(1800);
    EXPECT_EQ(started, (std::vector<std::string>{"A", "C"}));
    ASSERT_NE(module->currentPlayer, nullptr);
    EXPECT_TRUE(module->currentPlayer->IsPlaying());
    EXPECT_NEAR(levels.back().first, 0.3f, 0.01f);
    EXPECT_EQ(S(module->preloadedTrack->description), "A");
    EXPECT_TRUE(main->infoBar->IsShown());
    // The line in the bar is what the operator is told; no box stops the show
    // besides it, not even one of the log.
    for (const RecordedInteraction& call : Scripted().calls)
        ADD_FAILURE() << "also shown: " << call.kind << ": "
                      << S(call.messages.empty() ? call.message : call.messages[0]);

    // The module's mix is gone: no track starts, and the search ends.
    main->infoBar->Dismiss();
    ProcessEventsFor(300);
    ASSERT_FALSE(main->infoBar->IsShown());
    ASSERT_TRUE(BASS_StreamFree(module->output->mixerStream));
    Next();
    EXPECT_EQ(module->currentPlayer, nullptr);
    EXPECT_FALSE(module->pauseButton->IsEnabled());
    ProcessEventsFor(300);
    EXPECT_TRUE(main->infoBar->IsShown());
    EXPECT_LE(module->GetPlayerCount(), 2u) << "the refused players are let go";

    app.mainFrame = nullptr;
    main->Destroy();
}

// When the module's own output refuses the start (its mix freed, or not
// there at all, as an output that was closed leaves it), no track is to
// blame: the search ends at once instead of loading every track of the list
// in turn, the preloaded track stays for the next press, and the operator
// reads one short line.
TEST_F(Sequencing, AStartTheOutputRefusesEndsAtOnce)
{
    auto* main = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = main;
    main->Show();
    const std::string file = Level("many", 0.1f, 0.1f, 1.0);
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 300; ++i) entries.emplace_back("Track " + std::to_string(i + 1), file);
    AddPlaylist("Long", entries);

    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "mix handle cleared" : "mix freed");
        MakeModule(true, 500);
        ASSERT_NE(module->preloadedPlayer, nullptr);
        const vltAudioTrack* first = module->preloadedTrack;
        main->ShowInfoMessage(wxEmptyString);
        ASSERT_TRUE(BASS_StreamFree(module->output->mixerStream));
        if (cleared) module->output->mixerStream = 0;

        {
            FilesLoaded loaded;
            Next();
            EXPECT_EQ(loaded.count, 0) << "one press held the window's thread loading tracks";
        }
        EXPECT_EQ(module->currentPlayer, nullptr);
        EXPECT_FALSE(module->pauseButton->IsEnabled());
        EXPECT_EQ(module->preloadedTrack, first) << "the track is not skipped for the output's fault";
        EXPECT_NE(module->preloadedPlayer, nullptr);
        const wxString shown = main->shownInfoMessage;
        EXPECT_TRUE(shown.Contains("output")) << S(shown);
        EXPECT_FALSE(shown.Contains("\n")) << S(shown);
        EXPECT_LT(shown.length(), 120u) << S(shown);
        EXPECT_FALSE(shown.Contains("Track 2")) << S(shown);

        delete module;
        module = nullptr;
    }
    app.mainFrame = nullptr;
    main->Destroy();
}

// Tracks refused one after the other in one press: the information bar
// names the first three and counts the others.
TEST_F(Sequencing, ManyRefusedTracksAreNamedShortly)
{
    auto* main = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = main;
    main->Show();
    const std::string file = Level("each", 0.1f, 0.1f, 1.0);
    AddPlaylist("List", {{"A", file}, {"B", file}, {"C", file}, {"D", file}, {"E", file}, {"F", file}});
    MakeModule(false, 0);
    ASSERT_NE(module->preloadedPlayer, nullptr);
    // Every stream the module loads already belongs to another mix, so the
    // audio layer refuses each start.
    outputVirtual other("Other");
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(other.mixerStream, module->preloadedPlayer->GetStream(), 0));
    module->Bind(vltEVT_PLAYER, [&other](wxCommandEvent& e) {
        if (e.GetString() == "file_load_completed" && bassplayer::IsListed(e.GetEventObject()))
            BASS_Mixer_StreamAddChannel(other.mixerStream,
                                        static_cast<bassplayer*>(e.GetEventObject())->GetStream(), 0);
        e.Skip();
    });
    main->ShowInfoMessage(wxEmptyString);
    Next();
    EXPECT_EQ(module->currentPlayer, nullptr);
    const wxString shown = main->shownInfoMessage;
    EXPECT_FALSE(shown.Contains("\n")) << S(shown);
    for (const char* named : {"\"A\"", "\"B\"", "\"C\""}) EXPECT_TRUE(shown.Contains(named)) << S(shown);
    for (const char* left : {"\"D\"", "\"E\"", "\"F\""}) EXPECT_FALSE(shown.Contains(left)) << S(shown);
    EXPECT_TRUE(shown.Contains("3")) << S(shown);

    delete module;
    module = nullptr;
    app.mainFrame = nullptr;
    main->Destroy();
}

// A mix that refuses every start, its output open: one press gives up after
// a few tracks instead of loading the whole list on the window's thread.
TEST_F(Sequencing, APressGivesUpAfterAFewRefusedStarts)
{
    auto* main = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = main;
    main->Show();
    const std::string file = Level("refused", 0.1f, 0.1f, 1.0);
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 60; ++i) entries.emplace_back("Track " + std::to_string(i + 1), file);
    AddPlaylist("Long", entries);
    MakeModule(false, 0);
    ASSERT_NE(module->preloadedPlayer, nullptr);
    outputVirtual other("Other");
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(other.mixerStream, module->preloadedPlayer->GetStream(), 0));
    int loads = 0;
    module->Bind(vltEVT_PLAYER, [&other, &loads](wxCommandEvent& e) {
        if (e.GetString() == "file_load_completed" && bassplayer::IsListed(e.GetEventObject())) {
            ++loads;
            BASS_Mixer_StreamAddChannel(other.mixerStream,
                                        static_cast<bassplayer*>(e.GetEventObject())->GetStream(), 0);
        }
        e.Skip();
    });
    main->ShowInfoMessage(wxEmptyString);
    Next();
    EXPECT_EQ(module->currentPlayer, nullptr);
    EXPECT_LE(loads, 10) << "the press went through the list";
    EXPECT_GE(loads, 3);
    ASSERT_NE(module->preloadedTrack, nullptr);
    EXPECT_NE(S(module->preloadedTrack->description), "Track 1") << "the search went round the list";
    EXPECT_FALSE(main->shownInfoMessage.Contains("\n"));

    delete module;
    module = nullptr;
    app.mainFrame = nullptr;
    main->Destroy();
}

// The playing track's title is shown as it is, a sign the toolkit reads as a
// mnemonic included: a title of its own, or the file's name.
TEST_F(Sequencing, ThePlayingTitleIsShownAsItIs)
{
    struct Case
    {
        const char* what;
        std::string description;
        std::string file;
        wxString shown;
    };
    const Case cases[] = {
        {"a title", "Grüße & Sonderzeichen", "plain", wxString::FromUTF8("Grüße & Sonderzeichen")},
        {"a file name", "", "Rock & Roll", "Rock & Roll"},
    };
    // Spaces and line breaks are the wrapping's; the rest must match.
    const auto squeezed = [](wxString text) {
        text.Replace(" ", "");
        text.Replace("\n", "");
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddPlaylist(c.what, {{c.description, Level(c.file, 0.1f, 0.1f, 1.0)}});
        MakeModule(false, 0);
        module->SelectPlaylistByName(wxString::FromUTF8(c.what));
        Next();
        ASSERT_NE(module->currentPlayer, nullptr);
        EXPECT_EQ(S(squeezed(module->infoLabel->GetLabelText())), S(squeezed(c.shown)));
        delete module;
        module = nullptr;
    }
}

}  // namespace

// The playlist player's sequencing on real players and its own virtual
// output, routed to an open output that the test pulls in real time 10 ms at
// a time: the order of tracks and notifications in manual, Auto-DJ and CD
// mode over several crossfades, end actions, skipped files, pause and
// continue, the gain ramps of a crossfade, stop-all during a fade and
// refused starts. Where the player goes on after an edit is in
// playlist_going_on_test.cpp.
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

// The playlist player whose output stops reaching a device, on real players
// pulled in real time: a press into such an output, and a track that plays
// when the output goes. Either way the operator reads one line in the
// information bar, no box, and the module stands idle, never frozen, until
// the output is back and a track plays again.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/infobar.h>
#include <wx/stattext.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "PulledOutput.h"
#include "ScriptedInteraction.h"
#include "app/VeltamoFrameMain.h"
#include "sequencing_fixture.h"

namespace {

using namespace sequencingtest;

const char* const kNotOpen = "Could not start playing: the output of List player is not open.";

// The module's output reaches no open device, three ways an operator meets:
// its card missing when the show starts, its "Main out" unticked in the
// mixer (here while a track plays), its only output deleted. Nothing would
// pull a track started there, so it would show as playing with its time
// frozen. A press says so in one line of the information bar, no box, at
// once; the module is idle and keeps the track for later; once the output
// is back (the card plugged in, the route ticked again) the next press
// plays and its time moves.
TEST_F(Sequencing, AnOutputThatReachesNoDeviceIsSaidAndPlaysWhenBack)
{
    // When the output goes: before the module is made and routed, after
    // it, or while a track plays.
    enum When { AtStart, Idle, Playing };
    struct Way
    {
        const char* what;
        When when;
        std::function<void()> takeAway;
        std::function<void()> bringBack;
        std::vector<std::string> started;
    };
    const auto dummyAt = [](const wxString& caption) {
        AudioChannelConfig config;
        config.driver = config.uuid = "dummy";
        config.caption = caption;
        config.samplerate = outputVirtual::kRate;
        return config;
    };
    const Way ways[] = {
        {"its card missing at the start", AtStart,
         [this] {
             // The only output, configured for a card that is not there, as
             // the start-up lists it: no dummy output stands in for it.
             DeleteDevices();
             AudioChannelConfig config;
             config.driver = "system";
             config.uuid = "hw:CARD=Gone,DEV=0";
             auto* gone = new vltAudioOutput("Main out");
             gone->SetEvtHandlerEnabled(false);
             app.outputs.push_back(gone);
             EXPECT_FALSE(gone->Init(config, true));
         },
         [this, &dummyAt] {
             // The card is back: the watchdog opens the output again.
             vltAudioOutput* back = app.outputs.front();
             ASSERT_TRUE(back->Init(dummyAt("Main out"), true));
             device = back;
         },
         {"A"}},
        {"its route unticked in the mixer", Playing,
         [this] { module->output->DisconnectOutput(device); },
         [this] { ASSERT_TRUE(module->output->ConnectOutput(0)); }, {"A", "B"}},
        {"its only output deleted", Idle,
         [this] { DeleteTheOutput(); },
         [this] { ASSERT_TRUE(module->output->ConnectOutput(0)); }, {"A"}},
    };

    auto* main = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = main;
    main->Show();
    AddPlaylist("List", {{"A", Level("oa", 0.1f, 0.1f, 1.5)}, {"B", Level("ob", 0.2f, 0.2f, 1.5)},
                         {"C", Level("oc", 0.3f, 0.3f, 1.5)}});
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        started.clear();
        lastStarted = nullptr;
        if (way.when == AtStart) way.takeAway();
        MakeModule(true, 0);
        ASSERT_NE(module->preloadedPlayer, nullptr);
        if (way.when == Playing) {
            Next();
            Run(200);
            ASSERT_NE(module->currentPlayer, nullptr);
        }
        if (way.when != AtStart) way.takeAway();
        EXPECT_FALSE(module->output->ReachesOpenOutput());
        const vltAudioTrack* kept = module->preloadedTrack;
        main->ShowInfoMessage(wxEmptyString);
        ProcessEvents();
        Scripted().Reset();

        // The press answers at once: it reads no file.
        {
            FilesLoaded loaded;
            Next();
            EXPECT_EQ(loaded.count, 0) << "one press held the window's thread loading tracks";
        }
        ProcessEventsFor(100);
        EXPECT_EQ(S(main->shownInfoMessage), "Could not start playing: the output of List player is not open.");
        EXPECT_TRUE(main->infoBar->IsShown());
        EXPECT_EQ(Scripted().Count("LogMessage") + Scripted().Count("LogMessages") + Scripted().Count("MessageBox"),
                  0u)
            << "a box over the information bar";
        EXPECT_EQ(module->currentPlayer, nullptr) << "a frozen track shown as playing";
        EXPECT_FALSE(module->pauseButton->IsEnabled());
        EXPECT_EQ(module->preloadedTrack, kept) << "the track is not skipped for the output's fault";
        EXPECT_TRUE(app.playingPlayers.empty()) << "a track stands still in the output";
        if (way.when == Playing) {
            EXPECT_EQ(S(module->remainingLabel->GetLabel()), "- 00:00") << "a frozen time";
            EXPECT_EQ(S(module->infoLabel->GetLabel()), "No track\nloaded") << "the stopped title";
        }

        way.bringBack();
        EXPECT_TRUE(module->output->ReachesOpenOutput());
        ExpectAPressPlaysAgain(*main);
        EXPECT_EQ(started, way.started);
        StartAfresh();
    }
    app.mainFrame = nullptr;
    main->Destroy();
}

// A track plays when the module's output stops reaching a device: its only
// route unticked in the mixer, its only output deleted, its card pulled;
// played by hand, with Auto-DJ, and in the middle of a crossfade. Nothing
// pulls the tracks any more: their time would stand still with Pause
// enabled, and Auto-DJ would wait for an end that never comes. At once,
// without waiting for the module's tick, the line of a refused press is
// shown, no box, nothing plays (the track fading out neither) and the module
// shows no track, the next one kept preloaded; nothing starts by itself
// meanwhile. Once the output is back a press plays, the line goes, and
// Auto-DJ goes on by itself again.
TEST_F(Sequencing, AnOutputLostWhileATrackPlaysStopsItAndSaysSo)
{
    const std::vector<OutputWay> ways =
        WaysTheOutputGoes([this] { return module->output; }, device, [this] { DeleteTheOutput(); });
    struct Mode
    {
        const char* what;
        bool autoDJ;
        int fade;
        // the output goes while B fades in over A
        bool crossfading;
        std::vector<std::string> startedBefore;  // when the output goes
        std::vector<std::string> startedAfter;   // once it is back, a press and a while
    };
    const Mode modes[] = {
        {"by hand", false, 0, false, {"A"}, {"A", "B"}},
        {"Auto-DJ", true, 0, false, {"A"}, {"A", "B", "C"}},
        {"mid-crossfade", false, 1000, true, {"A", "B"}, {"A", "B", "C"}},
    };

    auto* main = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = main;
    main->Show();
    // Long enough for the remaining time shown to be more than nothing.
    AddPlaylist("List", {{"A", Level("la", 0.1f, 0.1f, 2.3)}, {"B", Level("lb", 0.2f, 0.2f, 2.3)},
                         {"C", Level("lc", 0.3f, 0.3f, 2.3)}});
    for (const OutputWay& way : ways) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(way.what) + ", " + mode.what);
            started.clear();
            lastStarted = nullptr;
            MakeModule(mode.autoDJ, mode.fade);
            Next();
            Run(200);
            if (mode.crossfading) {
                Next();
                Run(100);
            }
            ASSERT_NE(module->currentPlayer, nullptr);
            ASSERT_TRUE(module->timer.IsRunning());
            ASSERT_NE(S(module->remainingLabel->GetLabel()), "- 00:00");
            ASSERT_EQ(app.playingPlayers.size(), mode.crossfading ? 2u : 1u);
            main->ShowInfoMessage(wxEmptyString);
            ProcessEvents();
            Scripted().Reset();

            way.takeAway();
            ProcessEvents();
            EXPECT_EQ(S(main->shownInfoMessage), kNotOpen);
            EXPECT_TRUE(main->infoBar->IsShown());
            EXPECT_EQ(Scripted().Count("LogMessage") + Scripted().Count("LogMessages") +
                          Scripted().Count("MessageBox"),
                      0u)
                << "a box over the information bar";
            EXPECT_EQ(module->currentPlayer, nullptr) << "a frozen track shown as playing";
            EXPECT_FALSE(module->pauseButton->IsEnabled());
            EXPECT_EQ(S(module->remainingLabel->GetLabel()), "- 00:00") << "a frozen time";
            EXPECT_EQ(S(module->infoLabel->GetLabel()), "No track\nloaded");
            EXPECT_TRUE(app.playingPlayers.empty()) << "a track stands still in the output";
            ASSERT_NE(module->preloadedTrack, nullptr);
            EXPECT_EQ(S(module->preloadedTrack->description), mode.crossfading ? "C" : "B");
            EXPECT_FALSE(module->timer.IsRunning());
            ProcessEventsFor(200);
            EXPECT_EQ(started, mode.startedBefore) << "a track started by itself";
            EXPECT_EQ(S(main->shownInfoMessage), kNotOpen);

            way.bringBack();
            ExpectAPressPlaysAgain(*main);
            if (mode.autoDJ) Run(2300);
            EXPECT_EQ(started, mode.startedAfter) << "Auto-DJ does not go on";
            StartAfresh();
        }
    }
    app.mainFrame = nullptr;
    main->Destroy();
}

// Only the module's own line goes when a track starts: a notice of anything
// else shown after it (an import's problems, another player's output) stays
// for the operator to read.
TEST_F(Sequencing, AStartLeavesEveryOtherNotice)
{
    auto* main = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = main;
    main->Show();
    AddPlaylist("List", {{"A", Level("na", 0.1f, 0.1f, 1.0)}, {"B", Level("nb", 0.2f, 0.2f, 1.0)}});
    MakeModule(false, 0);
    const std::string notices[] = {"\"x.mp3\": file not found",
                                   "Could not start playing: the output of Other list player is not open."};
    for (const std::string& notice : notices) {
        SCOPED_TRACE(notice);
        module->output->DisconnectOutput(device);
        Next();
        ASSERT_EQ(S(main->shownInfoMessage), kNotOpen);
        main->ShowInfoMessage(wxString::FromUTF8(notice));
        ASSERT_TRUE(module->output->ConnectOutput(0));
        Next();
        ASSERT_NE(module->currentPlayer, nullptr);
        ProcessEvents();
        EXPECT_EQ(S(main->shownInfoMessage), notice);
        EXPECT_TRUE(main->infoBar->IsShown());
    }
    app.mainFrame = nullptr;
    main->Destroy();
}

} // namespace

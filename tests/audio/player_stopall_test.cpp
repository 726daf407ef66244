// Stop-all over real players: buttons, protected buttons and playlist
// players in every transport state end as the stop-all rules give.
#include <gtest/gtest.h>

#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "player_support.h"

using namespace playertest;

namespace {

// Each test gets its own virtual output, and the audio system is set up once for the suite; the
// window that owns the buttons is made inside the test itself.
class StopAll : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }
    Output out;
};

// The state a player is put in before the stop-all. FadingOut is a play followed by a 2000 ms stop
// fade, so the player still counts as playing when StopAll runs.
enum State { Idle, Playing, Paused, FadingOut };

TEST_F(StopAll, EndsEveryPlayerInItsState)
{
    VeltamoWXApp& app = wxGetApp();
    const std::string file = Tone("stopall", 0.5f, 10.0);
    // The list player is registered with the application as a module. The current and previous
    // players are given it as their owner, and currentPlayer marks which one of the two is
    // current.
    VeltamoModulePlaylistPlayer* listPlayer = new VeltamoModulePlaylistPlayer;
    listPlayer->type = "pplayer";
    app.RegisterModule(listPlayer);
    Owner* buttons = new Owner;

    struct Case
    {
        const char* name;
        bool force;
        State jingle, protectedJingle, current, previous;  // previous: the list's crossfaded-from player
        bool jingleAfter, protectedAfter, currentAfter, previousAfter;  // playing afterwards
    };
    const Case cases[] = {
        {"forced", true, Playing, Playing, Playing, Idle, false, false, false, false},
        {"forced over a protected button", true, Idle, Playing, Paused, Idle, false, false, false, false},
        {"a protected button keeps playing", false, Playing, Playing, Idle, Idle, false, true, false, false},
        {"during a crossfade the list player pauses once", false, Playing, Idle, Playing, Playing, false, false, false,
         true},
        {"a paused list player is not started again", false, Idle, Idle, Paused, Playing, false, false, false, true},
        {"fading players are stopped or paused", false, FadingOut, FadingOut, FadingOut, Idle, false, true, false, false},
        {"nothing plays", false, Idle, Idle, Idle, Idle, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case builds fresh players, all loaded with the same 10-second tone. The protected
        // button differs from the others only in canBeStopped being false.
        bassplayer jingle(buttons, out.output), protectedJingle(buttons, out.output);
        bassplayer current(listPlayer, out.output), previous(listPlayer, out.output);
        protectedJingle.canBeStopped = false;
        listPlayer->currentPlayer = &current;
        for (bassplayer* p : {&previous, &jingle, &protectedJingle, &current}) {
            ASSERT_TRUE(p->LoadFile(file, "f", false, false, false, 0, 0));
        }
        auto setUp = [&](bassplayer& p, State s) {
            if (s == Idle) return;
            ASSERT_TRUE(p.Play(0));
            if (s == Paused) p.Pause(0);
            if (s == FadingOut) p.Stop(2000);
        };
        setUp(previous, c.previous);
        setUp(jingle, c.jingle);
        setUp(protectedJingle, c.protectedJingle);
        setUp(current, c.current);

        // A fade of 0 makes every stop or pause take effect at once, so the IsPlaying checks that
        // follow need no waiting.
        EXPECT_TRUE(app.StopAll(c.force, 0));
        EXPECT_EQ(jingle.IsPlaying(), c.jingleAfter);
        EXPECT_EQ(protectedJingle.IsPlaying(), c.protectedAfter);
        EXPECT_EQ(current.IsPlaying(), c.currentAfter);
        EXPECT_EQ(previous.IsPlaying(), c.previousAfter);
        // nothing that was idle or paused was started
        if (c.current == Paused || c.current == Idle) {
            EXPECT_FALSE(current.IsPlaying());
        }
        // The pointer is cleared before the players leave scope at the end of the iteration. Each
        // player is stopped at once, so none is still listed as playing when the next case starts.
        listPlayer->currentPlayer = nullptr;
        for (bassplayer* p : {&previous, &jingle, &protectedJingle, &current}) p->Stop(0);
    }
    // The module is unregistered before it is deleted. The last check shows that no case left a
    // player listed as playing.
    app.UnregisterModule(listPlayer);
    delete listPlayer;
    buttons->Destroy();
    EXPECT_TRUE(app.playingPlayers.empty());
}

}  // namespace

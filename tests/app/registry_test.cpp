// The application's module and player registries and the stop-all service,
// without a display: the modules here are module objects without a window,
// listed with the application by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoModule.h"
#include "audio/bassplayer.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"

namespace {

class Registry : public ::testing::Test
{
protected:
    VeltamoWXApp& app = wxGetApp();
    std::vector<std::unique_ptr<VeltamoModule>> owned;

    VeltamoModule* Listed(const char* type)
    {
        owned.push_back(std::make_unique<VeltamoModule>());
        owned.back()->type = type;
        app.RegisterModule(owned.back().get());
        return owned.back().get();
    }

    void TearDown() override
    {
        owned.clear();  // each unlists itself
        EXPECT_TRUE(app.modules.empty());
        app.playingPlayers.clear();
    }
};

TEST_F(Registry, LookupsByTypeAndPosition)
{
    VeltamoModule* list1 = Listed("pplayer");
    VeltamoModule* buttons = Listed("jplayer");
    VeltamoModule* list2 = Listed("pplayer");
    VeltamoModule* stream = Listed("radio");
    using List = std::vector<VeltamoModule*>;

    struct ByType
    {
        const char* type;
        List expected;
    };
    const ByType byType[] = {
        {"", {list1, buttons, list2, stream}},
        {"pplayer", {list1, list2}},
        {"Pplayer", {}},
        {"PPLAYER", {}},
        {"pplaye", {}},
        {"pplayer ", {}},
        {"pplayer_1", {}},
        {"mixer", {}},
    };
    for (const ByType& c : byType)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(app.GetModulesByType(c.type), c.expected);
    }

    struct At
    {
        const char* type;
        int index;
        VeltamoModule* expected;
    };
    const At at[] = {
        {"pplayer", 0, list1}, {"pplayer", 1, list2},  {"pplayer", 2, nullptr}, {"pplayer", -1, nullptr},
        {"Pplayer", 0, nullptr}, {"", 3, stream},      {"", 4, nullptr},        {"", -1, nullptr},
        {"radio", 0, stream},    {"clock", 0, nullptr}, {"jplayer", 1, nullptr},
    };
    for (const At& c : at)
    {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.index));
        EXPECT_EQ(app.GetModule(c.type, c.index), c.expected);
    }

    EXPECT_EQ(app.GetModuleIndex(list2, true), 1);
    EXPECT_EQ(app.GetModuleIndex(list2, false), 2);
    EXPECT_EQ(app.GetModuleIndex(stream, true), 0);
    VeltamoModule unlisted;
    unlisted.type = "pplayer";
    EXPECT_EQ(app.GetModuleIndex(&unlisted, true), -1);
    EXPECT_EQ(app.GetModuleIndex(&unlisted, false), -1);
}

TEST_F(Registry, UnlistingRenumbersTheLaterModulesOfTheType)
{
    VeltamoModule* list1 = Listed("pplayer");
    Listed("clock");
    VeltamoModule* list2 = Listed("pplayer");

    VeltamoModule unlisted;
    app.UnregisterModule(&unlisted);
    EXPECT_EQ(app.modules.size(), 3u);

    app.UnregisterModule(list1);
    EXPECT_EQ(app.GetModule("pplayer", 0), list2);
    EXPECT_EQ(app.GetModule("pplayer", 1), nullptr);
    EXPECT_EQ(app.GetModuleIndex(list2, false), 1);
    app.UnregisterModule(list1);
    EXPECT_EQ(app.modules.size(), 2u);
    owned.erase(owned.begin());  // already unlisted; its destructor leaves the list alone
    EXPECT_EQ(app.modules.size(), 2u);
}

TEST_F(Registry, PlayingPlayersKeepOrderAndLeaveCompletely)
{
    bassplayer a(nullptr), b(nullptr), c(nullptr);
    for (bassplayer* p : {&a, &b, &a, &c}) EXPECT_TRUE(app.AddPlayingPlayer(p));
    EXPECT_TRUE(app.RemovePlayingPlayer(&a));
    EXPECT_EQ(app.playingPlayers, (std::vector<bassplayer*>{&b, &c}));
    EXPECT_TRUE(app.RemovePlayingPlayer(&a));
    EXPECT_EQ(app.playingPlayers, (std::vector<bassplayer*>{&b, &c}));
}

// Stop-all stops what may be stopped, pauses a playlist player rather than
// stopping it, and never starts anything.
TEST_F(Registry, StopAll)
{
    VeltamoModulePlaylistPlayer listPlayer;
    listPlayer.type = "pplayer";
    app.RegisterModule(&listPlayer);

    struct Case
    {
        const char* name;
        bool force;
        bool jingleCanBeStopped;
        bool listPlays;           // the playlist player's current player plays
        bool fadingOutListed;     // the player it crossfaded from still plays
        bool jingleAfter, protectedAfter, currentAfter, fadingAfter;
    };
    const Case cases[] = {
        {"forced", true, true, true, false, false, false, false, false},
        {"forced over a protected button", true, false, false, false, false, false, false, false},
        {"a button's stop-others keeps protected buttons", false, false, false, false, false, true, false, false},
        {"during a crossfade the list player pauses once", false, true, true, true, false, false, false, true},
        {"a paused list player is not started again", false, true, false, true, false, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bassplayer jingle(nullptr), protectedJingle(nullptr);
        bassplayer current(&listPlayer), fadingOut(&listPlayer);
        protectedJingle.canBeStopped = c.jingleCanBeStopped;
        listPlayer.currentPlayer = &current;

        if (c.fadingOutListed) fadingOut.Play(0);
        jingle.Play(0);
        protectedJingle.Play(0);
        if (c.listPlays) current.Play(0);

        EXPECT_TRUE(app.StopAll(c.force, 500));
        EXPECT_EQ(jingle.IsPlaying(), c.jingleAfter);
        EXPECT_EQ(protectedJingle.IsPlaying(), c.protectedAfter);
        EXPECT_EQ(current.IsPlaying(), c.currentAfter);
        EXPECT_EQ(fadingOut.IsPlaying(), c.fadingAfter);
        listPlayer.currentPlayer = nullptr;
    }
    EXPECT_TRUE(app.StopAll(true, 0));  // nothing playing
    app.UnregisterModule(&listPlayer);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The application object without the toolkit started: the registries are
    // plain lists and need no display.
    VeltamoWXApp* app = new VeltamoWXApp;
    wxApp::SetInstance(app);
    int result = RUN_ALL_TESTS();
    wxApp::SetInstance(nullptr);
    delete app;
    return result;
}

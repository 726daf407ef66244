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

namespace {

// Fixture for registry tests: each test lists its module objects with the single application
// object, and TearDown checks that they all leave the list again.
class Registry : public ::testing::Test
{
protected:
    VeltamoWXApp& app = wxGetApp();
    // Owns every module that Listed makes, so clearing it destroys and unlists them.
    std::vector<std::unique_ptr<VeltamoModule>> owned;

    // Makes a module of the given type and lists it with the application. The fixture keeps
    // ownership and hands back a plain pointer.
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
        // The application object lives across every test, so players added here must not carry
        // over into the next test.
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
    // An empty type matches every module in listing order. Any other type must match exactly: a
    // different case, a prefix, a trailing space or a suffix all miss.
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
    // Positions count only modules of the asked type, so "jplayer" 1 misses with one jplayer
    // listed. Negative or past-end positions give null. With "" all modules count, so position 3
    // is stream.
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

    // With true the index counts within the module's type: list2 is the second pplayer, so 1. With
    // false it counts across all modules: list2 was listed third, so 2. An unlisted module gives
    // -1 either way.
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

    // Once list1 is gone, list2 moves up to pplayer position 0 and overall index 1. Unlisting
    // list1 a second time leaves the list as it is.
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
    // Adding a player that is already in the list still reports success, so a is in it twice.
    for (bassplayer* p : {&a, &b, &a, &c}) EXPECT_TRUE(app.AddPlayingPlayer(p));
    // One removal takes out both copies of a and keeps b and c in their order; a second removal
    // still reports success.
    EXPECT_TRUE(app.RemovePlayingPlayer(&a));
    EXPECT_EQ(app.playingPlayers, (std::vector<bassplayer*>{&b, &c}));
    EXPECT_TRUE(app.RemovePlayingPlayer(&a));
    EXPECT_EQ(app.playingPlayers, (std::vector<bassplayer*>{&b, &c}));
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The application object without the toolkit started: the registries are
    // plain lists and need no display.
    VeltamoWXApp* app = new VeltamoWXApp;
    // Makes wxGetApp return this object. It is reset before the delete so the global instance
    // never points past the object's life.
    wxApp::SetInstance(app);
    int result = RUN_ALL_TESTS();
    wxApp::SetInstance(nullptr);
    delete app;
    return result;
}

// The module base class with real windows: ids and keys, the module types by
// name, the hotkey rows and what a module takes with it when it goes.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/wxsqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "app/VeltamoModuleFactory.h"
#include "broadcast/VeltamoModuleCaster.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "mixer/audioMixer.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/VeltamoModuleRadio.h"
#include "modules/show/VeltamoModuleClock.h"
#include "modules/show/VeltamoModuleFader.h"
#include "modules/show/VeltamoModuleNotepad.h"
#include "modules/show/VeltamoModuleStopAll.h"
#include "modules/show/VeltamoModuleTalkover.h"
#include "remote/Hotkey.h"
#include "test_files.h"

namespace {

// Each test gets a fresh parent frame; teardown expects the application's module and hotkey lists
// to be empty, so every test must delete, or leave under the parent, every module and hotkey it
// makes.
class Modules : public ::testing::Test
{
protected:
    VeltamoWXApp& app = wxGetApp();
    wxFrame* parent = nullptr;

    void SetUp() override { parent = new wxFrame(nullptr, wxID_ANY, "modules"); }

    void TearDown() override
    {
        parent->Destroy();
        // Destroy only schedules deletion; processing events runs it, so the modules parented to
        // the frame are gone before the emptiness checks.
        ProcessEvents();
        EXPECT_TRUE(app.modules.empty());
        EXPECT_TRUE(app.hotkeys.empty());
        // Only the hotkey test opens a database; closing it here means the next test starts
        // without one.
        if (app.database.IsOpen()) app.database.Close();
    }
};

// A positive id gives the key "type_id"; zero or a negative id makes the module draw its own id
// into idText, which must be numeric, at least 1 and unlike every other drawn id, even across
// types.
TEST_F(Modules, IdsAndKeys)
{
    struct Case
    {
        const char* type;
        int id;
        const char* key;  // empty: a drawn id
    };
    const Case cases[] = {
        {"pplayer", 1, "pplayer_1"}, {"clock", 42, "clock_42"}, {"pplayer", 0, ""},
        {"pplayer", -1, ""},         {"radio", -1, ""},         {"pplayer", -7, ""},
        {"jplayer", -1, ""},         {"pplayer", -1, ""},
    };
    std::set<wxString> keys;
    std::set<wxString> drawnIds;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id));
        VeltamoModule* module = CreateModuleByType(c.type, parent, c.id);
        ASSERT_NE(module, nullptr);
        wxString key = module->GetModuleKey();
        // An empty expected key selects the drawn-id branch.
        if (*c.key)
        {
            EXPECT_EQ(key, c.key);
        }
        else
        {
            long id = 0;
            ASSERT_TRUE(module->idText.ToLong(&id));
            EXPECT_GE(id, 1);
            EXPECT_EQ(key, wxString(c.type) + "_" + module->idText);
            // Drawn within the same second, yet never an id another module has.
            EXPECT_TRUE(drawnIds.insert(module->idText).second);
        }
        // Keys must also be unique across given and drawn ids, e.g. "pplayer_1" against any drawn
        // pplayer id.
        EXPECT_TRUE(keys.insert(key).second) << key;
    }
    // Each created module is expected to enter app.modules, giving 8 for the 8 cases.
    EXPECT_EQ(app.modules.size(), std::size(cases));
}

// Each type string must give one class, title and key "type_3", with the frame as parent, hidden,
// and found as the first module of its type.
TEST_F(Modules, TypesByName)
{
    struct Case
    {
        const char* type;
        const char* title;
        bool (*isClass)(VeltamoModule*);
    };
// The captureless lambda converts to the plain function pointer isClass.
#define VLT_IS(cls) [](VeltamoModule* m) { return dynamic_cast<cls*>(m) != nullptr; }
    const Case cases[] = {
        {"jplayer", "Button player", VLT_IS(VeltamoModuleJinglePlayer)},
        {"pplayer", "List player", VLT_IS(VeltamoModulePlaylistPlayer)},
        {"radio", "Stream player", VLT_IS(VeltamoModuleRadio)},
        {"caster", "Broadcaster", VLT_IS(VeltamoModuleCaster)},
        {"talkover", "Talkover", VLT_IS(VeltamoModuleTalkover)},
        {"stopallsounds", "Panic", VLT_IS(VeltamoModuleStopAll)},
        {"fader", "Fader", VLT_IS(VeltamoModuleFader)},
        {"clock", "Clock", VLT_IS(VeltamoModuleClock)},
        {"notepad", "Notepad", VLT_IS(VeltamoModuleNotepad)},
        {"mixer", "Audio mixer", VLT_IS(audioMixer)},
        {"metacollector", "Meta data collector", VLT_IS(VeltamoModuleMetaCollector)},
    };
#undef VLT_IS
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        VeltamoModule* module = CreateModuleByType(c.type, parent, 3);
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(c.isClass(module));
        EXPECT_EQ(module->type, c.type);
        EXPECT_EQ(module->GetTitle(), c.title);
        EXPECT_EQ(module->GetModuleKey(), wxString(c.type) + "_3");
        EXPECT_EQ(module->GetParent(), parent);
        EXPECT_EQ(module->GetName(), "panel");
        EXPECT_FALSE(module->IsShown());
        // Each type is created once here, so index 0 is this module.
        EXPECT_EQ(app.GetModule(c.type, 0), module);
        // Loading is expected to succeed with no database opened in this test.
        EXPECT_TRUE(module->LoadModuleData());
    }
    // Names match exactly: a different case, a module key, an empty or an unknown name gives
    // nullptr and registers nothing, as the final count shows.
    for (const char* unknown : {"", "Clock", "PPLAYER", "jplayer_1", "browser"})
        EXPECT_EQ(CreateModuleByType(unknown, parent, 3), nullptr) << unknown;
    EXPECT_EQ(app.modules.size(), std::size(cases));
}

// The mixer is expected to set app.mixer on creation and clear it on deletion; the collector is
// assigned by hand and still expected to be cleared.
TEST_F(Modules, MixerIsTheApplicationsWhileItLives)
{
    VeltamoModule* mixer = CreateModuleByType("mixer", parent, 1);
    EXPECT_EQ(app.mixer, mixer);
    delete mixer;
    EXPECT_EQ(app.mixer, nullptr);

    VeltamoModule* collector = CreateModuleByType("metacollector", parent, 1);
    app.metaCollector = dynamic_cast<VeltamoModuleMetaCollector*>(collector);
    delete collector;
    EXPECT_EQ(app.metaCollector, nullptr);
}

// The two stored rows for pplayer_5 are never loaded, so a save must drop them.
TEST_F(Modules, HotkeyRowsAndTexts)
{
    TempFolder folder;
    app.database.Open(CreateShowdeckFile(folder.Path("hotkeys")));
    app.database.ExecuteUpdate(
        "INSERT INTO variables (module, name, value) VALUES ('pplayer_5', 'hotkey_gone', '1,0,0,0');");
    app.database.ExecuteUpdate("INSERT INTO variables (module, name, value) VALUES ('pplayer_5', 'fadetime', '300');");

    VeltamoModule* module = CreateModuleByType("pplayer", parent, 5);
    VeltamoModule* other = CreateModuleByType("pplayer", parent, 6);
    new Hotkey("78,1,0,0", "next", module, nullptr);
    new Hotkey("80,0,0,0", "pauseplay", other, nullptr);
    new Hotkey("81,0,0,0", "trigger", nullptr, nullptr);  // a jingle button's
    new Hotkey("-1,0,0,0", "pauseplay", module, nullptr);
    new Hotkey("32,0,1,1", "stop", module, nullptr);

    // Field two is Ctrl and fields three and four give Alt and Shift; key -1 gives empty text, and
    // a hotkey owned by no module is not the module's.
    EXPECT_EQ(module->GetHotkeyText("next"), "Ctrl-N");
    EXPECT_EQ(module->GetHotkeyText("stop"), "Alt-Shift-SPACE"); // our key-name table
    EXPECT_EQ(module->GetHotkeyText("pauseplay"), "");  // registered without a key
    EXPECT_EQ(module->GetHotkeyText("trigger"), "");
    EXPECT_EQ(other->GetHotkeyText("pauseplay"), "P");

    // Reads a module's stored rows as "name=value" in the order returned.
    auto rows = [&](const char* key) {
        std::vector<std::string> text;
        for (const ModuleSettingRow& row : VeltamoModule::ReadSettingRows(app.database, key))
            text.push_back((row.name + "=" + row.value).ToStdString());
        return text;
    };
    // Saving replaces all rows of pplayer_5: hotkey_gone and fadetime=300 vanish, and only this
    // module's three hotkeys follow, the keyless one included.
    EXPECT_TRUE(module->SaveModuleData(false));
    // The module's own rows (it never loaded its stored ones), then the base
    // part's hotkey rows.
    EXPECT_EQ(rows("pplayer_5"),
              (std::vector<std::string>{"autodj=0", "autogain=0", "autotrim=0", "fadetime=0", "playlist=",
                                        "hotkey_next=78,1,0,0", "hotkey_pauseplay=-1,0,0,0", "hotkey_stop=32,0,1,1"}));
    // The other module never saved, so it has no rows despite owning a hotkey.
    EXPECT_TRUE(rows("pplayer_6").empty());

    // Saving with true is expected to leave no rows at all for the module.
    EXPECT_TRUE(module->SaveModuleData(true));
    EXPECT_TRUE(rows("pplayer_5").empty());

    // A module takes its own hotkeys with it, nobody else's.
    delete module;
    // The module owned three of the five hotkeys; the other's and the ownerless one remain.
    EXPECT_EQ(app.hotkeys.size(), 2u);
    for (Hotkey* hotkey : app.hotkeys) EXPECT_NE(hotkey->name, "next");
    delete other;
    // The ownerless hotkey survives both deletions and must be deleted by hand for teardown's
    // check.
    ASSERT_EQ(app.hotkeys.size(), 1u);
    delete app.hotkeys.front();
}

// The test adds the Display and Remove entries itself with fresh ids; deleting a module must take
// exactly its two entries, and the radio module without entries must change neither menu.
TEST_F(Modules, ModuleTakesItsMenuEntriesWithIt)
{
    auto* frame = new VeltamoWXframeMain(nullptr, "frame");
    app.mainFrame = frame;
    wxMenu* display = frame->displayMenu;
    wxMenu* remove = frame->removeModuleMenu;
    // The Display menu has items of its own, so counts are taken relative to this; the Remove menu
    // is expected to empty to zero.
    const size_t displayBefore = display->GetMenuItemCount();

    VeltamoModule* clock = CreateModuleByType("clock", frame->modulePanel, 2);
    VeltamoModule* notes = CreateModuleByType("notepad", frame->modulePanel, 3);
    for (VeltamoModule* m : {clock, notes})
    {
        m->displayMenuId = wxWindow::NewControlId();
        display->InsertCheckItem(0, m->displayMenuId, m->GetTitle());
        m->removeMenuId = wxWindow::NewControlId();
        remove->Append(m->removeMenuId, m->GetTitle());
    }
    VeltamoModule* unmenued = CreateModuleByType("radio", frame->modulePanel, 4);

    delete clock;
    EXPECT_EQ(display->FindItem(notes->displayMenuId) != nullptr, true);
    EXPECT_EQ(remove->GetMenuItemCount(), 1u);
    EXPECT_EQ(display->GetMenuItemCount(), displayBefore + 1);
    delete unmenued;
    delete notes;
    EXPECT_EQ(remove->GetMenuItemCount(), 0u);
    EXPECT_EQ(display->GetMenuItemCount(), displayBefore);
    EXPECT_TRUE(app.modules.empty());

    // The main frame pointer is cleared before the frame is destroyed, and processing events
    // completes that destruction.
    app.mainFrame = nullptr;
    frame->Destroy();
    ProcessEvents();
}

}  // namespace

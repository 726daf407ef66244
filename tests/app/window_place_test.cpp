// The built program left and started again under the window manager, on a
// display of two monitors side by side: the main window and its floating
// panes come back where they were left, on either monitor; a floating pane
// the moved window's caption comes under moves clear of it; and the start
// leaves the toolkit nothing to complain of; a pane floated for want of room
// goes to the other monitor where its own has no place clear of the window.
#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "managed_windows.h"
#include "program_run.h"

namespace {

using namespace programrun;

struct Place
{
    int x, y;
};

// One pane of a stored layout, by its settings.
struct PaneSettings
{
    std::string text;

    long Get(const std::string& key) const
    {
        const size_t at = text.find(";" + key + "=");
        return at == std::string::npos ? -999999 : std::atol(text.c_str() + at + key.size() + 2);
    }
    void Set(const std::string& key, long value)
    {
        const size_t at = text.find(";" + key + "=");
        if (at == std::string::npos) return;
        const size_t from = at + key.size() + 2;
        size_t to = text.find(';', from);
        if (to == std::string::npos) to = text.size();
        text.replace(from, to - from, std::to_string(value));
    }
};

class WindowPlace : public ProgramRun
{
protected:
    const std::string config = kHome + "/.Veltamo5";
    const std::string show = kHome + "/Veltamo/sample.showdeck";

    void SetUp() override
    {
        const std::string alsaConfig = kHome + "/asound-empty.conf";
        std::ofstream(alsaConfig).close();
        setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
        const std::string samples = std::string(getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
        const std::string documents = kHome + "/Veltamo";
        ASSERT_EQ(Shell("mkdir -p '" + documents + "' && cp -R '" + samples + "/.' '" + documents + "'").status, 0);
        ASSERT_EQ(Monitors().size(), 2u) << "the display is not split into two monitors";
    }

    void Settings(Place place, int width, int height)
    {
        std::ofstream(config) << "lastset=" << show << "\nposx=" << place.x << "\nposy=" << place.y
                              << "\nwidth=" << width << "\nheight=" << height
                              << "\n[outputs/0]\ndriver=dummy\nuuid=dummy\ncaption=Main out\n";
    }

    long Stored(const std::string& key)
    {
        for (const std::string& line : Lines(config))
            if (line.rfind(key + "=", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
        return -999999;
    }

    // Starts the program with its standard error going to the given file,
    // and waits for its main window.
    std::string StartInto(const std::string& errors)
    {
        const bool started = StartWithErrorsTo(errors);
        EXPECT_TRUE(started);
        return started ? WaitForFrame() : std::string();
    }

    // The program's window of the given name, once it is on screen.
    std::string Named(const std::string& name)
    {
        for (const Window& w : Stack(pid))
            if (w.name == name && w.viewable) return w.id;
        return std::string();
    }

    std::string Layout()
    {
        const std::string query = "SELECT value FROM variables WHERE name='layout' AND module IS NULL;";
        return Trim(Shell("sqlite3 '" + show + "' \"" + query + "\"").out);
    }

    void StoreLayout(const std::string& layout)
    {
        std::ofstream(kHome + "/layout.sql")
            << "UPDATE variables SET value='" << layout << "' WHERE name='layout' AND module IS NULL;\n";
        ASSERT_EQ(Shell("sqlite3 '" + show + "' < '" + kHome + "/layout.sql'").status, 0);
    }

    static PaneSettings Pane(const std::string& layout, const std::string& name)
    {
        const size_t at = layout.find("name=" + name + ";");
        if (at == std::string::npos) return PaneSettings();
        return PaneSettings{layout.substr(at, layout.find('|', at) - at)};
    }

    static std::string WithPane(std::string layout, const PaneSettings& pane)
    {
        const std::string name = pane.text.substr(0, pane.text.find(';') + 1);
        const size_t at = layout.find(name);
        return layout.replace(at, layout.find('|', at) - at, pane.text);
    }

    // A first start and quit at the given place, so that the show has a
    // stored layout.
    std::string LeftOnce(Place place, int width, int height)
    {
        Settings(place, width, height);
        const std::string frame = StartInto(kHome + "/errors-first");
        EXPECT_FALSE(frame.empty()) << "main frame did not appear";
        if (frame.empty()) return std::string();
        Quit(frame);
        return Layout();
    }

    // The preferences opened with their menu key and closed with Escape.
    void OpenAndClosePreferences(const std::string& frame)
    {
        const std::string title = "Veltamo Preferences";
        std::string dialog;
        ASSERT_TRUE(TypeUntil(pid, frame, "key --clearmodifiers shift+ctrl+s", true, [&] {
            dialog = Named(title);
            return !dialog.empty();
        })) << "the preferences did not open";
        ASSERT_TRUE(TypeUntil(pid, dialog, "key Escape", true, [&] { return Named(title).empty(); }))
            << "the preferences did not close";
    }
};

// The notepad, shown and docked in the sample show's layout, left floating.
const char* const kFloat = "notepad_1";
const char* const kFloatTitle = "Notepad";
const long kFloatingFlag = 1, kHiddenFlag = 2;

TEST_F(WindowPlace, TheWindowComesBackWhereItWasLeftOnTheMonitorItWasOn)
{
    struct Case
    {
        const char* name;
        Place stored;
        Place shown;
    };
    // The left monitor is the primary one: 1600 x 1000, the window 1000 x 650.
    const Case cases[] = {
        {"top left corner", {0, 0}, {0, 0}},
        {"middle", {400, 250}, {400, 250}},
        {"bottom right corner", {600, 350}, {600, 350}},
        {"a little in", {200, 200}, {200, 200}},
        {"near the top", {100, 50}, {100, 50}},
        {"second monitor", {1900, 150}, {1900, 150}},
        {"a monitor that is gone", {3500, 120}, {300, 175}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.stored, 1000, 650);
        const std::string frame = StartInto(kHome + "/errors");
        ASSERT_FALSE(frame.empty()) << "main frame did not appear";
        Window main;
        const bool there = WaitUntil([&] {
            main = Describe(frame);
            return main.viewable && main.OuterLeft() == c.shown.x && main.OuterTop() == c.shown.y &&
                   main.OuterRight() - main.OuterLeft() == 1000 && main.OuterBottom() - main.OuterTop() == 650;
        });
        EXPECT_TRUE(there) << "shown at " << main.Place();
        Quit(frame);
        EXPECT_EQ(Stored("posx"), c.shown.x);
        EXPECT_EQ(Stored("posy"), c.shown.y);
        EXPECT_EQ(Stored("width"), 1000);
        EXPECT_EQ(Stored("height"), 650);
    }
}

// The operator moves the window, or opens a dialog and closes it: the window
// comes back where he left it, start after start, not a caption's height
// lower each time. The window manager takes its frame off a dialog it no
// longer shows, and every window of the program with the same decorations
// was then taken to have no frame.
TEST_F(WindowPlace, AWindowTheOperatorMovedComesBackWhereHeLeftIt)
{
    struct Case
    {
        const char* name;
        bool dialog;
        bool move;
    };
    const Case cases[] = {
        {"moved", false, true},
        {"a dialog opened and closed", true, false},
        {"moved after a dialog was opened and closed", true, true},
    };
    const Place move{300, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings({100, 100}, 1000, 650);
        std::string frame = StartInto(kHome + "/errors");
        ASSERT_FALSE(frame.empty()) << "main frame did not appear";
        Window main;
        ASSERT_TRUE(WaitUntil([&] { return Describe(frame).viewable; }));
        if (c.dialog) OpenAndClosePreferences(frame);
        if (c.move) {
            // Dragged by its caption: the window manager moves it.
            Shell("xdotool windowmove " + frame + " " + std::to_string(move.x) + " " + std::to_string(move.y) +
                  " 2>/dev/null");
        }
        Place left{0, 0};
        ASSERT_TRUE(WaitUntil([&] {
            main = Describe(frame);
            left = {main.OuterLeft(), main.OuterTop()};
            return !c.move || (std::abs(main.x - move.x) < 60 && std::abs(main.y - move.y) < 60);
        })) << "the window did not move: " << main.Place();
        Quit(frame);
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            EXPECT_EQ(Stored("posx"), left.x);
            EXPECT_EQ(Stored("posy"), left.y);
            frame = StartInto(kHome + "/errors");
            ASSERT_FALSE(frame.empty()) << "main frame did not appear";
            const bool there = WaitUntil([&] {
                main = Describe(frame);
                return main.viewable && main.OuterLeft() == left.x && main.OuterTop() == left.y;
            });
            EXPECT_TRUE(there) << "left at " << left.x << "," << left.y << ", shown at " << main.Place();
            if (c.dialog) OpenAndClosePreferences(frame);
            Quit(frame);
        }
        EXPECT_EQ(Stored("posx"), left.x);
        EXPECT_EQ(Stored("posy"), left.y);
    }
}

TEST_F(WindowPlace, FloatsComeBackBesideTheWindowOnEitherMonitor)
{
    struct Case
    {
        const char* name;
        Place window;
        Place floating;
    };
    const Case cases[] = {
        {"window on the first monitor, float on the second", {100, 100}, {2000, 300}},
        {"both on the second monitor", {1750, 100}, {2850, 400}},
        {"window on the second monitor, float on the first", {1750, 100}, {200, 300}},
    };
    // A window that holds every docked pane: none floats for want of room.
    const std::string first = LeftOnce({100, 100}, 1400, 800);
    ASSERT_FALSE(Pane(first, kFloat).text.empty()) << first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaneSettings pane = Pane(first, kFloat);
        pane.Set("state", (pane.Get("state") | kFloatingFlag) & ~kHiddenFlag);
        pane.Set("floatx", c.floating.x);
        pane.Set("floaty", c.floating.y);
        StoreLayout(WithPane(first, pane));
        Settings(c.window, 1400, 800);

        const std::string frame = StartInto(kHome + "/errors");
        ASSERT_FALSE(frame.empty()) << "main frame did not appear";
        Window main, floating;
        EXPECT_TRUE(WaitUntil([&] {
            main = Describe(frame);
            return main.viewable && main.OuterLeft() == c.window.x && main.OuterTop() == c.window.y &&
                   main.OuterRight() - main.OuterLeft() == 1400;
        })) << "window shown at " << main.Place();
        EXPECT_TRUE(WaitUntil([&] {
            const std::string id = Named(kFloatTitle);
            if (id.empty()) return false;
            floating = Describe(id);
            return floating.OuterLeft() == c.floating.x && floating.OuterTop() == c.floating.y;
        })) << "float shown at " << floating.Place();
        Quit(frame);

        const PaneSettings stored = Pane(Layout(), kFloat);
        EXPECT_EQ(stored.Get("state") & (kFloatingFlag | kHiddenFlag), kFloatingFlag);
        EXPECT_EQ(stored.Get("floatx"), c.floating.x);
        EXPECT_EQ(stored.Get("floaty"), c.floating.y);
    }
}

TEST_F(WindowPlace, AFloatTheMovedWindowsCaptionComesUnderMovesClearOfIt)
{
    struct Case
    {
        const char* name;
        bool dialog;
        // Whether only the caption comes over the float, at its bottom edge;
        // else the caption and the menu bar, at its top.
        bool captionOnly;
    };
    const Case cases[] = {
        {"caption and menu bar over the float's top", false, false},
        {"the caption alone over the float's bottom", false, true},
        {"the caption alone over the float's bottom after a dialog was opened and closed", true, true},
    };
    const std::string first = LeftOnce({100, 100}, 1400, 800);
    PaneSettings pane = Pane(first, kFloat);
    ASSERT_FALSE(pane.text.empty()) << first;
    pane.Set("state", (pane.Get("state") | kFloatingFlag) & ~kHiddenFlag);
    pane.Set("floatx", 700);
    pane.Set("floaty", 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreLayout(WithPane(first, pane));
        Settings({100, 100}, 1400, 800);

        const std::string frame = StartInto(kHome + "/errors");
        ASSERT_FALSE(frame.empty()) << "main frame did not appear";
        std::string floatId;
        Window main, floating;
        ASSERT_TRUE(WaitUntil([&] {
            main = Describe(frame);
            floatId = Named(kFloatTitle);
            if (floatId.empty()) return false;
            floating = Describe(floatId);
            return main.OuterLeft() == 100 && main.OuterTop() == 100 && floating.OuterLeft() == 700 &&
                   floating.OuterTop() == 500;
        })) << "window at " << main.Place() << ", float at " << floating.Place();
        if (c.dialog) OpenAndClosePreferences(frame);

        // The window dragged down by its caption.
        const int top = c.captionOnly ? floating.OuterBottom() - 10 : floating.OuterTop() - 20;
        Shell("xdotool windowmove " + frame + " 150 " + std::to_string(top) + " 2>/dev/null");
        ASSERT_TRUE(WaitUntil([&] {
            main = Describe(frame);
            return main.OuterTop() > 400;
        })) << "the window did not move: " << main.Place();
        const std::vector<Monitor> monitors = Monitors();
        const bool clear = WaitUntil([&] {
            main = Describe(frame);
            floating = Describe(floatId);
            // The caption and the menu bar, which is at least 20 pixels high.
            const int barsBottom = main.y + 20;
            const bool overBars = floating.OuterLeft() < main.OuterRight() &&
                                  floating.OuterRight() > main.OuterLeft() && floating.OuterTop() < barsBottom &&
                                  floating.OuterBottom() > main.OuterTop();
            return !overBars && monitors[0].Holds(floating);
        });
        EXPECT_TRUE(clear) << "window at " << main.Place() << ", float at " << floating.Place();
        Quit(frame);
    }
}

TEST_F(WindowPlace, AStartWithFivePanesInTheBottomRowLeavesTheToolkitNothingToComplainOf)
{
    // The stream player and the broadcaster join the clock, talkover and
    // panic panes in the bottom row.
    std::string layout = LeftOnce({10, 10}, 1400, 800);
    int position = 3;
    for (const char* name : {"caster_1", "radio_1"}) {
        PaneSettings pane = Pane(layout, name);
        ASSERT_FALSE(pane.text.empty()) << name << " in " << layout;
        pane.Set("state", pane.Get("state") & ~(kFloatingFlag | kHiddenFlag));
        pane.Set("dir", 3);
        pane.Set("layer", 0);
        pane.Set("row", 0);
        pane.Set("pos", position++);
        layout = WithPane(layout, pane);
    }
    for (const int width : {1200, 1400}) {
        SCOPED_TRACE(width);
        StoreLayout(layout);
        Settings({10, 10}, width, 800);
        const std::string errors = kHome + "/errors-" + std::to_string(width);
        const std::string frame = StartInto(errors);
        ASSERT_FALSE(frame.empty()) << "main frame did not appear";
        Quit(frame);
        std::string complaints;
        for (const std::string& line : Lines(errors))
            if (line.find("Gtk-") != std::string::npos) complaints += line + "\n";
        EXPECT_EQ(complaints, "");
    }
}

} // namespace

TEST_F(WindowPlace, APaneFloatedForWantOfRoomGoesToTheOtherMonitorWhereItsOwnLeavesNoPlaceClearOfTheWindow)
{
    // A window of the least size in the middle of the first monitor leaves
    // no strip beside, above or below it that holds the list player, which
    // the window cannot hold either.
    Settings({400, 200}, 800, 600);
    const std::string frame = StartInto(kHome + "/errors");
    ASSERT_FALSE(frame.empty()) << "main frame did not appear";
    const std::vector<Monitor> monitors = Monitors();
    Window main, floating;
    const bool clear = WaitUntil([&] {
        main = Describe(frame);
        const std::string id = Named("List player");
        if (id.empty()) return false;
        floating = Describe(id);
        const bool overWindow =
            floating.OuterLeft() < main.OuterRight() && floating.OuterRight() > main.OuterLeft() &&
            floating.OuterTop() < main.OuterBottom() && floating.OuterBottom() > main.OuterTop();
        // The float may be shown before the window is mapped and placed,
        // when the window's place reads as 0,0 and anything is clear of it.
        return main.viewable && main.OuterLeft() == 400 && !overWindow &&
               (monitors[0].Holds(floating) || monitors[1].Holds(floating));
    });
    EXPECT_TRUE(clear) << "window at " << main.Place() << ", list player at " << floating.Place();
    EXPECT_EQ(main.OuterLeft(), 400) << "the window is not where it was left";
    Quit(frame);
}

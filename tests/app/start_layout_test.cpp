// The built program started the way a user starts it, under the window
// manager: the sample show left with panes shown in a large window and
// started again in a smaller one, and left in a small window and started in
// a larger one or enlarged, or in one that holds only some of the panes that
// floated. What the window manager sees of its windows, what the show
// stores, and what the program printed to the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "managed_windows.h"
#include "program_run.h"

namespace {

using namespace programrun;

// One pane's setting in a stored layout text; -999999 where it has none.
long PaneSetting(const std::string& layout, const std::string& name, const std::string& key)
{
    const size_t at = layout.find("name=" + name + ";");
    if (at == std::string::npos) return -999999;
    const std::string pane = layout.substr(at, layout.find('|', at) - at);
    const size_t setting = pane.find(";" + key + "=");
    return setting == std::string::npos ? -999999 : std::atol(pane.c_str() + setting + key.size() + 2);
}

// The state of a hidden pane in a stored layout.
const long kHiddenFlag = 2;

class StartLayout : public ProgramRun
{
protected:
    // Starts the program with its standard error going to the given file.
    void StartInto(const std::string& errors)
    {
        ASSERT_TRUE(StartWithErrorsTo(errors));
    }

    // The sample show in a fresh home, the program's settings pointing at
    // it, and no sound card.
    const std::string config = kHome + "/.Veltamo5";
    const std::string documents = kHome + "/Veltamo";
    const std::string show = documents + "/sample.showdeck";
    void WithSampleShow()
    {
        const std::string alsaConfig = kHome + "/asound-empty.conf";
        std::ofstream(alsaConfig).close();
        setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
        const std::string samples = std::string(getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
        ASSERT_EQ(Shell("mkdir -p '" + documents + "' && cp -R '" + samples + "/.' '" + documents + "'").status, 0);
    }
    void Settings(int width, int height)
    {
        std::ofstream(config) << "lastset=" << show << "\nposx=100\nposy=100\nwidth=" << width
                              << "\nheight=" << height << "\n[outputs/0]\ndriver=dummy\nuuid=dummy\ncaption=Main out\n";
    }
    std::string StoredLayout()
    {
        const std::string query = "SELECT value FROM variables WHERE name='layout' AND module IS NULL;";
        return Trim(Shell("sqlite3 '" + show + "' \"" + query + "\"").out);
    }
    void StoreLayout(const std::string& text)
    {
        std::ofstream(kHome + "/layout.sql")
            << "UPDATE variables SET value='" << text << "' WHERE name='layout' AND module IS NULL;\n";
        ASSERT_EQ(Shell("sqlite3 '" + show + "' < '" + kHome + "/layout.sql'").status, 0);
    }

    // The text of a stored layout with one setting of one pane changed.
    static void SetPaneSetting(std::string& text, const std::string& name, const std::string& key, long value)
    {
        const size_t pane = text.find("name=" + name + ";");
        ASSERT_NE(pane, std::string::npos) << name;
        const size_t at = text.find(";" + key + "=", pane);
        ASSERT_LT(at, text.find('|', pane)) << name << " has no " << key;
        const size_t from = at + key.size() + 2;
        text.replace(from, text.find_first_of(";|", from) - from, std::to_string(value));
    }

    // The program's viewable window of the given title; no id where there
    // is none.
    Window FloatWindow(const std::string& title)
    {
        for (const Window& w : Stack(pid))
            if (w.name == title && w.viewable) return w;
        return Window();
    }

    // What the toolkit printed to the terminal in the starts of a test.
    std::string complaints;

    // One start of the show: meanwhile runs once the frame is up, then the
    // program is quit; whatever the start ends in, what the toolkit printed
    // is looked at.
    void Run(const std::string& name, const std::function<void(const std::string&)>& meanwhile)
    {
        const std::string errors = kHome + "/errors-" + name;
        StartInto(errors);
        struct Read
        {
            const std::string& file;
            std::string& complaints;
            ~Read()
            {
                for (const std::string& line : Lines(file))
                    if (line.find("ClientToScreen") != std::string::npos || line.find("Gtk") != std::string::npos)
                        complaints += line + "\n";
            }
        } read{errors, complaints};
        const std::string frame = WaitForFrame();
        ASSERT_FALSE(frame.empty()) << "main frame did not appear";
        meanwhile(frame);
        int status = -1;
        ASSERT_TRUE(Quit(frame, &status)) << "the program did not end";
        EXPECT_EQ(status, 0);
    }

    // The window manager's close, the question answered with yes.
    bool Quit(const std::string& frame, int* status) { return CloseAndWait(frame, status); }

    // The windows once the program has stopped moving them: the same twice
    // in a row, a second apart.
    std::vector<Window> SettledStack()
    {
        std::vector<Window> before = Stack(pid);
        for (int i = 0; i < 20; ++i) {
            Sleep(1000);
            std::vector<Window> now = Stack(pid);
            if (now == before) return now;
            before = now;
        }
        return before;
    }
};

// The panes the operator shows from the Display menu in the first run, by
// their module keys.
const char* const kShown[] = {"radio_1", "caster_1", "metacollector_1"};

TEST_F(StartLayout, AStartInASmallerWindowFloatsPanesWhereTheOperatorReachesThemAndTheMenus)
{
    const std::string log = kHome + "/.Veltamo/Veltamo.log";
    WithSampleShow();
    if (HasFatalFailure()) return;
    const auto settings = [&](int width, int height) {
        std::ofstream(config) << "lastset=" << show << "\nwidth=" << width << "\nheight=" << height
                              << "\n[outputs/0]\ndriver=dummy\nuuid=dummy\ncaption=Main out\n";
    };

    // First run, at 1400 x 800: three hidden panes shown from the Display
    // menu, whose module entries stand in reverse order of loading.
    settings(1400, 800);
    StartInto(kHome + "/errors-1");
    std::string frame = WaitForFrame();
    ASSERT_FALSE(frame.empty()) << "main frame did not appear";
    // The log names every module the start loaded once it is done.
    ASSERT_TRUE(WaitUntil([&] { return WaitsForInput(pid); })) << "the program never waited for input";
    std::vector<std::string> loaded;
    for (const std::string& line : Lines(log)) {
        const size_t as = line.find("' as ");
        if (line.find("Loaded module '") == std::string::npos || as == std::string::npos) continue;
        loaded.push_back(line.substr(as + 5, line.size() - as - 6));
    }
    for (const char* key : kShown) {
        SCOPED_TRACE(key);
        size_t index = 0;
        while (index < loaded.size() && loaded[index] != key) ++index;
        ASSERT_LT(index, loaded.size()) << key << " was not loaded";
        std::string keys;
        for (size_t down = index + 1; down < loaded.size(); ++down) keys += "Down ";
        // The entry's keys are typed once the menu is open, which holds the
        // keyboard from then on: typed before, they would move about the
        // frame instead.
        ASSERT_TRUE(TypeUntil(pid, frame, "key --clearmodifiers alt+d", true, MenuOpen))
            << "the Display menu did not open";
        ASSERT_TRUE(TypeUntil(pid, "", "key " + keys + "Return", false, [] { return !MenuOpen(); }))
            << "the Display menu did not take its entry";
    }
    SettledStack();
    int status = -1;
    ASSERT_TRUE(Quit(frame, &status)) << "the first run did not end";
    EXPECT_EQ(status, 0);
    // The panes the menu showed, as the close stored them.
    const std::string firstLayout = StoredLayout();
    for (const char* key : kShown)
        EXPECT_EQ(PaneSetting(firstLayout, key, "state") & kHiddenFlag, 0) << key << " is stored hidden";

    // Second run, in a smaller window.
    std::string text;
    for (const std::string& line : Lines(config))
        if (line.rfind("width=", 0) != 0 && line.rfind("height=", 0) != 0) text += line + "\n";
    std::ofstream(config) << "width=1000\nheight=650\n" << text;
    StartInto(kHome + "/errors-2");
    frame = WaitForFrame();
    ASSERT_FALSE(frame.empty()) << "main frame did not appear";
    const std::vector<Window> stack = SettledStack();
    const std::string screen = Shell("xwininfo -root").out;
    const int screenWidth = Field(screen, "Width:"), screenHeight = Field(screen, "Height:");

    size_t at = 0;
    while (at < stack.size() && !SameWindow(stack[at].id, frame)) ++at;
    ASSERT_LT(at, stack.size()) << "the frame is not among the managed windows";
    const Window& main = stack[at];
    // The frame's caption and its menu bar, which is at least 20 pixels high.
    const int barsBottom = main.y + 20;
    std::string floats;
    for (size_t i = 0; i < stack.size(); ++i) {
        const Window& w = stack[i];
        if (i == at || !w.viewable) continue;
        floats += " \"" + w.name + "\"";
        SCOPED_TRACE(w.name + " at " + std::to_string(w.OuterLeft()) + "," + std::to_string(w.OuterTop()) + " " +
                     std::to_string(w.OuterRight() - w.OuterLeft()) + "x" +
                     std::to_string(w.OuterBottom() - w.OuterTop()));
        EXPECT_GT(i, at) << "beneath the frame";
        EXPECT_GE(w.OuterLeft(), 0);
        EXPECT_GE(w.OuterTop(), 0);
        EXPECT_LE(w.OuterRight(), screenWidth);
        EXPECT_LE(w.OuterBottom(), screenHeight);
        const bool acrossBars = w.OuterLeft() < main.OuterRight() && w.OuterRight() > main.OuterLeft() &&
                                w.OuterTop() < barsBottom && w.OuterBottom() > main.OuterTop();
        EXPECT_FALSE(acrossBars) << "over the frame's caption or menu bar, frame at " << main.OuterLeft() << ","
                                 << main.OuterTop() << " " << main.OuterRight() - main.OuterLeft() << "x"
                                 << main.OuterBottom() - main.OuterTop();
    }
    // The smaller window holds fewer panes than the larger one did.
    EXPECT_FALSE(floats.empty()) << "nothing floats in the smaller window";
    ASSERT_TRUE(Quit(frame, &status)) << "the second run did not end";
    EXPECT_EQ(status, 0);

    for (const char* file : {"errors-1", "errors-2"})
        for (const std::string& line : Lines(kHome + "/" + file))
            if (line.find("ClientToScreen") != std::string::npos || line.find("Gtk") != std::string::npos)
                complaints += std::string(file) + ": " + line + "\n";
    EXPECT_EQ(complaints, "") << "the toolkit complained on the terminal";
}

} // namespace

namespace {

const long kFloatingFlag = 1;

// The panes of the sample show docked at the side, by module key and title;
// a window of the least size cannot hold the list player among them.
const std::pair<const char*, const char*> kSidePanes[] = {
    {"pplayer_1", "List player"}, {"notepad_1", "Notepad"}, {"fader_1", "Fader"}};

} // namespace

TEST_F(StartLayout, PanesThatFloatedForWantOfRoomDockAgainOnceTheWindowHoldsThem)
{
    WithSampleShow();
    if (HasFatalFailure()) return;
    const auto layout = [&] { return StoredLayout(); };
    const auto floatWindow = [&](const std::string& title) { return FloatWindow(title); };
    const auto run = [&](int width, int height, const std::function<void(const std::string&)>& meanwhile) {
        Settings(width, height);
        Run(std::to_string(width), meanwhile);
    };

    // Left in a window of the least size: panes float for want of room.
    run(800, 600, [&](const std::string&) {
        EXPECT_TRUE(WaitUntil([&] { return !floatWindow(kSidePanes[0].second).id.empty(); }))
            << "the list player did not float";
    });
    const std::string leftSmall = layout();
    std::vector<std::pair<const char*, const char*>> crowded;
    for (const auto& pane : kSidePanes)
        if (PaneSetting(leftSmall, pane.first, "state") & kFloatingFlag) crowded.push_back(pane);
    ASSERT_FALSE(crowded.empty() || crowded[0] != kSidePanes[0]) << "the list player is not stored floating";

    struct Case
    {
        const char* name;
        int startWidth, startHeight;
        bool enlarged;  // to 1400 x 800 while running
    };
    const Case cases[] = {
        {"started in a larger window", 1400, 800, false},
        {"enlarged while running", 800, 600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreLayout(leftSmall);
        if (HasFatalFailure()) return;
        run(c.startWidth, c.startHeight, [&](const std::string& frame) {
            if (c.enlarged) {
                // The window where it was left, and the list player, which
                // the small window cannot hold, floating where it was left:
                // the window manager has placed the window, and nobody has
                // touched a key or the mouse. The window moved then takes
                // no float along.
                const std::string list = kSidePanes[0].first;
                std::string places;
                ASSERT_TRUE(WaitUntil([&] {
                    const Window main = Describe(frame);
                    const Window w = floatWindow(kSidePanes[0].second);
                    places = "window at " + main.Place() + ", list player at " + w.Place();
                    return main.OuterLeft() == 100 && main.OuterTop() == 100 && !w.id.empty() &&
                           w.OuterLeft() == PaneSetting(leftSmall, list, "floatx") &&
                           w.OuterTop() == PaneSetting(leftSmall, list, "floaty");
                })) << places;
                Shell("xdotool windowmove " + frame + " 60 60 2>/dev/null");
                ASSERT_TRUE(WaitUntil([&] { return Describe(frame).OuterLeft() == 60; }))
                    << "the window did not move";
                Shell("xdotool windowsize " + frame + " 1400 800 2>/dev/null");
            }
            std::string floating;
            const bool docked = WaitUntil([&] {
                floating.clear();
                for (const auto& pane : crowded)
                    if (!floatWindow(pane.second).id.empty()) floating += std::string(" ") + pane.second;
                return floating.empty();
            });
            EXPECT_TRUE(docked) << "still floating:" << floating;
        });
        const std::string stored = layout();
        for (const auto& pane : crowded) {
            SCOPED_TRACE(pane.first);
            EXPECT_EQ(PaneSetting(stored, pane.first, "state") & kFloatingFlag, 0);
            if (!c.enlarged || pane != kSidePanes[0]) continue;
            // Where it floated last: where it was left, whatever the window did.
            EXPECT_EQ(PaneSetting(stored, pane.first, "floatx"), PaneSetting(leftSmall, pane.first, "floatx"));
            EXPECT_EQ(PaneSetting(stored, pane.first, "floaty"), PaneSetting(leftSmall, pane.first, "floaty"));
        }
    }
    EXPECT_EQ(complaints, "") << "the toolkit complained on the terminal";
}

namespace {

// The mark the program keeps in a stored pane state for a pane that floats
// for want of room.
const long kFloatedForRoomFlag = 1L << 29;

// The panes hidden in the sample show that the operator shows, so that a
// small window has to float several.
const char* const kAlsoShown[] = {"radio_1", "caster_1"};

} // namespace

TEST_F(StartLayout, PanesFloatedForWantOfRoomLieOverNoDockedPaneAndComeBackAlikeAtEveryStart)
{
    WithSampleShow();
    if (HasFatalFailure()) return;
    Settings(800, 600);
    const auto layout = [&] { return StoredLayout(); };
    const auto run = [&](const std::string& name, const std::function<void(const std::string&)>& meanwhile) {
        Run(name, meanwhile);
    };
    const auto set = &StartLayout::SetPaneSetting;

    // Left in a small window with two more panes shown: several float. The
    // first start makes the stored layout, in which the operator's two
    // panes are then shown.
    run("first", [&](const std::string&) { SettledStack(); });
    std::string shown = layout();
    for (const char* key : kAlsoShown) {
        set(shown, key, "state", PaneSetting(shown, key, "state") & ~kHiddenFlag & ~kFloatingFlag);
        if (HasFatalFailure()) return;
    }
    StoreLayout(shown);
    if (HasFatalFailure()) return;
    run("left", [&](const std::string&) { SettledStack(); });
    const std::string left = layout();
    int marked = 0;
    for (const char* key : {"pplayer_1", "notepad_1", "fader_1", "radio_1", "caster_1"}) {
        const long state = PaneSetting(left, key, "state");
        if ((state & kFloatingFlag) && !(state & kHiddenFlag)) {
            EXPECT_TRUE(state & kFloatedForRoomFlag) << key << " floats unmarked";
            ++marked;
        }
    }
    ASSERT_GE(marked, 2) << "too few panes float for want of room: " << left;

    // A pane the operator floated beside the window since, over most of the
    // room right of where the window will be: the floats that stay go over
    // it rather than over a docked pane.
    std::string restart = left;
    set(restart, "metacollector_1", "state",
        (PaneSetting(left, "metacollector_1", "state") | kFloatingFlag) & ~kHiddenFlag);
    set(restart, "metacollector_1", "floatx", 1110);
    set(restart, "metacollector_1", "floaty", 0);
    set(restart, "metacollector_1", "floatw", 480);
    set(restart, "metacollector_1", "floath", 900);

    // Two starts from that layout, in a window larger than it was left in,
    // which does not hold every pane: the floats that stay lie where the
    // window now reaches.
    std::string text;
    for (const std::string& line : Lines(config))
        if (line.rfind("width=", 0) != 0 && line.rfind("height=", 0) != 0) text += line + "\n";
    std::ofstream(config) << "width=1000\nheight=650\n" << text;
    std::vector<std::string> places;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        StoreLayout(restart);
        if (HasFatalFailure()) return;
        std::vector<std::string> seen;
        run("start-" + std::to_string(start), [&](const std::string& frame) {
            const std::vector<Window> stack = SettledStack();
            const Window main = Describe(frame);
            // The module panel: the frame's inside below its menu bar, which
            // is less than 40 pixels high. Docked panes fill it but for
            // their sashes, narrower than any pane.
            const int inset = 10;
            const int panelLeft = main.x + inset, panelTop = main.y + 40;
            const int panelRight = main.x + main.width - inset, panelBottom = main.y + main.height - inset;
            int floats = 0;
            for (const Window& w : stack) {
                if (SameWindow(w.id, frame) || !w.viewable) continue;
                ++floats;
                seen.push_back("\"" + w.name + "\" at " + w.Place());
                const bool overDocked = w.OuterLeft() < panelRight && w.OuterRight() > panelLeft &&
                                        w.OuterTop() < panelBottom && w.OuterBottom() > panelTop;
                EXPECT_FALSE(overDocked) << w.name << " at " << w.Place() << " lies over docked panes, window at "
                                         << main.Place();
            }
            std::sort(seen.begin(), seen.end());
            std::string all;
            for (const std::string& place : seen) all += " " + place;
            EXPECT_GE(floats, 1) << "nothing floats, window at " << main.Place();
            places.push_back(all);
        });
    }
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0], places[1]) << "two starts laid the floats out differently";
    EXPECT_EQ(complaints, "") << "the toolkit complained on the terminal";
}

namespace {

// The panes that float for want of room when the sample show is left in a
// small window with the stream player and the broadcaster shown, by module
// key and title.
const std::pair<const char*, const char*> kCrowdedWithTwoMore[] = {
    {"radio_1", "Stream player"}, {"notepad_1", "Notepad"}, {"pplayer_1", "List player"}};

// The side a pane docks to in a stored layout, with its layer.
std::string DockSide(const std::string& layout, const std::string& name)
{
    std::string place;
    for (const char* key : {"dir", "layer"})
        place += std::string(" ") + key + "=" + std::to_string(PaneSetting(layout, name, key));
    return place;
}

} // namespace

TEST_F(StartLayout, EveryPaneThatFloatedForWantOfRoomDocksAgainAtAStartAtItsOldSide)
{
    WithSampleShow();
    if (HasFatalFailure()) return;
    // Left in a small window with two more panes shown: the first start
    // makes the stored layout, in which the operator's two panes are then
    // shown where they dock.
    Settings(800, 550);
    Run("first", [&](const std::string&) { SettledStack(); });
    std::string shown = StoredLayout();
    for (const char* key : kAlsoShown) {
        SetPaneSetting(shown, key, "state", PaneSetting(shown, key, "state") & ~kHiddenFlag & ~kFloatingFlag);
        if (HasFatalFailure()) return;
    }
    StoreLayout(shown);
    if (HasFatalFailure()) return;
    Run("left", [&](const std::string&) { SettledStack(); });
    std::string left = StoredLayout();
    // The operator showed the stream player last, from the Display menu: it
    // gave way first and floated where the small window left it, with the
    // two that floated after it.
    SetPaneSetting(left, "radio_1", "state",
                   (PaneSetting(left, "radio_1", "state") | kFloatingFlag | kFloatedForRoomFlag) & ~kHiddenFlag);
    SetPaneSetting(left, "radio_1", "floatx", 420);
    SetPaneSetting(left, "radio_1", "floaty", 560);
    if (HasFatalFailure()) return;
    StoreLayout(left);
    if (HasFatalFailure()) return;
    for (const auto& pane : kCrowdedWithTwoMore) {
        const long state = PaneSetting(left, pane.first, "state");
        ASSERT_TRUE((state & kFloatingFlag) && (state & kFloatedForRoomFlag) && !(state & kHiddenFlag))
            << pane.first << " does not float for want of room: " << left;
    }

    // Every later start in a window that holds them all docks them all
    // again, at the side they docked to before they floated: in their old
    // rows where those hold them, else in a row beside another pane.
    Settings(1400, 800);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Run("large-" + std::to_string(start), [&](const std::string&) {
            std::string floating;
            const bool docked = WaitUntil([&] {
                floating.clear();
                for (const auto& pane : kCrowdedWithTwoMore)
                    if (!FloatWindow(pane.second).id.empty()) floating += std::string(" ") + pane.second;
                return floating.empty();
            });
            EXPECT_TRUE(docked) << "still floating:" << floating;
        });
        const std::string stored = StoredLayout();
        for (const auto& pane : kCrowdedWithTwoMore) {
            SCOPED_TRACE(pane.first);
            EXPECT_EQ(PaneSetting(stored, pane.first, "state") & (kFloatingFlag | kHiddenFlag), 0);
            EXPECT_EQ(DockSide(stored, pane.first), DockSide(left, pane.first));
        }
    }
    EXPECT_EQ(complaints, "") << "the toolkit complained on the terminal";
}

// The built program started under the window manager on a desktop whose
// second monitor was plugged in while the window manager ran: the main window
// of a first start, and one stored at a size or a place no single monitor
// shows, comes up wholly on a monitor, its caption and menu bar on the
// screen, and is stored so.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "managed_windows.h"
#include "program_run.h"

namespace {

using namespace programrun;

class WindowFirstStart : public ProgramRun
{
protected:
    const std::string config = kHome + "/.Veltamo5";

    void SetUp() override
    {
        const std::string alsaConfig = kHome + "/asound-empty.conf";
        std::ofstream(alsaConfig).close();
        setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
        ASSERT_EQ(Monitors().size(), 2u) << "the second monitor was not plugged in";
    }

    long Stored(const std::string& key)
    {
        for (const std::string& line : Lines(config))
            if (line.rfind(key + "=", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
        return -999999;
    }

    // The stored settings with the window's place and size replaced.
    void StoreGeometry(int x, int y, int width, int height)
    {
        std::string text;
        for (const std::string& line : Lines(config))
            if (line.rfind("posx=", 0) != 0 && line.rfind("posy=", 0) != 0 && line.rfind("width=", 0) != 0 &&
                line.rfind("height=", 0) != 0)
                text += line + "\n";
        std::ofstream(config) << "posx=" << x << "\nposy=" << y << "\nwidth=" << width << "\nheight=" << height
                              << "\n" << text;
    }

};

TEST_F(WindowFirstStart, TheWindowComesUpWhollyOnAMonitorAndIsStoredSo)
{
    struct Case
    {
        const char* name;
        bool storedGeometry;
        int x, y, width, height;  // stored
        int monitor;              // that shows the window whole
        int shownWidth, shownHeight;
    };
    // The left monitor, 1600 x 1000, is the primary one.
    const Case cases[] = {
        {"first start, nothing stored", false, 0, 0, 0, 0, 0, 1400, 800},
        {"the place the first start left", false, 0, 0, 0, 0, 0, 1400, 800},
        {"as wide as both monitors", true, -1400, 100, 3000, 800, 0, 1600, 800},
        {"higher than the monitors", true, 1700, 50, 1000, 1100, 0, 1000, 1000},
        {"past the right edge of the second monitor", true, 2900, 100, 1000, 650, 1, 1000, 650},
    };
    const std::vector<Monitor> monitors = Monitors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.storedGeometry) StoreGeometry(c.x, c.y, c.width, c.height);
        Start();
        const std::string frame = WaitForFrame();
        ASSERT_FALSE(frame.empty()) << "main frame did not appear";
        Window main;
        const bool whole = WaitUntil([&] {
            main = Describe(frame);
            return main.viewable && monitors[c.monitor].Holds(main) && main.OuterRight() - main.OuterLeft() == c.shownWidth &&
                   main.OuterBottom() - main.OuterTop() == c.shownHeight;
        });
        EXPECT_TRUE(whole) << "shown at " << main.Place();
        Quit(frame);
        EXPECT_EQ(Stored("posx"), main.OuterLeft());
        EXPECT_EQ(Stored("posy"), main.OuterTop());
        EXPECT_EQ(Stored("width"), main.OuterRight() - main.OuterLeft());
        EXPECT_EQ(Stored("height"), main.OuterBottom() - main.OuterTop());
    }
}

} // namespace

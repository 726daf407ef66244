// The built program's top-level windows as the window manager has them:
// where each lies with its decorations, and which monitors the display has.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace programrun {

// A top-level window as the window manager has it: its client rectangle and
// its decorations around it.
struct Window
{
    // id is passed to xdotool, xwininfo and xprop exactly as given; name is the trimmed title.
    std::string id, name;
    // The client area's absolute upper-left corner and its size from xwininfo, decorations not
    // included.
    int x = 0, y = 0, width = 0, height = 0;
    // Frame widths in _NET_FRAME_EXTENTS order: left, right, top, bottom; they stay zero when that
    // property is not set.
    int left = 0, right = 0, top = 0, bottom = 0;
    bool viewable = false;

    // For example x 100, left 5, width 800 and right 5 give OuterLeft 95 and OuterRight 905, an
    // outer width of 810.
    int OuterLeft() const { return x - left; }
    int OuterTop() const { return y - top; }
    int OuterRight() const { return x + width + right; }   // one past
    int OuterBottom() const { return y + height + bottom; } // one past
    // The name and frame widths are not compared, so a retitled window still equals itself.
    bool operator==(const Window& o) const
    {
        return id == o.id && x == o.x && y == o.y && width == o.width && height == o.height && viewable == o.viewable;
    }
    std::string Place() const
    {
        return std::to_string(OuterLeft()) + "," + std::to_string(OuterTop()) + " " +
               std::to_string(OuterRight() - OuterLeft()) + "x" + std::to_string(OuterBottom() - OuterTop());
    }
};

// atoi skips spaces after the first match of label and stops at a non-digit; a missing label gives
// 0, which cannot be told from a real 0.
inline int Field(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + label.size());
}

inline Window Describe(const std::string& id)
{
    Window w;
    w.id = id;
    w.name = Trim(Shell("xdotool getwindowname " + id + " 2>/dev/null").out);
    const std::string info = Shell("xwininfo -id " + id + " 2>/dev/null").out;
    w.x = Field(info, "Absolute upper-left X:");
    w.y = Field(info, "Absolute upper-left Y:");
    w.width = Field(info, "Width:");
    w.height = Field(info, "Height:");
    w.viewable = info.find("IsViewable") != std::string::npos;
    // Text like "... = 5, 5, 30, 5": commas become spaces so four numbers can be streamed after
    // the '='.
    std::string extents = Shell("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null").out;
    const size_t equals = extents.find('=');
    if (equals != std::string::npos) {
        for (char& c : extents)
            if (c == ',') c = ' ';
        std::istringstream(extents.substr(equals + 1)) >> w.left >> w.right >> w.top >> w.bottom;
    }
    return w;
}

// Ids are compared as numbers with base 0, so "0x1a00003" and "0x01a00003" are the same window.
inline bool SameWindow(const std::string& a, const std::string& b)
{
    return std::strtoul(a.c_str(), nullptr, 0) == std::strtoul(b.c_str(), nullptr, 0);
}

// The program's managed windows, from the bottom of the stack to the top.
inline std::vector<Window> Stack(pid_t pid)
{
    std::vector<Window> windows;
    // The window ids follow '#', bottom of the stack first; with no '#' the result is empty.
    std::string list = Shell("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null").out;
    const size_t hash = list.find('#');
    if (hash == std::string::npos) return windows;
    for (char& c : list)
        if (c == ',') c = ' ';
    std::istringstream ids(list.substr(hash + 1));
    for (std::string id; ids >> id;) {
        const std::string owner = Shell("xprop -id " + id + " _NET_WM_PID 2>/dev/null").out;
        // A window without _NET_WM_PID reads as 0 and is skipped unless pid is 0.
        if (Field(owner, "= ") != pid) continue;
        windows.push_back(Describe(id));
    }
    return windows;
}

struct Monitor
{
    int x = 0, y = 0, width = 0, height = 0;
    // The outer edges are one past, so a window reaching exactly x + width still fits.
    bool Holds(const Window& w) const
    {
        return w.OuterLeft() >= x && w.OuterTop() >= y && w.OuterRight() <= x + width &&
               w.OuterBottom() <= y + height;
    }
};

// The display's monitors, as "xrandr --listmonitors" names them.
inline std::vector<Monitor> Monitors()
{
    std::vector<Monitor> monitors;
    std::istringstream lines(Shell("xrandr --listmonitors 2>/dev/null").out);
    for (std::string line; std::getline(lines, line);) {
        // " 0: left 1600/423x1000/265+0+0  screen"
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::istringstream words(line.substr(colon + 2));
        std::string name, geometry;
        words >> name >> geometry;
        Monitor m;
        // %*d skips the millimetre sizes: the sample line gives width 1600, height 1000, x 0, y 0;
        // a line that does not yield all four numbers is skipped.
        if (std::sscanf(geometry.c_str(), "%d/%*dx%d/%*d+%d+%d", &m.width, &m.height, &m.x, &m.y) == 4)
            monitors.push_back(m);
    }
    return monitors;
}

} // namespace programrun

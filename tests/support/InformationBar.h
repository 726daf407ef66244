// The information bar as a test reads it: the line the main frame shows,
// taken and cleared, and the clock by which the bar holds back a line said
// again, moved on at each take so that the same line said by the next case
// is shown again.
#pragma once

#include <chrono>
#include <string>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoLog.h"

class InformationBar
{
public:
    InformationBar() { SetLogRepeatClock([this] { return now; }); }
    ~InformationBar() { SetLogRepeatClock(std::chrono::steady_clock::now); }
    InformationBar(const InformationBar&) = delete;
    InformationBar& operator=(const InformationBar&) = delete;

    // The line shown now, in UTF-8; "" when none or there is no main frame.
    static std::string Shown()
    {
        VeltamoWXframeMain* frame = wxTheApp ? wxGetApp().mainFrame : nullptr;
        return frame ? std::string(frame->shownInfoMessage.utf8_str()) : std::string();
    }

    // The line shown now; the bar is cleared and the clock moves on.
    std::string Take()
    {
        const std::string shown = Shown();
        if (VeltamoWXframeMain* frame = wxGetApp().mainFrame) frame->ShowInfoMessage(wxEmptyString);
        now += std::chrono::minutes(2);
        return shown;
    }

private:
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

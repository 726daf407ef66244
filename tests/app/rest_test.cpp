// The program at rest: started in this process on the sample show as a user
// starts it, nothing playing and nothing touched. Then no window is
// repainted and no timer ticks but the clock's once a second (and the sound
// device's own watch); whatever starts to move wakes its display at once
// and lets it sleep again when it stops. The cases run in order and share
// the one start.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <wx/button.h>
#include <wx/event.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "audio/outputVirtual.h"
#include "mixer/audioMixer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"

namespace {

std::string ClassOf(const wxObject* object)
{
    if (!object) return "(none)";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 ? name.get() : typeid(*object).name();
}

// The module a window belongs to, or null.
VeltamoModule* ModuleOf(wxWindow* window)
{
    for (; window; window = window->GetParent())
        if (auto* module = dynamic_cast<VeltamoModule*>(window)) return module;
    return nullptr;
}

// Every timer tick and every paint while it is installed: timers by the
// class of their owner, paints by the module (type) of the window, or the
// window's class outside modules.
class RestWatch : public wxEventFilter
{
public:
    RestWatch() { wxEvtHandler::AddFilter(this); }
    ~RestWatch() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_TIMER) {
            const wxTimer& timer = static_cast<wxTimerEvent&>(event).GetTimer();
            ++ticks[ClassOf(timer.GetOwner())];
        } else if (event.GetEventType() == wxEVT_PAINT) {
            auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
            const VeltamoModule* module = ModuleOf(window);
            ++paints[module ? std::string(module->type.utf8_str()) : ClassOf(window)];
        }
        return Event_Skip;
    }

    static std::string Text(const std::map<std::string, int>& counts)
    {
        std::string text;
        for (const auto& [what, n] : counts) text += what + ": " + std::to_string(n) + "\n";
        return text;
    }

    std::map<std::string, int> ticks, paints;
};

// The sound devices keep their own watch on the machine; the rest is ours.
bool DeviceWatch(const std::string& owner)
{
    return owner == "vltAudioOutput" || owner == "vltAudioInput";
}

class RestTest : public ::testing::Test
{
protected:
    static bool started;

    static void SetUpTestSuite()
    {
        alsacfg::write({{"default", "Default tap", "", ""}});
        Scripted().Reset();
        started = wxGetApp().OnInit();
    }

    static VeltamoWXframeMain* Frame() { return wxGetApp().mainFrame; }

    template <class T>
    static T* Module(const wxString& type)
    {
        const std::vector<VeltamoModule*> modules = wxGetApp().GetModulesByType(type);
        return modules.empty() ? nullptr : dynamic_cast<T*>(modules.front());
    }

    // What ticks and paints over ms of rest.
    static std::unique_ptr<RestWatch> Watch(int ms)
    {
        auto watch = std::make_unique<RestWatch>();
        ProcessEventsFor(ms);
        return watch;
    }

    // Nothing but the clock (and the devices' watch) over 2.5 s.
    static void ExpectRest()
    {
        const auto watch = Watch(2500);
        for (const auto& [owner, n] : watch->ticks) {
            if (DeviceWatch(owner)) continue;
            EXPECT_TRUE(owner == "VeltamoModuleClock" && n <= 3) << "ticking at rest:\n" << RestWatch::Text(watch->ticks);
        }
        for (const auto& [what, n] : watch->paints)
            EXPECT_TRUE(what == "clock" && n <= 3 * 2) << "painted at rest:\n" << RestWatch::Text(watch->paints);
    }
};

bool RestTest::started = false;

TEST_F(RestTest, TheSampleShowAtRestRepaintsAndTicksNothingButTheClock)
{
    ASSERT_TRUE(started);
    ASSERT_NE(Frame(), nullptr);
    ASSERT_TRUE(RunUntil([] { return Frame()->IsShownOnScreen(); }));
    // Loads, the first drawing of every pane and the waveforms settle.
    ProcessEventsFor(3000);
    ExpectRest();
}

}  // namespace

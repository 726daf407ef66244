// The program at rest: started in this process on the sample show as a user
// starts it, nothing playing and nothing touched. Then no window is
// repainted and no timer ticks but the clock's once a second (and the sound
// device's own watch); whatever starts to move wakes its display at once
// and lets it sleep again when it stops. The cases run in order and share
// the one start.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <wx/aui/framemanager.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/event.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "in_process_program.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "mixer/audioMixer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/vltButtonController.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/show/VeltamoModuleTalkover.h"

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
            const std::string owner = ClassOf(timer.GetOwner());
            if (beforeTick) beforeTick(owner);
            ++ticks[owner];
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
    // Called with the owner of every tick before the tick is handled.
    std::function<void(const std::string&)> beforeTick;
};

RemoteCommand NamedCommand(const char* name)
{
    RemoteCommand command;
    command.command = name;
    return command;
}

// The sound devices keep their own watch on the machine; the rest is ours.
bool DeviceWatch(const std::string& owner)
{
    return owner == "vltAudioOutput" || owner == "vltAudioInput";
}

class RestTest : public ::testing::Test
{
protected:
    static bool started;

    static void SetUpTestSuite() { started = inprocess::StartProgram(""); }

    static void TearDownTestSuite()
    {
        if (started) inprocess::CloseProgram();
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
        // The clock's label and its panel; the window system draws the
        // windows beneath them (frame, module panel) with them, and those
        // alone.
        const int clock = watch->paints.count("clock") ? watch->paints.at("clock") : 0;
        EXPECT_LE(clock, 3 * 2) << "painted at rest:\n" << RestWatch::Text(watch->paints);
        for (const auto& [what, n] : watch->paints) {
            const bool underTheClock = what == "VeltamoWXframeMain" || what == "wxPanel";
            EXPECT_TRUE(what == "clock" || (underTheClock && n <= clock))
                << "painted at rest:\n" << RestWatch::Text(watch->paints);
        }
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

TEST_F(RestTest, AListTrackWakesItsTickAndWaveformAtOnceAndBothRestOnceItStops)
{
    auto* player = Module<VeltamoModulePlaylistPlayer>("pplayer");
    ASSERT_TRUE(player && player->remainingLabel);
    const wxString before = player->remainingLabel->GetLabel();
    RestWatch watch;
    player->OnRemoteCommand(NamedCommand("next"));
    // the start of the track wakes the tick, not a later wake-up
    EXPECT_TRUE(player->timer.IsRunning());
    EXPECT_TRUE(RunUntil([&] { return player->remainingLabel->GetLabel() != before; }));
    EXPECT_TRUE(RunUntil([&] { return watch.ticks["audioDisplayDisplay"] > 0; }));
    EXPECT_GT(watch.ticks["VeltamoModulePlaylistPlayer"], 0);
    player->OnRemoteCommand(NamedCommand("stop"));
    ASSERT_TRUE(RunUntil([&] { return !player->currentPlayer; }));
    ProcessEventsFor(300);
    ExpectRest();
}

TEST_F(RestTest, AJingleWakesItsPageAndTabsAndTheyRestOnceItStops)
{
    auto* jingles = Module<VeltamoModuleJinglePlayer>("jplayer");
    ASSERT_TRUE(jingles && jingles->notebook);
    samplerPanelButtons* page = jingles->notebook->GetGroupPage(0);
    ASSERT_TRUE(page && !page->GetButtons().empty());
    vltButtonController* button = page->GetButtons().front();
    ASSERT_TRUE(button->IsLoaded());
    RestWatch watch;
    button->RemoteTrigger();
    ASSERT_TRUE(button->player->IsPlaying());
    // the page blinks and the tab shows the playing group
    EXPECT_TRUE(RunUntil([&] { return watch.ticks["samplerPanelButtons"] > 0 && watch.ticks["samplerNotebook"] > 0; }))
        << RestWatch::Text(watch.ticks);
    button->RemoteTrigger();
    ASSERT_TRUE(RunUntil([&] { return !button->player->IsPlaying(); }));
    ProcessEventsFor(1100);
    ExpectRest();
}

TEST_F(RestTest, TheMixerMetersOnlyWhileShownAndItsStripsBlinkOnlyWhileTalkoverIsOn)
{
    audioMixer* mixer = wxGetApp().mixer;
    auto* talkover = Module<VeltamoModuleTalkover>("talkover");
    ASSERT_TRUE(mixer && talkover);
    wxAuiPaneInfo& pane = Frame()->dockManager.GetPane(mixer);
    ASSERT_TRUE(pane.IsOk());
    ASSERT_FALSE(pane.IsShown());
    // Hidden since the start, so asleep: showing it wakes the meters at once.
    RestWatch watch;
    pane.Show();
    Frame()->dockManager.Update();
    EXPECT_TRUE(RunUntil([&] { return watch.ticks["audioMixer"] >= 2; })) << RestWatch::Text(watch.ticks);

    std::vector<wxCheckBox*> boxes;
    std::function<void(wxWindow*)> collect = [&](wxWindow* w) {
        if (auto* box = dynamic_cast<wxCheckBox*>(w)) boxes.push_back(box);
        for (wxWindow* child : w->GetChildren()) collect(child);
    };
    collect(mixer);
    auto saying = [&](const wxString& text) {
        return std::count_if(boxes.begin(), boxes.end(), [&](wxCheckBox* b) { return b->GetLabel() == text; });
    };
    ASSERT_GT(saying("Enable Talkover"), 0);
    EXPECT_EQ(watch.ticks["audioMixerPanelSource"], 0) << "no strip blinks without talkover";
    // the mixer's next tick shows it, not a blink period later: no mixer
    // tick after the first finds it unshown
    int unshownAtTick = 0;
    watch.beforeTick = [&](const std::string& owner) {
        if (owner == "audioMixer" && saying("Talkover active!") == 0) ++unshownAtTick;
    };
    ASSERT_TRUE(talkover->Toggle());
    EXPECT_TRUE(RunUntil([&] { return saying("Talkover active!") > 0; }));
    watch.beforeTick = nullptr;
    EXPECT_LE(unshownAtTick, 1);
    EXPECT_TRUE(RunUntil([&] { return watch.ticks["audioMixerPanelSource"] > 0; }));
    talkover->Toggle();
    EXPECT_TRUE(RunUntil([&] { return saying("Talkover active!") == 0; }));

    pane.Hide();
    Frame()->dockManager.Update();
    ProcessEventsFor(300);
    ExpectRest();
}

}  // namespace

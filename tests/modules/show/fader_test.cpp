// The fader module over real channels: virtual outputs and outputs on the
// dummy device, the application's channel notices delivered as the program
// delivers them. The list and the binding, the slider both ways, a muted
// channel, the stored position, and a bound channel deleted under the fader.
#include <gtest/gtest.h>

#include <wx/choice.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "audio/AudioChannelConfig.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "controls/vltFader.h"
#include "modules/show/VeltamoModuleFader.h"
#include "vltaudio.h"

namespace {

std::string S(const wxString& text) { return std::string(text.utf8_str()); }

class FaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        wxGetApp().ListenToChannelNotices(true);
    }
    static void TearDownTestSuite()
    {
        wxGetApp().ListenToChannelNotices(false);
    }

    void SetUp() override
    {
        Scripted().Reset();
        VeltamoWXApp& app = wxGetApp();
        static int counter = 0;
        app.database.Open(CreateShowdeckFile(wxGetHomeDir() + wxString::Format("/fader%d", ++counter)));
        // The channel notices reach the faders while a showdeck is loaded;
        // the flag stands in for the show.
        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        app.mainFrame = frame;
        frame->showdeckLoaded = true;
    }

    void TearDown() override
    {
        VeltamoWXApp& app = wxGetApp();
        frame->showdeckLoaded = false;
        frame->Destroy();
        ProcessEvents();
        app.mainFrame = nullptr;
        for (outputVirtual* o : app.virtualOutputs) delete o;
        app.virtualOutputs.clear();
        for (vltAudioOutput* o : app.outputs) delete o;
        app.outputs.clear();
        ProcessEvents();
        app.database.Close();
    }

    static outputVirtual* Virtual(const char* name)
    {
        auto* output = new outputVirtual(name);
        wxGetApp().virtualOutputs.push_back(output);
        return output;
    }

    static vltAudioOutput* Hardware(const char* name)
    {
        AudioChannelConfig c;
        c.driver = "dummy";
        c.uuid = "dummy";
        c.caption = c.devicecaption = name;
        auto* output = new vltAudioOutput(name);
        wxGetApp().outputs.push_back(output);
        EXPECT_TRUE(output->Init(c, true));
        return output;
    }

    // A fader as the frame makes one: constructed, then loaded.
    VeltamoModuleFader* Make(int id = -1)
    {
        auto* fader = new VeltamoModuleFader(frame->modulePanel, id);
        EXPECT_TRUE(fader->LoadModuleData());
        return fader;
    }

    static std::vector<std::string> Items(VeltamoModuleFader* fader)
    {
        std::vector<std::string> items;
        for (unsigned int i = 0; i < fader->channelChoice->GetCount(); ++i)
            items.push_back(S(fader->channelChoice->GetString(i)));
        return items;
    }

    // The user moves the slider.
    static void Slide(VeltamoModuleFader* fader, int value)
    {
        fader->slider->SetValue(value);
        wxCommandEvent event(wxEVT_SLIDER, fader->slider->GetId());
        event.SetEventObject(fader->slider);
        event.SetInt(value);
        fader->slider->GetEventHandler()->ProcessEvent(event);
    }

    // The user picks an item of the list.
    static void Pick(VeltamoModuleFader* fader, int index)
    {
        fader->channelChoice->SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, fader->channelChoice->GetId());
        event.SetEventObject(fader->channelChoice);
        event.SetInt(index);
        fader->channelChoice->GetEventHandler()->ProcessEvent(event);
    }

    static float StreamVolume(mixerChannel* channel)
    {
        float volume = -1.0f;
        BASS_ChannelGetAttribute(channel->mixerStream, BASS_ATTRIB_VOL, &volume);
        return volume;
    }

    VeltamoWXframeMain* frame = nullptr;
};

// The list holds the virtual outputs, then the hardware outputs; the slider
// drives the bound channel and follows it, and every fader on the same
// channel follows the one that moved.
TEST_F(FaderTest, DrivesAndFollowsItsChannel)
{
    outputVirtual* a = Virtual("Player A");
    outputVirtual* b = Virtual("Player B");
    vltAudioOutput* main = Hardware("Main");
    ProcessEvents();
    a->SetVolume(70);
    b->SetVolume(20);
    main->SetVolume(90);
    ProcessEvents();

    VeltamoModuleFader* first = Make();
    VeltamoModuleFader* same = Make();
    VeltamoModuleFader* other = Make();
    EXPECT_EQ(Items(first), (std::vector<std::string>{"Player A", "Player B", "Main"}));
    EXPECT_EQ(first->channel, a);
    EXPECT_EQ(first->slider->GetValue(), 70);
    Pick(other, 2);
    EXPECT_EQ(other->channel, main);
    EXPECT_EQ(other->slider->GetValue(), 90);

    struct Case
    {
        const char* name;
        std::function<void()> act;
        int a;  // volume of A afterwards, shown by first and same
        int main;
    };
    const Case cases[] = {
        {"the slider sets the volume", [&] { Slide(first, 35); }, 35, 90},
        {"a change elsewhere moves the faders", [&] { a->SetVolume(55); }, 55, 90},
        {"the other fader drives only its own", [&] { Slide(other, 10); }, 55, 10},
        {"down to nothing", [&] { Slide(same, 0); }, 0, 10},
        {"and full", [&] { Slide(first, 100); }, 100, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        ProcessEvents();
        EXPECT_EQ(a->GetVolume(), c.a);
        EXPECT_EQ(first->slider->GetValue(), c.a);
        EXPECT_EQ(same->slider->GetValue(), c.a);
        EXPECT_EQ(main->GetVolume(), c.main);
        EXPECT_EQ(other->slider->GetValue(), c.main);
        EXPECT_EQ(b->GetVolume(), 20);
        EXPECT_NEAR(StreamVolume(a), c.a / 100.0f, 1e-3f);
    }

    // A muted channel takes the percentage and stays silent.
    a->SetMute(true);
    Slide(first, 60);
    ProcessEvents();
    EXPECT_EQ(a->GetVolume(), 60);
    EXPECT_TRUE(a->IsMuted());
    EXPECT_EQ(StreamVolume(a), 0.0f);
    EXPECT_EQ(same->slider->GetValue(), 60);

    // A channel made later joins the list; each fader keeps its channel at
    // its new place.
    outputVirtual* c = Virtual("Player C");
    ProcessEvents();
    EXPECT_EQ(Items(other), (std::vector<std::string>{"Player A", "Player B", "Player C", "Main"}));
    EXPECT_EQ(other->channel, main);
    EXPECT_EQ(other->channelChoice->GetSelection(), 3);
    EXPECT_EQ(first->channel, a);
    EXPECT_EQ(c->GetVolume(), 100);
}

// The stored position in the list, as found at load time.
TEST_F(FaderTest, RowsRoundTrip)
{
    VeltamoWXApp& app = wxGetApp();
    Virtual("Player A");
    outputVirtual* b = Virtual("Player B");
    vltAudioOutput* main = Hardware("Main");
    ProcessEvents();
    struct Case
    {
        const char* name;
        std::vector<ModuleSettingRow> rows;
        mixerChannel* bound;
        int saved;
    };
    const Case cases[] = {
        {"no row: the first", {}, app.virtualOutputs[0], 0},
        {"the second", {{"selected_channel", "1"}}, b, 1},
        {"a hardware output", {{"selected_channel", "2"}}, main, 2},
        {"nothing selected when saved", {{"selected_channel", "-1"}}, app.virtualOutputs[0], 0},
        {"beyond the list", {{"selected_channel", "3"}}, app.virtualOutputs[0], 0},
        {"far beyond", {{"selected_channel", "4294967297"}}, app.virtualOutputs[0], 0},
        {"not a number", {{"selected_channel", "Main"}}, app.virtualOutputs[0], 0},
        {"the last row wins", {{"selected_channel", "2"}, {"selected_channel", "1"}}, b, 1},
        {"other names are ignored", {{"hotkey_x", "65,1,0,0"}, {"channel", "2"}}, app.virtualOutputs[0], 0},
    };
    int id = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString key = wxString::Format("fader_%d", ++id);
        VeltamoModule::WriteSettingRows(app.database, key, c.rows, false);
        VeltamoModuleFader* fader = Make(id);
        EXPECT_EQ(fader->channel, c.bound);
        EXPECT_EQ(fader->slider->GetValue(), c.bound->GetVolume());
        EXPECT_TRUE(fader->SaveModuleData(false));
        const std::vector<ModuleSettingRow> rows = fader->ReadSettingRows();
        // The position first, then what names the channel itself.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(S(rows[0].name), "selected_channel");
        EXPECT_EQ(S(rows[0].value), std::to_string(c.saved));
        EXPECT_EQ(S(rows[1].value), S(VeltamoModuleFader::ChannelIdentity(c.bound)));
        EXPECT_EQ(S(rows[2].value), S(c.bound->GetName()));
        EXPECT_TRUE(fader->SaveModuleData(true));
        EXPECT_TRUE(fader->ReadSettingRows().empty());
        fader->Destroy();
    }

    // Without any channel nothing is selected, which is stored as -1 and
    // loads as the first channel once there is one.
    for (outputVirtual* o : app.virtualOutputs) delete o;
    app.virtualOutputs.clear();
    for (vltAudioOutput* o : app.outputs) delete o;
    app.outputs.clear();
    ProcessEvents();
    VeltamoModuleFader* empty = Make(600);
    EXPECT_EQ(empty->channel, nullptr);
    Slide(empty, 20);
    EXPECT_TRUE(empty->SaveModuleData(false));
    ASSERT_EQ(empty->ReadSettingRows().size(), 1u);
    EXPECT_EQ(S(empty->ReadSettingRows()[0].value), "-1");
}

// A show closed and opened again: the fader drives the channel it was set
// to, whatever the list holds when it loads; one that is not there yet (the
// output of a module stored after the fader, a card missing) binds when it
// comes, and until then the fader drives nothing and says so.
TEST_F(FaderTest, KeepsItsChannelAcrossAReopen)
{
    VeltamoWXApp& app = wxGetApp();
    enum Row { HardwareOutput, LaterModule, MissingCard };
    struct Case
    {
        const char* name;
        Row row;
    };
    const Case cases[] = {
        {"a hardware output, a channel more before it", HardwareOutput},
        {"a module's output made after the fader", LaterModule},
        {"a card missing at load, then back", MissingCard},
    };
    auto closeShow = [&app] {
        for (outputVirtual* o : app.virtualOutputs) delete o;
        app.virtualOutputs.clear();
        for (vltAudioOutput* o : app.outputs) delete o;
        app.outputs.clear();
        ProcessEvents();
    };
    int id = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // The show as it was saved.
        Virtual("Editor");
        outputVirtual* list = Virtual("List player");
        list->channelId = "pplayer_42";
        vltAudioOutput* main = Hardware("Main out");
        vltAudioOutput* card = Hardware("Card");
        ProcessEvents();
        mixerChannel* wanted = c.row == HardwareOutput ? static_cast<mixerChannel*>(main)
                               : c.row == LaterModule  ? static_cast<mixerChannel*>(list)
                                                       : static_cast<mixerChannel*>(card);
        const wxString wantedName = wanted->GetName();
        VeltamoModuleFader* fader = Make(id);
        const std::vector<std::string> items = Items(fader);
        const auto at = std::find(items.begin(), items.end(), S(wantedName));
        ASSERT_NE(at, items.end());
        Pick(fader, int(at - items.begin()));
        ASSERT_EQ(fader->channel, wanted);
        EXPECT_TRUE(fader->SaveModuleData(false));
        fader->Destroy();
        closeShow();

        // Opened again: the channels the fader finds when it loads.
        Virtual("Editor");
        outputVirtual* keep = Virtual("Input 1");
        keep->SetVolume(40);
        if (c.row != LaterModule) Virtual("List player")->channelId = "pplayer_42";
        vltAudioOutput* reopenedMain = Hardware("Main out");
        if (c.row != MissingCard) Hardware("Card");
        ProcessEvents();
        fader = Make(id);
        mixerChannel* bound = reopenedMain;
        if (c.row != HardwareOutput) {
            // Not there: nothing driven, and the list says which is awaited.
            EXPECT_EQ(fader->channel, nullptr);
            EXPECT_EQ(S(fader->channelChoice->GetStringSelection()), S(wantedName + " (not available)"));
            Slide(fader, 5);
            EXPECT_EQ(keep->GetVolume(), 40);
            if (c.row == LaterModule) {
                outputVirtual* later = Virtual("List player");
                later->channelId = "pplayer_42";
                bound = later;
            } else {
                bound = Hardware("Card");
            }
            bound->SetVolume(65);
            ProcessEvents();
        }
        EXPECT_EQ(fader->channel, bound);
        EXPECT_EQ(S(fader->channelChoice->GetStringSelection()), S(wantedName));
        EXPECT_EQ(fader->slider->GetValue(), bound->GetVolume());
        Slide(fader, 25);
        EXPECT_EQ(bound->GetVolume(), 25);
        EXPECT_EQ(keep->GetVolume(), 40);

        fader->Destroy();
        closeShow();
    }
}

// The channel goes while the fader drives it, before its notices arrive:
// the fader never touches it again, and after the refill it drives nothing,
// and says so, until the operator picks a channel, which it then shows at
// that channel's level: it never moves a channel it was not set to.
// Virtual and hardware outputs.
TEST_F(FaderTest, ChannelDeletedWhileBoundIsNeverUsedAgain)
{
    VeltamoWXApp& app = wxGetApp();
    for (const bool hardware : {false, true}) {
        SCOPED_TRACE(hardware ? "hardware output" : "virtual output");
        outputVirtual* keep = Virtual("Keep");
        keep->SetVolume(40);
        mixerChannel* doomed = hardware ? static_cast<mixerChannel*>(Hardware("Doomed")) : Virtual("Doomed");
        ProcessEvents();
        VeltamoModuleFader* fader = Make();
        Pick(fader, 1);
        ASSERT_EQ(fader->channel, doomed);
        Slide(fader, 80);
        EXPECT_EQ(doomed->GetVolume(), 80);

        // A volume notice of the channel is still queued when it goes.
        doomed->SetVolume(65);
        if (hardware)
            app.outputs.erase(std::find(app.outputs.begin(), app.outputs.end(), doomed));
        else
            app.virtualOutputs.erase(std::find(app.virtualOutputs.begin(), app.virtualOutputs.end(), doomed));
        delete doomed;

        // Before the notices: it counts as no channel.
        EXPECT_EQ(fader->GetLiveChannel(), nullptr);
        Slide(fader, 10);
        fader->UpdateFader();
        EXPECT_EQ(fader->slider->GetValue(), 10);
        EXPECT_EQ(keep->GetVolume(), 40);

        // The volume and destroyed notices arrive.
        ProcessEvents();
        EXPECT_EQ(Items(fader), (std::vector<std::string>{"Keep", "Doomed (not available)"}));
        EXPECT_EQ(S(fader->channelChoice->GetStringSelection()), "Doomed (not available)");
        EXPECT_EQ(fader->channel, nullptr);
        Slide(fader, 11);
        EXPECT_EQ(keep->GetVolume(), 40);

        // The operator's pick binds, at the level of what it now drives.
        Pick(fader, 0);
        EXPECT_EQ(fader->channel, keep);
        EXPECT_EQ(fader->slider->GetValue(), 40);
        Slide(fader, 30);
        EXPECT_EQ(keep->GetVolume(), 30);

        fader->Destroy();
        for (outputVirtual* o : app.virtualOutputs) delete o;
        app.virtualOutputs.clear();
        ProcessEvents();
    }
}

}  // namespace

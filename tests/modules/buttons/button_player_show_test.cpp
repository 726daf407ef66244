// The button player in a whole start of the program: the first start opens
// the sample show, whose button player comes with its groups, and a mouse
// click, a hotkey and a MIDI note each play a jingle that the device thread
// writes to ALSA's default device, a file tap here. The cases run in order
// and share the one start.
#include <gtest/gtest.h>

#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "audio/bassplayer.h"
#include "audio_fixtures.h"
#include "in_process_program.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "remote/MidiInterface.h"

namespace {

std::string defaultTap;

// The loudest sample the device wrote from byte offset from on.
float PeakSince(long from)
{
    const std::vector<float> tapped = alsacfg::readFloats(defaultTap, from - from % 32);
    float peak = 0.0f;
    for (float v : tapped) peak = std::max(peak, std::fabs(v));
    return peak;
}

class ButtonPlayerShow : public ::testing::Test
{
protected:
    static bool started;

    static void SetUpTestSuite()
    {
        defaultTap = fixtures::dir() + "/default.raw";
        started = inprocess::StartProgram(defaultTap);
    }

    static void TearDownTestSuite() { inprocess::CloseProgram(); }

    void SetUp() override
    {
        ASSERT_TRUE(started);
        VeltamoWXframeMain* frame = wxGetApp().mainFrame;
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(RunUntil([&] { return frame->IsShownOnScreen(); }));
        const std::vector<VeltamoModule*> players = wxGetApp().GetModulesByType("jplayer");
        ASSERT_EQ(players.size(), 1u);
        auto* player = dynamic_cast<VeltamoModuleJinglePlayer*>(players[0]);
        ASSERT_NE(player, nullptr);
        notebook = player->notebook;
        ASSERT_NE(notebook, nullptr);
    }

    // The button of the sample show's group with that description.
    vltButtonController* Button(const wxString& group, const wxString& description)
    {
        const int index = notebook->FindGroup(group);
        if (index == wxNOT_FOUND) return nullptr;
        for (vltButtonController* button : notebook->GetGroupPage(size_t(index))->GetButtons())
            if (button->GetData()->description == description) return button;
        return nullptr;
    }

    // Stops every button and waits until the device writes silence again,
    // so the next case hears only what it starts.
    void Silence()
    {
        for (size_t p = 0; p < notebook->GetPageCount(); ++p)
            for (vltButtonController* button : notebook->GetGroupPage(p)->GetButtons())
                if (button->player && button->player->IsPlaying()) button->Stop(0);
        for (int tries = 0; tries < 20; ++tries) {
            const long from = alsacfg::fileSize(defaultTap);
            ProcessEventsFor(250);
            if (PeakSince(from) < 1e-4f) return;
        }
        ADD_FAILURE() << "the device did not fall silent";
    }

    // Runs press and expects the button to play and its sound to reach the
    // tap within a second.
    void ExpectPlays(vltButtonController* button, const std::function<void()>& press)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsLoaded()) << button->GetData()->path.utf8_str().data();
        Silence();
        const long from = alsacfg::fileSize(defaultTap);
        press();
        EXPECT_TRUE(RunUntil([&] { return button->player->IsPlaying(); }));
        EXPECT_TRUE(RunUntil([&] { return PeakSince(from) > 0.05f; })) << "peak " << PeakSince(from);
        Silence();
    }

    samplerNotebook* notebook = nullptr;
};

bool ButtonPlayerShow::started = false;

TEST_F(ButtonPlayerShow, TheSampleShowOpensWithItsButtonGroups)
{
    ASSERT_EQ(notebook->GetPageCount(), 3u);
    EXPECT_EQ(notebook->GetPageText(0), "Jingles");
    EXPECT_EQ(notebook->GetPageText(1), "Stingers");
    EXPECT_EQ(notebook->GetPageText(2), "Tones");
    EXPECT_EQ(notebook->GetSelection(), 0);
    const size_t counts[] = {3, 4, 2};
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(notebook->GetPageText(p).utf8_str().data());
        const std::vector<vltButtonController*> buttons = notebook->GetGroupPage(p)->GetButtons();
        ASSERT_EQ(buttons.size(), counts[p]);
        // The files lie beside the copied show and all load.
        for (vltButtonController* button : buttons) EXPECT_TRUE(button->IsLoaded());
    }
    // Nothing asked the operator anything on the way. (Shown log lines are
    // left out: a loaded machine may report a recovered device underrun.)
    for (const auto& call : Scripted().calls)
        if (call.kind.rfind("Log", 0) != 0)
            ADD_FAILURE() << "unexpected " << call.kind << ": " << call.message.utf8_str().data();
}

TEST_F(ButtonPlayerShow, AMouseClickPlaysAJingle)
{
    vltButtonController* button = Button("Jingles", "Welcome");
    ExpectPlays(button, [&] {
        wxGetApp().mainFrame->Raise();
        ProcessEventsFor(200);
        ASSERT_TRUE(button->IsShownOnScreen());
        ClickInTheMiddle(button);
    });
}

TEST_F(ButtonPlayerShow, AHotkeyPlaysAJingleOfAGroupNotShown)
{
    vltButtonController* button = Button("Stingers", "Rise");
    ASSERT_NE(notebook->GetSelection(), notebook->FindGroup("Stingers"));
    ExpectPlays(button, [&] {
        VeltamoWXframeMain* frame = wxGetApp().mainFrame;
        frame->Raise();
        frame->SetFocus();
        ProcessEventsFor(200);
        wxUIActionSimulator input;
        input.Char(WXK_F5);
    });
}

TEST_F(ButtonPlayerShow, AMidiNotePlaysAJingle)
{
    vltButtonController* button = Button("Stingers", "Drop");
    // As the MIDI input thread hands a received note on to the program.
    ExpectPlays(button, [] { MidiInterface::QueueInput({0x90, 62, 100}); });
}

}  // namespace

// Nothing the operator did not ask for blocks the window: in a whole start
// of the program on the sample show, each thing that happens by itself
// while a show runs says so in the information bar, no box is left to
// answer, and a click on "Stop all players" stops a playing jingle at once.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "audio/bassplayer.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "broadcast/VeltamoModuleCaster.h"
#include "in_process_program.h"
#include "loopback_socket.h"
#include "mixer_support.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "modules/players/StationConnect.h"
#include "modules/players/VeltamoModuleRadio.h"
#include "modules/show/VeltamoModuleStopAll.h"
#include "remote/OSCMessage.h"
#include "remote/wxOSCThreadEvent.h"
#include "station_server.h"
#include "test_files.h"
#include "url_http.h"

namespace {

using mixertest::ClickTool;
using mixertest::PickDevice;
using mixertest::S;

std::string defaultTap;
stationtest::Station* station = nullptr;

// Returns the first module of the given type, or null when there is none or it is not a Module.
// The rows look modules up through this each time rather than keeping pointers.
template <class Module> Module* First(const char* type)
{
    const std::vector<VeltamoModule*> modules = wxGetApp().GetModulesByType(type);
    return modules.empty() ? nullptr : dynamic_cast<Module*>(modules[0]);
}

// The program is started once for the whole suite, so every row runs in the same program, and each
// row must leave it as the next one needs it.
class UnaskedMessages : public ::testing::Test
{
protected:
    // Set by SetUpTestSuite. SetUp asserts it, so no test runs against a program that never came
    // up.
    static bool started;

    static void SetUpTestSuite()
    {
        defaultTap = fixtures::dir() + "/default.raw";
        // A station that falls silent is given up after a second, not ten.
        vlt::setUrlTimesForTests(std::chrono::seconds(5), std::chrono::seconds(1));
        // The station lives until TearDownTestSuite, and the stream player rows point at it.
        station = new stationtest::Station(1000);
        // The start comes after the URL timings are set, so the program's stream connections use
        // the one-second limit.
        started = inprocess::StartProgram(defaultTap);
    }

    static void TearDownTestSuite()
    {
        // The program closes first. Its stream connections are then waited for, up to kHangMs,
        // before the station they may still talk to is deleted.
        inprocess::CloseProgram();
        EXPECT_TRUE(vlt::StationConnect::WaitForAll(kHangMs));
        delete station;
        station = nullptr;
        // Sets the second timing back to ten seconds so that later suites in this process do not
        // keep the one-second limit.
        vlt::setUrlTimesForTests(std::chrono::seconds(5), std::chrono::seconds(10));
    }

    void SetUp() override
    {
        ASSERT_TRUE(started);
        // A loaded machine's dropout would take the bar from the line a row
        // looks for.
        wxGetApp().ListenToAudioLayer(false);
    }

    static VeltamoWXframeMain* Frame() { return wxGetApp().mainFrame; }

    // The sample show's first jingle.
    static vltButtonController* Jingle()
    {
        auto* player = First<VeltamoModuleJinglePlayer>("jplayer");
        // Returns null when the jingle player is missing or its notebook has no pages; callers
        // assert on the result.
        if (!player || !player->notebook || player->notebook->GetPageCount() == 0) return nullptr;
        const std::vector<vltButtonController*> buttons = player->notebook->GetGroupPage(0)->GetButtons();
        return buttons.empty() ? nullptr : buttons[0];
    }

    // Walks the children of the mixer's outputs panel for the strip showing this channel. Returns
    // null without a mixer or without a match.
    static audioMixerPanelOutput* StripOf(const mixerChannel* channel)
    {
        auto* mixer = wxGetApp().mixer;
        if (!mixer) return nullptr;
        for (wxWindow* child : mixer->GetOutputsPanel()->GetChildren())
            if (auto* strip = dynamic_cast<audioMixerPanelOutput*>(child))
                if (strip->GetChannel() == channel) return strip;
        return nullptr;
    }

    // A command of an output strip's menu, as choosing it does.
    static void StripCommand(audioMixerPanelOutput* strip, long id)
    {
        ASSERT_NE(strip, nullptr);
        // The event carries the strip as its object and goes to the strip's own handler, as a pick
        // from its menu would.
        wxCommandEvent event(wxEVT_MENU, int(id));
        event.SetEventObject(strip);
        strip->HandleWindowEvent(event);
    }

    // An output the mixer adds, on the device of that name.
    static vltAudioOutput* AddOutput(const wxString& caption, const wxString& device = _("Dummy output"))
    {
        // The answer is queued before the click, because the click opens the modal device picker,
        // which takes the next scripted answer.
        Scripted().modalAnswers.push_back(PickDevice(device, caption));
        ClickTool(wxGetApp().mixer, "Add output");
        // Looks the output up by caption, so the result is null when no output of that name was
        // added.
        for (vltAudioOutput* output : wxGetApp().outputs)
            if (output->GetName() == caption) return output;
        return nullptr;
    }

    static void StartBroadcast(VeltamoModuleCaster* caster, vltAudioOutput* from)
    {
        ASSERT_NE(caster, nullptr);
        // A local server on a free port: the broadcast needs nothing outside the test machine.
        caster->settings.type = "local";
        caster->settings.port = wxString::Format("%d", loopback::freePort());
        caster->sourceOutput = from;
        caster->sourceName = from->GetName();
        wxCommandEvent press(wxEVT_BUTTON, caster->startStopButtonId);
        caster->ProcessWindowEvent(press);
        // The encoder handle turns nonzero once the broadcast runs; the rows that follow rely on
        // it being on air.
        ASSERT_TRUE(RunUntil([&] { return caster->GetEncoder() != 0; }));
    }

    // A command that reaches the program over OSC, as its receiver thread
    // hands it on.
    static void Osc(const std::string& address)
    {
        wxEvtHandler* frame = Frame();
        // The event is queued from another thread, and that thread is joined, so the command takes
        // the frame's event queue as a real OSC message does. It is handled only when events are
        // next processed, as in saidOrShown's wait.
        std::thread receiver([frame, address] {
            auto* event = new wxOSCThreadEvent(vltEVT_OSC_MESSAGE, wxID_ANY);
            OSCMessage message;
            message.Init(address, 1);
            event->SetMessage(message);
            wxQueueEvent(frame, event);
        });
        receiver.join();
    }

    // Boxes shown since the last reset, other than the questions of a
    // command the operator gave.
    static std::string Boxes()
    {
        std::string shown;
        for (const RecordedInteraction& call : Scripted().calls) {
            // A yes/no message box counts as the question of a command and is skipped. Every other
            // message box, and any call whose kind starts with "LogMessage", is listed. For
            // example, an OK box gives a new line, then MessageBox "caption": text, with the first
            // of its messages added after " | ".
            const bool question = call.kind == "MessageBox" && (call.style & wxYES_NO);
            if ((call.kind == "MessageBox" && !question) || call.kind.rfind("LogMessage", 0) == 0)
                shown += "\n" + call.kind + " \"" + S(call.caption) + "\": " + S(call.message) +
                         (call.messages.empty() ? "" : " | " + S(call.messages[0]));
        }
        // Empty when nothing was shown, which is what ExpectTheWindowFree requires.
        return shown;
    }

    static bool Said(const std::string& text)
    {
        // A substring match on the bar's text; false while there is no frame.
        return Frame() && S(Frame()->shownInfoMessage).find(text) != std::string::npos;
    }

    // No box or modal window stands over the show, the bar says what
    // happened, and "Stop all players" stops a playing jingle when clicked.
    void ExpectTheWindowFree(const std::string& said)
    {
        ProcessEventsFor(300);  // a box queued for later comes by now
        EXPECT_EQ(Boxes(), "");
        // A dialog left modal would block the window even though no box was recorded.
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<wxDialog*>(window)) {
                EXPECT_FALSE(dialog->IsModal()) << S(dialog->GetTitle());
            }
        }
        if (!said.empty()) {
            EXPECT_TRUE(Said(said)) << "the bar: " << S(Frame()->shownInfoMessage);
        }

        auto* stopAll = First<VeltamoModuleStopAll>("stopallsounds");
        vltButtonController* jingle = Jingle();
        ASSERT_NE(stopAll, nullptr);
        ASSERT_NE(jingle, nullptr);
        // With no fade, the stop must take effect at once rather than after a fade.
        stopAll->SetFadeTime(0);
        jingle->Play();
        ASSERT_TRUE(RunUntil([&] { return jingle->player && jingle->player->IsPlaying(); }));
        // The click is a pointer click in the middle of the button, so the frame is raised and the
        // button waited for until it is on screen.
        Frame()->Raise();
        ASSERT_TRUE(RunUntil([&] { return stopAll->stopButton->IsShownOnScreen(); }));
        ClickInTheMiddle(stopAll->stopButton);
        EXPECT_TRUE(RunUntil([&] { return !jingle->player->IsPlaying(); })) << "the jingle plays on";
    }
};

bool UnaskedMessages::started = false;

TEST_F(UnaskedMessages, WhatHappensByItselfLeavesTheWindowFree)
{
    struct Row
    {
        const char* name;
        // Makes it happen and waits until it has; what the bar then says.
        std::function<void()> happen;
        std::string said;
    };
    // Looked up on every call, so a row always gets the module as it is at that moment.
    const auto radio = [] { return First<VeltamoModuleRadio>("radio"); };
    const auto caster = [] { return First<VeltamoModuleCaster>("caster"); };
    // Passes as soon as the bar says the text or any box is shown. A box then fails in
    // ExpectTheWindowFree, which prints its text.
    const auto saidOrShown = [](const std::string& text) {
        EXPECT_TRUE(RunUntil([&] { return Said(text) || !Boxes().empty(); })) << "nothing said";
    };
    // Holds the recording and the show copy for the rows, and lives until the test ends.
    TempFolder place;
    const Row rows[] = {
        {"a stream player's station stops sending",
         [&] {
             radio()->SetUrl(station->Url("/station"));
             radio()->fadeIn = 0;
             radio()->StartStream();
             ASSERT_TRUE(RunUntil([&] { return radio()->stream != 0; }));
             // With the one-second limit, the silent station ends the stream. Resume lets later
             // rows use the station again.
             station->FallSilent();
             EXPECT_TRUE(RunUntil([&] { return !radio()->IsStreaming(); }));
             saidOrShown("the station stopped sending");
             station->Resume();
         },
         "the station stopped sending, stream ended"},
        {"startstream over OSC to a station that does not answer",
         [&] {
             radio()->SetUrl(stationtest::Station::RefusedUrl());
             Osc("/radio_1/startstream");
             saidOrShown("Could not start stream");
         },
         "Could not start stream (Error: no answer from the station)."},
        {"startstream over OSC to a stream player without an address",
         [&] {
             radio()->SetUrl(_("not configured"));
             Osc("/radio_1/startstream");
             saidOrShown("Could not start stream");
         },
         "Could not start stream (Error: no address set)."},
        {"Hardware settings of the output a broadcast comes from",
         [&] {
             vltAudioOutput* main = wxGetApp().outputs[0];
             StartBroadcast(caster(), main);
             // Picks a rate other than the current one so that the dialog really changes the
             // output: 48000 becomes 44100, and any other rate becomes 48000.
             const int rate = main->GetConfig().samplerate == 48000 ? 44100 : 48000;
             // The answer is queued before the strip command opens the hardware dialog; it sets
             // the new rate on the dialog's panel and confirms.
             Scripted().modalAnswers.push_back([rate](wxDialog& dialog) {
                 AudioChannelConfig config = wxGetApp().outputs[0]->GetConfig();
                 config.samplerate = rate;
                 static_cast<vltAudioDialogConfigChannel&>(dialog).GetPanel()->SetConfig(config);
                 return int(wxID_OK);
             });
             StripCommand(StripOf(main), StripOf(main)->GetHardwareSettingsId());
             saidOrShown("was interrupted");
             // it comes back by itself, and goes off air for the next row
             EXPECT_TRUE(RunUntil([&] { return caster()->GetEncoder() != 0; }));
             // A second press of start/stop takes the broadcast off air, so the next row starts a
             // broadcast of its own.
             wxCommandEvent press(wxEVT_BUTTON, caster()->startStopButtonId);
             caster()->ProcessWindowEvent(press);
         },
         "was interrupted while the output \"Main out\" opened again with its new settings"},
        {"the output a broadcast comes from deleted",
         [&] {
             vltAudioOutput* phones = AddOutput("Phones");
             ASSERT_NE(phones, nullptr);
             StartBroadcast(caster(), phones);
             // Clears the device picker and broadcast start from the record, so only what the
             // delete brings counts.
             Scripted().Reset();
             StripCommand(StripOf(phones), StripOf(phones)->GetDeleteId());
             saidOrShown("The broadcast stopped");
         },
         "The broadcast stopped: its source output \"Phones\" was deleted."},
        {"a recording the program interrupts: its output's card is pulled",
         [&] {
             // Adds a second card, "Booth card", for the output to record from. Writing the
             // configuration again without it, two lines below, pulls that card while the
             // recording runs.
             alsacfg::write({{"default", "Default tap", defaultTap, ""}, {"booth", "Booth card", "", ""}});
             vltAudioOutput* booth = AddOutput("Booth", "Booth card");
             ASSERT_NE(booth, nullptr);
             ASSERT_TRUE(booth->StartRecording(place.Path("booth.wav")));
             Scripted().Reset();
             alsacfg::write({{"default", "Default tap", defaultTap, ""}});
             saidOrShown("is interrupted");
         },
         "Recording of channel Booth to " + S(place.Path("booth.wav")) + " is interrupted: the channel was closed."},
        {"a read-only show with no changes closed",
         [&] {
             const wxString writable = wxGetApp().showdeckPath;
             const wxString copy = place.Path("locked/sample.showdeck");
             ASSERT_TRUE(wxFileName::Mkdir(place.Path("locked")));
             ASSERT_TRUE(wxCopyFile(writable, copy));
             ReadOnly locked(place.Path("locked"));
             // Where the process can write into a read-only folder, the copy is not read-only and
             // the row has nothing to show, so it returns.
             if (!locked.Holds()) {
                 std::printf("skipped: this process writes into read-only folders\n");
                 return;
             }
             // Opens the read-only copy, then the writable original. The copy is closed unchanged,
             // and the program ends on its own show for the rows after.
             for (const wxString& path : {copy, writable}) {
                 Scripted().fileAnswers.push_back(path);
                 ASSERT_TRUE(Frame()->ProcessCommand(int(Frame()->idOpenShowdeck)));
                 ProcessEvents();
                 ASSERT_EQ(S(wxGetApp().showdeckPath), S(path));
             }
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with an empty bar and an empty record, so a text or box left by an
        // earlier row cannot pass or fail it.
        Frame()->ShowInfoMessage(wxEmptyString);
        Scripted().Reset();
        row.happen();
        ExpectTheWindowFree(row.said);
    }
}

}  // namespace

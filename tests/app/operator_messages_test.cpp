// Box or information bar: a message is a box only where it answers what the
// operator just did in the window with the mouse or the keyboard; what a
// hotkey, a MIDI note, an OSC command, a timer, a worker or anything queued
// for later says goes to the bar and the log, and a line said again and
// again is shown once a while.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/OperatorMessages.h"
#include "app/VeltamoLog.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "button_page_standin.h"
#include "frame_fixture.h"
#include "modules/players/VeltamoModuleRadio.h"
#include "remote/Hotkey.h"
#include "remote/MidiInterface.h"
#include "remote/MidiTrigger.h"
#include "remote/OSCMessage.h"
#include "remote/vltMidiEvent.h"
#include "remote/wxOSCThreadEvent.h"

using frametest::S;

namespace {

wxString LogPath()
{
    return wxFileName::GetHomeDir() + "/operator_messages.log";
}

// How often the log file holds text.
size_t InTheLog(const wxString& text)
{
    wxString all;
    wxFFile file(LogPath(), "r");
    if (file.IsOpened()) file.ReadAll(&all);
    size_t n = 0;
    for (size_t at = all.find(text); at != wxString::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

class OperatorMessagesTest : public frametest::FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        ASSERT_TRUE(OpenLogFile(LogPath()));
        // The notes the MIDI input thread queues reach the triggers, as the
        // start-up has it.
        wxGetApp().Bind(vltEVT_MIDI_MESSAGE, &VeltamoWXApp::OnMidiEvent, &wxGetApp());
    }
    static void TearDownTestSuite()
    {
        wxGetApp().Unbind(vltEVT_MIDI_MESSAGE, &VeltamoWXApp::OnMidiEvent, &wxGetApp());
    }

    void SetUp() override
    {
        FrameTest::SetUp();
        SetLogRepeatClock(std::chrono::steady_clock::now);
        MakeFrame(true);
        VeltamoModule* module = CreateModuleByType("radio", frame->modulePanel, -1);
        frame->AddModule(module, wxEmptyString, wxEmptyString, true, true, false);

        // A window of the program with a button that says what the row
        // gives it, and a jingle button whose action says a text.
        window = new wxFrame(nullptr, wxID_ANY, "window", wxDefaultPosition, wxSize(400, 300));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sayButton = new wxButton(window, wxID_ANY, "Say");
        sayButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (onClick) onClick();
            clicked = true;
        });
        sizer->Add(sayButton, 1, wxEXPAND);
        page = new StandInPage(window, 1);
        sizer->Add(page, 1, wxEXPAND);
        window->SetSizer(sizer);
        output = new outputVirtual("Player");
        ButtonData record;
        record.description = "says";
        jingle = page->Add(output, record);
        window->Show();
        window->Raise();
        // The window manager has placed it and given it the input.
        ASSERT_TRUE(RunUntil([&] { return window->IsActive() && jingle->IsShownOnScreen(); }));
        ProcessEventsFor(200);
        Scripted().Reset();
    }

    void TearDown() override
    {
        window->Destroy();
        ProcessEvents();
        delete output;
        FrameTest::TearDown();
        SetLogRepeatClock(std::chrono::steady_clock::now);
    }

    // A real click in the middle of window, and its handling.
    void Click(wxWindow* target)
    {
        clicked = false;
        window->Raise();
        ProcessEventsFor(200);
        ClickInTheMiddle(target);
        if (target == sayButton) {
            EXPECT_TRUE(RunUntil([&] { return clicked; }));
        }
        ProcessEvents();
    }

    // The jingle button's action says text when it is pressed.
    void JingleSays(const wxString& text)
    {
        ButtonData record = *jingle->GetData();
        record.actions = "1;0;0;UserMessage;" + text;
        jingle->SetData(record);
    }

    // After a timer of the window's has run, as the program's timers do.
    static void InATimer(const std::function<void()>& body)
    {
        wxTimer timer;
        bool ran = false;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            body();
            ran = true;
        });
        timer.StartOnce(1);
        EXPECT_TRUE(RunUntil([&] { return ran; }));
    }

    // The boxes shown holding text.
    static size_t BoxesSaying(const wxString& text)
    {
        size_t n = 0;
        for (const RecordedInteraction& call : Scripted().calls) {
            if ((call.kind == "MessageBox" || call.kind == "LogMessage") && call.message.Contains(text)) ++n;
            for (const wxString& message : call.messages) n += message.Contains(text) ? 1 : 0;
        }
        return n;
    }

    wxFrame* window = nullptr;
    wxButton* sayButton = nullptr;
    StandInPage* page = nullptr;
    outputVirtual* output = nullptr;
    vltButtonController* jingle = nullptr;
    std::function<void()> onClick;
    bool clicked = false;
};

void Tell(const wxString& text)
{
    vltMessageBox(text, "Caption", wxOK | wxICON_WARNING);
}

TEST_F(OperatorMessagesTest, ABoxOnlyAnswersTheOperatorsOwnInput)
{
    struct Row
    {
        const char* name;
        // Has the text said its way and returns once it was.
        std::function<void(const wxString& text)> happen;
        bool box;  // else a line in the information bar
    };
    const Row rows[] = {
        {"a click on a button whose handler tells it",
         [&](const wxString& text) {
             onClick = [text] { Tell(text); };
             Click(sayButton);
         },
         true},
        {"a click on a button whose handler logs it as an error",
         [&](const wxString& text) {
             onClick = [text] { Log(text, 1); };
             Click(sayButton);
         },
         true},
        {"a click on a jingle button whose action says it",
         [&](const wxString& text) {
             JingleSays(text);
             Click(jingle);
             EXPECT_TRUE(RunUntil([&] { return !Scripted().calls.empty(); }));
         },
         true},
        {"a question in a timer: its caller needs the answer",
         [&](const wxString& text) {
             InATimer([text] { vltMessageBox(text, "Sure?", wxYES_NO | wxICON_QUESTION); });
         },
         true},
        {"the OK of a dialog a timer opened",
         [&](const wxString& text) {
             Scripted().modalAnswers.push_back([](wxDialog& dialog) {
                 ScriptedInteraction::PressButton(dialog, wxID_OK);
                 return int(wxID_OK);
             });
             InATimer([&] {
                 wxDialog dialog(nullptr, wxID_ANY, "dialog", wxDefaultPosition, wxSize(300, 200));
                 auto* ok = new wxButton(&dialog, wxID_OK, "OK", wxDefaultPosition, wxSize(300, 200));
                 ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { Tell(text); });
                 EXPECT_EQ(vltShowModal(dialog), wxID_OK);
             });
         },
         true},
        {"a hotkey that presses the jingle button",
         [&](const wxString& text) {
             JingleSays(text);
             Hotkey hotkey("68,1,0,0", "trigger", nullptr, jingle);  // Ctrl-D
             wxKeyEvent key(wxEVT_CHAR_HOOK);
             key.SetEventObject(frame);
             key.m_keyCode = 'D';
             key.m_uniChar = 'D';
             key.m_controlDown = true;
             frame->GetEventHandler()->ProcessEvent(key);
         },
         false},
        {"a MIDI note that presses the jingle button",
         [&](const wxString& text) {
             JingleSays(text);
             MidiMessage note;
             note.FromString("note_on;1;62");
             MidiTrigger trigger(note, "trigger", nullptr, jingle);
             MidiInterface::QueueInput({0x90, 62, 100});
             EXPECT_TRUE(RunUntil([&] { return frame->shownInfoMessage.Contains(text) || !Scripted().calls.empty(); }));
         },
         false},
        {"an OSC command",
         [&](const wxString&) {
             wxEvtHandler* target = frame;
             std::thread receiver([target] {
                 auto* event = new wxOSCThreadEvent(vltEVT_OSC_MESSAGE, wxID_ANY);
                 OSCMessage message;
                 message.Init("/radio_1/stopstream", 1);
                 event->SetMessage(message);
                 wxQueueEvent(target, event);
             });
             receiver.join();
             ProcessEvents();
         },
         false},
        {"a timer", [&](const wxString& text) { InATimer([text] { Tell(text); }); }, false},
        {"an error logged in a timer", [&](const wxString& text) { InATimer([text] { Log(text, 1); }); }, false},
        {"queued for later by a click's handler",
         [&](const wxString& text) {
             onClick = [text] { wxTheApp->CallAfter([text] { Tell(text); }); };
             Click(sayButton);
             ProcessEvents();
         },
         false},
        {"a worker's result",
         [&](const wxString& text) {
             std::atomic<bool> handled{false};
             page->Bind(wxEVT_THREAD, [&, text](wxThreadEvent&) {
                 Tell(text);
                 handled = true;
             });
             std::thread worker([this] { wxQueueEvent(page, new wxThreadEvent); });
             worker.join();
             EXPECT_TRUE(RunUntil([&] { return handled.load(); }));
         },
         false},
        {"an error a worker logged, written while a click's handler logs",
         [&](const wxString& text) {
             onClick = [text] {
                 std::thread worker([text] { Log(text, 1); });
                 worker.join();
                 // the GUI thread writes what the worker logged first
                 Log("the click's own line", 0);
             };
             Click(sayButton);
             EXPECT_GE(InTheLog(text), 1u);
         },
         false},
        {"a report while the operator's own click runs",
         [&](const wxString& text) {
             onClick = [text] { OperatorMessages::Report(text, 2); };
             Click(sayButton);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // the OSC command's stream player says its own text
        const wxString text = std::string(row.name) == "an OSC command"
                                  ? wxString("No stream playing!")
                                  : wxString::Format("said by %s", row.name);
        frame->ShowInfoMessage(wxEmptyString);
        Scripted().Reset();
        onClick = nullptr;
        row.happen(text);
        ProcessEvents();
        if (row.box) {
            EXPECT_EQ(BoxesSaying(text), 1u);
            EXPECT_FALSE(frame->shownInfoMessage.Contains(text)) << S(frame->shownInfoMessage);
        } else {
            EXPECT_EQ(BoxesSaying(text), 0u);
            EXPECT_TRUE(frame->shownInfoMessage.Contains(text)) << "the bar: " << S(frame->shownInfoMessage);
            EXPECT_GE(InTheLog(text), 1u);
        }
    }
}

// A line said again and again is shown and written once a minute, with the
// count of those held back; any other line at once.
TEST_F(OperatorMessagesTest, ALineSaidAgainIsShownOnceAWhile)
{
    auto now = std::chrono::steady_clock::now();
    SetLogRepeatClock([&] { return now; });
    const wxString line = "Sound output \"Phones\": the device failed";
    const auto said = [&](const wxString& text) {
        frame->ShowInfoMessage(wxEmptyString);
        OperatorMessages::Report(text, 2);
        return S(frame->shownInfoMessage);
    };
    EXPECT_EQ(said(line), S(line));
    now += std::chrono::seconds(10);
    EXPECT_EQ(said(line), "");
    now += std::chrono::seconds(10);
    EXPECT_EQ(said(line), "");
    EXPECT_EQ(said("another line"), "another line");
    EXPECT_EQ(InTheLog(line), 1u);
    now += std::chrono::seconds(60);
    EXPECT_EQ(said(line), S(line) + " (repeated 2 times)");
    EXPECT_EQ(InTheLog(line), 2u);
    EXPECT_EQ(Scripted().calls.size(), 0u);
}

// The toolkit's boxes are made in one file only, the interaction object's,
// and its boxes are private to the owner and the log target (the compiler
// keeps that): any other code that wants to say something goes through the
// owner, which decides whether it may be a box at all.
TEST(OperatorMessagesSources, NoOtherCodeMakesABox)
{
    const char* root = std::getenv("VELTAMO_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    const std::filesystem::path sources = std::filesystem::path(root) / "src";
    const std::filesystem::path seam = sources / "app" / "VeltamoInteraction.cpp";
    const char* const boxes[] = {"wxMessageBox(", "wxMessageDialog ", "wxMessageDialog(", "wxMessageDialog>",
                                 "wxRichMessageDialog", "wxGenericMessageDialog", "wxInfoMessageBox(",
                                 "wxSafeShowMessage("};
    size_t files = 0;
    std::string found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        ++files;
        if (entry.path() == seam) continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const size_t code = line.find_first_not_of(" \t");
            if (code != std::string::npos && line.compare(code, 2, "//") == 0) continue;
            for (const char* box : boxes)
                if (line.find(box) != std::string::npos)
                    found += "\n" + entry.path().string() + ":" + std::to_string(number) + ": " + line;
        }
    }
    EXPECT_GT(files, 100u);
    EXPECT_EQ(found, "");
}

}  // namespace

// MIDI learn through the application: notes queued the way the MIDI input
// thread queues them reach the open dialog, the first note of a chord wins,
// and once the learn target is cleared notes fire the show's triggers again.
// This machine has no MIDI sequencer, so a stand-in reports an open input
// port; the notes themselves travel the real path.
#include <gtest/gtest.h>

#include <wx/panel.h>

#include <memory>
#include <thread>
#include <vector>

#include "DialogKeys.h"
#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "controls/vltDialogMidiTriggerSelect.h"
#include "remote/MidiInterface.h"
#include "remote/MidiTrigger.h"
#include "remote/vltMidiEvent.h"

namespace {

// Records the command string of every remote command the module receives; an empty got means no
// trigger has fired at it.
class CommandRecorder : public VeltamoModule
{
public:
    explicit CommandRecorder(wxWindow* parent) : VeltamoModule(parent, 0) { type = "recorder"; }
    void OnRemoteCommand(RemoteCommand command) override { got.push_back(command.command); }
    std::vector<wxString> got;
};

// Bytes as the MIDI input thread receives them, from a thread of their own.
void Play(const std::vector<std::vector<unsigned char>>& messages)
{
    // All messages are queued from a separate thread that is joined, so they are all queued when
    // Play returns; the tests still process events afterwards for them to be handled.
    std::thread input([messages] {
        for (const auto& bytes : messages) MidiInterface::QueueInput(bytes);
    });
    input.join();
}

std::vector<unsigned char> NoteOn(int channel, int note, int velocity = 100)
{
    // Status byte 0x90 plus channel minus one, per the MIDI note-on format: NoteOn(16, 127) gives
    // 0x9F, 127, 100.
    return {static_cast<unsigned char>(0x90 + channel - 1), static_cast<unsigned char>(note),
            static_cast<unsigned char>(velocity)};
}

class MidiLearnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Scripted().Reset();
        // The frame is registered as the app's main frame before the module is built in its module
        // panel.
        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        wxGetApp().mainFrame = frame;
        frame->showdeckLoaded = true; // triggers fire only for a loaded showdeck
        module = new CommandRecorder(frame->modulePanel);
        // A child of the module that is used as the dialog's parent; the first test expects the
        // dialog to end up parented to the module panel instead.
        opener = new wxPanel(module);
        // Bound here and unbound in TearDown, so queued notes reach OnMidiEvent only while a test
        // runs.
        wxGetApp().Bind(vltEVT_MIDI_MESSAGE, &VeltamoWXApp::OnMidiEvent, &wxGetApp());
        // Fixed at 2 for these tests; defaultStatus captured the original when the fixture was
        // constructed, before SetUp replaced it, and TearDown restores it.
        vltDialogMidiTriggerSelect::midiStatus = [] { return 2; };
        ProcessEvents();
    }
    void TearDown() override
    {
        ProcessEvents(); // notes still queued go nowhere once unbound
        wxGetApp().Unbind(vltEVT_MIDI_MESSAGE, &VeltamoWXApp::OnMidiEvent, &wxGetApp());
        vltDialogMidiTriggerSelect::midiStatus = defaultStatus;
        // The target is cleared and the triggers are freed before the frame goes, since each
        // trigger holds the module that lives inside the frame.
        wxGetApp().midiLearnTarget = nullptr;
        triggers.clear();
        frame->showdeckLoaded = false;
        frame->Destroy();
        ProcessEvents();
        wxGetApp().mainFrame = nullptr;
        Scripted().Reset();
    }

    void Register(const char* text, const char* name)
    {
        MidiMessage message;
        // Parses text of the form type;channel;note; the trigger then sends name as the command to
        // the recorder.
        message.FromString(text);
        triggers.push_back(std::make_unique<MidiTrigger>(message, name, module, nullptr));
    }

    // The caller's side of the hand-shake around one modal run; act runs
    // inside the loop.
    int Learn(vltDialogMidiTriggerSelect& dialog,
              const std::function<void(wxUIActionSimulator&)>& act)
    {
        // The target is set only around the modal run and cleared after it, as a caller of the
        // dialog must do.
        wxGetApp().midiLearnTarget = &dialog;
        const int result = TypeIntoModal(dialog, dialog.text, act);
        wxGetApp().midiLearnTarget = nullptr;
        return result;
    }

    int (*const defaultStatus)() = vltDialogMidiTriggerSelect::midiStatus;
    VeltamoWXframeMain* frame = nullptr;
    CommandRecorder* module = nullptr;
    wxWindow* opener = nullptr;
    std::vector<std::unique_ptr<MidiTrigger>> triggers;
};

} // namespace

TEST_F(MidiLearnTest, FirstNoteOfAChordWinsThenTriggersFireAgain)
{
    Register("note_on;1;60", "first");
    Register("note_on;1;64", "second");
    Register("note_on;2;67", "third");

    // Wide enough that a loaded machine cannot outrun it in the test.
    const long window = VeltamoWXApp::midiChordWindowMs;
    // The previous window is restored only after waiting past the widened one.
    VeltamoWXApp::midiChordWindowMs = 1000;
    vltDialogMidiTriggerSelect dialog(opener);
    EXPECT_EQ(dialog.GetParent(), frame->modulePanel);
    const int result = Learn(dialog, [](wxUIActionSimulator&) {
        Play({NoteOn(1, 60), NoteOn(1, 64), NoteOn(2, 67)});
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetTriggerText(), "note_on;1;60");
    EXPECT_EQ(wxGetApp().midiLearnTarget, nullptr);
    ProcessEventsFor(20);
    EXPECT_TRUE(module->got.empty()) << "the chord was for learning, not for the show";
    // The chord's last notes may come only after the dialog has closed.
    Play({NoteOn(1, 64), NoteOn(2, 67)});
    ProcessEventsFor(20);
    EXPECT_TRUE(module->got.empty()) << "a late note of the learned chord fired a trigger";

    // Waits past the 1000 ms window, so the next note 64 no longer belongs to the learned chord
    // and fires "second".
    ProcessEventsFor(1100);
    VeltamoWXApp::midiChordWindowMs = window;
    Play({NoteOn(1, 64)});
    ASSERT_TRUE(RunUntil([&] { return !module->got.empty(); }));
    EXPECT_EQ(module->got, (std::vector<wxString>{"second"}));
}

TEST_F(MidiLearnTest, WhatLeavesTheDialogOpenAndWhatEndsIt)
{
    using Act = std::function<void(wxUIActionSimulator&)>;
    struct Case
    {
        const char* what;
        Act act;
        int result;
        wxString text;
    };
    const Case cases[] = {
        {"note on, channel 1", [](wxUIActionSimulator&) { Play({NoteOn(1, 60)}); }, wxID_OK,
         "note_on;1;60"},
        {"channel 16, highest note", [](wxUIActionSimulator&) { Play({NoteOn(16, 127)}); },
         wxID_OK, "note_on;16;127"},
        {"velocity 0 and note off wait; Escape cancels",
         [](wxUIActionSimulator& keys) {
             // Velocity 0, a note off (0x80) and a controller message (0xB0) are not taken as
             // triggers, so the dialog stays open until Escape.
             Play({NoteOn(1, 60, 0), {0x80, 61, 64}, {0xB0, 7, 100}});
             ProcessEventsFor(100);
             keys.Char(WXK_ESCAPE);
         },
         wxID_CANCEL, ""},
        {"letters wait; Backspace asks to remove",
         [](wxUIActionSimulator& keys) {
             // Typed letters and Return do not close the dialog; Backspace closes it with OK and
             // an empty trigger text.
             keys.Text("abc");
             keys.Char(WXK_RETURN);
             keys.Char(WXK_BACK);
         },
         wxID_OK, ""},
        {"a note after Backspace changes nothing",
         [](wxUIActionSimulator& keys) {
             // The note arrives after Backspace and does not change the empty result.
             keys.Char(WXK_BACK);
             ProcessEventsFor(100);
             Play({NoteOn(1, 60)});
             ProcessEventsFor(100);
         },
         wxID_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vltDialogMidiTriggerSelect dialog(opener);
        EXPECT_EQ(Learn(dialog, c.act), c.result);
        EXPECT_EQ(dialog.GetTriggerText(), c.text);
        EXPECT_EQ(dialog.text->GetValue(), "") << "keys must not be typed into the field";
        // Lets notes still queued from this case drain before the next dialog opens.
        ProcessEventsFor(50);
    }
    // No case may raise a message box.
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(MidiLearnTest, WithoutMidiInputTheDialogIsNotShown)
{
    vltDialogMidiTriggerSelect::midiStatus = defaultStatus;
    // An interface constructed with false, and no interface at all, must each stop the dialog from
    // showing.
    std::unique_ptr<MidiInterface> off(new MidiInterface(false, "In", "Out"));
    for (MidiInterface* midi : {off.get(), static_cast<MidiInterface*>(nullptr)}) {
        Scripted().Reset();
        wxGetApp().midi = midi;
        vltDialogMidiTriggerSelect dialog(opener);
        EXPECT_EQ(Learn(dialog, [](wxUIActionSimulator&) { ADD_FAILURE() << "dialog shown"; }),
                  wxID_CANCEL);
        EXPECT_FALSE(dialog.IsShown());
        ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
        EXPECT_EQ(Scripted().calls[0].message, "No MIDI input available. Please check preferences!");
        EXPECT_EQ(Scripted().calls[0].caption, "MIDI-Error");
        EXPECT_TRUE(Scripted().calls[0].style & wxICON_ERROR);
    }
    wxGetApp().midi = nullptr;
}

TEST_F(MidiLearnTest, ADestroyedDialogIsNoLongerTheTarget)
{
    Register("note_on;3;50", "after");
    {
        vltDialogMidiTriggerSelect dialog(opener);
        wxGetApp().midiLearnTarget = &dialog;
        // The caller forgets to clear the target.
    }
    // The dialog's destructor cleared the app's target, so the next note fires the registered
    // trigger.
    EXPECT_EQ(wxGetApp().midiLearnTarget, nullptr);
    Play({NoteOn(3, 50)});
    ASSERT_TRUE(RunUntil([&] { return !module->got.empty(); }));
    EXPECT_EQ(module->got, (std::vector<wxString>{"after"}));
}

// The MIDI ports on this machine, which has no ALSA sequencer: the error is
// shown and logged, MIDI stays off, and the stored choice survives. Notes
// queued from foreign threads reach the application in order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <functional>

#include <wx/log.h>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "fake_midi_backend.h"
#include "remote/MidiInterface.h"
#include "remote/vltMidiEvent.h"

namespace {

// Forgets the windows shown so far, the boxes the log still holds for the
// next idle time among them.
void ResetBoxes()
{
    wxLog::FlushActive();
    Scripted().Reset();
}

// Every window put before the operator since the last reset, the log's boxes
// included: one failure is told once.
size_t Boxes()
{
    wxLog::FlushActive();
    return Scripted().calls.size();
}

} // namespace

TEST(MidiInterface, OffWhenSwitchedOff)
{
    MidiInterface midi(false, "In", "Out");
    EXPECT_EQ(midi.GetStatus(), 0);
    EXPECT_FALSE(midi.IsWanted());
    MidiMessage note;
    note.FromString("note_on;1;60");
    EXPECT_FALSE(midi.SendMessage(note));
}

// MIDI that cannot start is switched off, so that it is stored off and the
// next start puts up no box again; the ports chosen are kept.
TEST(MidiInterface, NoSequencerReportsSwitchesOffAndKeepsThePorts)
{
    if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has a sequencer";
    ResetBoxes();
    MidiInterface midi(true, "Launchpad In", "Launchpad Out");
    EXPECT_EQ(midi.GetStatus(), 0);
    EXPECT_FALSE(midi.IsWanted());
    EXPECT_EQ(midi.GetInputPortName(), "Launchpad In");
    EXPECT_EQ(midi.GetOutputPortName(), "Launchpad Out");
    ASSERT_EQ(Boxes(), 1u);
    EXPECT_EQ(Scripted().calls[0].kind, "MessageBox");
    EXPECT_NE(Scripted().calls[0].message.Find("MIDI could not be started"), wxNOT_FOUND);
}

TEST(MidiInterface, SendRefusesOutOfRangeValues)
{
    MidiInterface midi(false, "", "");
    const char* bad[] = {"note_on;17;60", "note_on;1;128", "note_on;1;60;128", "note_on;1;60;-1",
                         "note_on;0;60", ""};
    for (const char* text : bad) {
        MidiMessage m;
        m.FromString(text);
        EXPECT_FALSE(midi.SendMessage(m)) << text;
    }
}

TEST(MidiInterface, NotesFromForeignThreadsArriveInOrder)
{
    std::vector<int> notes;
    auto record = [&](vltMidiEvent& e) { notes.push_back(e.GetMessage().note); };
    wxTheApp->Bind(vltEVT_MIDI_MESSAGE, record);
    for (int i = 0; i < 10; ++i) {
        std::thread t([i] {
            MidiInterface::QueueInput({0x90, (unsigned char)(60 + i), 100});
            MidiInterface::QueueInput({0xB0, 7, 100}); // no note: dropped
        });
        t.join();
    }
    RunUntil([&] { return notes.size() >= 10; });
    ProcessEvents();
    wxTheApp->Unbind(vltEVT_MIDI_MESSAGE, record);
    EXPECT_EQ(notes, (std::vector<int>{60, 61, 62, 63, 64, 65, 66, 67, 68, 69}));
}

namespace {

std::shared_ptr<FakeMidi> TwoPorts()
{
    auto fake = std::make_shared<FakeMidi>();
    fake->inputPorts = {"Thru", "Keys"};
    fake->outputPorts = {"Thru", "Pads"};
    return fake;
}

MidiMessage Msg(const char* text)
{
    MidiMessage m;
    m.FromString(text);
    return m;
}

// The last message box, or "" when none was shown since the last call.
wxString TakeBox()
{
    wxString text;
    for (const RecordedInteraction& call : Scripted().calls)
        if (call.kind == "MessageBox") text = call.message;
    ResetBoxes();
    return text;
}

} // namespace

TEST(MidiInterface, StartUpTable)
{
    struct Row {
        const char* what;
        bool enabled;
        const char* in;
        const char* out;
        bool failCreate;
        bool failVirtual;
        int status, inputIndex, outputIndex;
        const char* box; // part of the last box shown, "" for none
    };
    const Row rows[] = {
        {"off", false, "Keys", "Pads", false, false, 0, -1, -1, ""},
        {"both found", true, "Keys", "Pads", false, false, 2, 1, 1, ""},
        {"none stored", true, "", "", false, false, 2, -1, -1, ""},
        {"input gone", true, "Drums", "Thru", false, false, 2, -1, 0,
         "Last used MIDI input port could not be found.\nPlease select another"},
        {"output gone", true, "Thru", "Lights", false, false, 2, 0, -1,
         "Last used MIDI output port could not be found."},
        {"no sequencer", true, "Keys", "Pads", true, false, 0, -1, -1, "MIDI could not be started:\nno sequencer"},
        {"no virtual port", true, "Keys", "", false, true, 2, 1, -1,
         "Error on creating virtual MIDI output port: no virtual port"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResetBoxes();
        auto fake = TwoPorts();
        fake->failCreate = row.failCreate;
        fake->failVirtual = row.failVirtual;
        {
            MidiInterface midi(row.enabled, row.in, row.out, std::make_unique<FakeMidiBackend>(fake));
            EXPECT_EQ(midi.GetStatus(), row.status);
            EXPECT_EQ(midi.inputIndex, row.inputIndex);
            EXPECT_EQ(midi.outputIndex, row.outputIndex);
            // MIDI that could not start is stored off.
            EXPECT_EQ(midi.IsWanted(), row.enabled && !row.failCreate);
            // What the configuration gets at exit: the stored names, also
            // for ports that are not there now.
            EXPECT_EQ(midi.GetInputPortName(), row.in);
            EXPECT_EQ(midi.GetOutputPortName(), row.out);
            EXPECT_EQ(Boxes(), row.box[0] ? (row.failVirtual ? 2u : 1u) : 0u);
            EXPECT_NE(TakeBox().Find(row.box), wxNOT_FOUND);
            EXPECT_EQ(fake->callback != nullptr, row.status > 0);
        }
        EXPECT_EQ(fake->callback, nullptr); // gone with the object
    }
    // The objects and ports carry the program's names; the input queue is
    // bounded.
    auto fake = TwoPorts();
    { MidiInterface midi(true, "Keys", "Pads", std::make_unique<FakeMidiBackend>(fake)); }
    EXPECT_EQ(fake->calls, (std::vector<std::string>{
                               "in create Veltamo virtual MIDI in 100",
                               "in virtual Veltamo virtual MIDI input",
                               "out create Veltamo virtual MIDI out",
                               "out virtual Veltamo virtual MIDI out",
                               "in open 1 Veltamo MIDI in",
                               "out open 1 Veltamo MIDI out",
                               "in close",
                               "in delete",
                               "out close",
                               "out delete",
                           }));
}

// Each step acts on the same object; the row gives the state after it.
TEST(MidiInterface, StateTable)
{
    ResetBoxes();
    auto fake = TwoPorts();
    MidiInterface midi(true, "Keys", "Pads", std::make_unique<FakeMidiBackend>(fake));
    using Op = std::function<bool(MidiInterface&)>;
    struct Row {
        const char* what;
        Op op;
        bool result;
        int status, inputIndex, outputIndex;
        const char* inName;
        const char* outName;
        bool inOpen, outOpen;
        const char* box;
    };
    const Row rows[] = {
        {"input to port 0", [](MidiInterface& m) { return m.OpenInput(0); }, true, 2, 0, 1, "Thru", "Pads", true, true, ""},
        {"no input port", [](MidiInterface& m) { return m.OpenInput(-1); }, true, 2, -1, 1, "", "Pads", false, true, ""},
        {"library refuses", [](MidiInterface& m) { return m.OpenInput(7); }, false, 2, -1, 1, "", "Pads", false, true,
         "Error on opening midi input port:cannot read port 7"},
        {"input back", [](MidiInterface& m) { return m.OpenInput(1); }, true, 2, 1, 1, "Keys", "Pads", true, true, ""},
        {"send", [](MidiInterface& m) { return m.SendMessage(Msg("note_on;16;60;100")); }, true, 2, 1, 1, "Keys", "Pads", true, true, ""},
        {"off", [](MidiInterface& m) { return m.Close(); }, true, 0, 1, 1, "Keys", "Pads", false, false, ""},
        {"input while off", [](MidiInterface& m) { return m.OpenInput(0); }, false, 0, 1, 1, "Keys", "Pads", false, false,
         "Error on opening midi input port:MIDI not initialized"},
        {"output while off", [](MidiInterface& m) { return m.OpenOutput(0); }, false, 0, 1, 1, "Keys", "Pads", false, false,
         "Error on opening midi output port:MIDI not initialized"},
        {"send while off", [](MidiInterface& m) { return m.SendMessage(Msg("note_on;1;60")); }, false, 0, 1, 1, "Keys", "Pads", false, false,
         "No MIDI ouput available."},
        {"names while off", [](MidiInterface& m) { return m.GetInputPortNames().empty() && m.GetOutputPortNames().empty(); },
         true, 0, 1, 1, "Keys", "Pads", false, false, ""},
        {"on again: no hardware port", [](MidiInterface& m) { return m.OpenVirtualPorts(); }, true, 2, 1, 1, "Keys", "Pads", false, false, ""},
        {"the remembered ports reopen", [](MidiInterface& m) { return m.OpenInput(m.inputIndex) && m.OpenOutput(m.outputIndex); },
         true, 2, 1, 1, "Keys", "Pads", true, true, ""},
        {"output to none", [](MidiInterface& m) { return m.OpenOutput(-1); }, true, 2, 1, -1, "Keys", "", true, false, ""},
        {"send without a hardware port: the virtual port", [](MidiInterface& m) { return m.SendMessage(Msg("note_off;1;C3;0")); },
         true, 2, 1, -1, "Keys", "", true, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.op(midi), row.result);
        EXPECT_EQ(midi.GetStatus(), row.status);
        EXPECT_EQ(midi.inputIndex, row.inputIndex);
        EXPECT_EQ(midi.outputIndex, row.outputIndex);
        EXPECT_EQ(midi.GetInputPortName(), row.inName);
        EXPECT_EQ(midi.GetOutputPortName(), row.outName);
        EXPECT_EQ(fake->inputOpen, row.inOpen);
        EXPECT_EQ(fake->outputOpen, row.outOpen);
        EXPECT_EQ(Boxes(), row.box[0] ? 1u : 0u);
        EXPECT_EQ(TakeBox(), row.box);
    }
    EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "out send 9f 3c 64"), 1);
    EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "out send 80 3c 00"), 1);
    EXPECT_EQ(midi.GetInputPortNames(), wxArrayString(2, std::vector<wxString>{"Thru", "Keys"}.data()));
}

TEST(MidiInterface, UnreadablePortNamesAreReportedOnce)
{
    ResetBoxes();
    auto fake = TwoPorts();
    fake->inputPorts = {"A", "B", "C"};
    fake->unreadable = {"A", "C"};
    MidiInterface midi(true, "", "", std::make_unique<FakeMidiBackend>(fake));
    const wxArrayString names = midi.GetInputPortNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "B");
    EXPECT_EQ(Boxes(), 1u);
    EXPECT_EQ(TakeBox(), "cannot read port 0\ncannot read port 2\n");
}

TEST(MidiInterface, SendTable)
{
    auto fake = TwoPorts();
    MidiInterface midi(true, "", "", std::make_unique<FakeMidiBackend>(fake));
    const char* const range = "MIDI channel, note or velocity out of range.";
    const char* const kind = "Only note on / note offmessages allowed.";
    struct Row {
        const char* message;
        const char* sent; // "" when refused
        const char* box;  // the refusal's text
    };
    const Row rows[] = {
        {"note_on;1;60;100", "out send 90 3c 64", ""}, {"note_off;16;127;0", "out send 8f 7f 00", ""},
        {"note_on;1;0;127", "out send 90 00 7f", ""},  {"note_on;17;60", "", range},
        {"note_on;1;128", "", range},                  {"note_on;1;60;128", "", range},
        {"note_on;1;60;-1", "", range},                {"note_on;0;60", "", range},
        {"note_off;1;-1", "", range},                  {"", "", kind},
        {"control;1;60", "", kind},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        ResetBoxes();
        fake->calls.clear();
        EXPECT_EQ(midi.SendMessage(Msg(row.message)), row.sent[0] != 0);
        if (row.sent[0]) {
            EXPECT_EQ(fake->calls, std::vector<std::string>{row.sent});
            EXPECT_EQ(Boxes(), 0u);
        } else {
            EXPECT_TRUE(fake->calls.empty());
            ASSERT_EQ(Boxes(), 1u);
            EXPECT_EQ(Scripted().calls[0].caption, "MIDI output error");
            EXPECT_EQ(Scripted().calls[0].message, wxString(row.box));
        }
    }
}

TEST(MidiInterface, NotesFromTheInputThreadReachTheApplication)
{
    auto fake = TwoPorts();
    MidiInterface midi(true, "Keys", "", std::make_unique<FakeMidiBackend>(fake));
    ASSERT_NE(fake->callback, nullptr);
    std::vector<wxString> got;
    auto record = [&](vltMidiEvent& e) { got.push_back(e.GetMessage().ToString()); };
    wxTheApp->Bind(vltEVT_MIDI_MESSAGE, record);
    std::thread input([cb = fake->callback] {
        cb({0x91, 64, 90});
        cb({0xF8});          // clock: dropped
        cb({0x81, 64, 0});
    });
    input.join();
    RunUntil([&] { return got.size() >= 2; });
    ProcessEvents();
    wxTheApp->Unbind(vltEVT_MIDI_MESSAGE, record);
    EXPECT_EQ(got, (std::vector<wxString>{"note_on;2;64", "note_off;2;64"}));
}

// MIDI switched off while the input thread hands on a note, over and over,
// with only the virtual ports open: the thread has stopped before the
// callback goes, so it never calls through a removed one.
TEST(MidiInterface, SwitchingOffWhileANoteArrives)
{
    auto fake = TwoPorts();
    MidiInterface midi(true, "", "", std::make_unique<FakeMidiBackend>(fake));
    ASSERT_FALSE(fake->inputOpen);
    std::atomic<bool> running{true};
    std::atomic<long> delivered{0};
    std::thread input([&] {
        while (running) {
            if (fake->Deliver({0x90, 60, 100})) ++delivered;
            // room for the switch to take the thread's lock
            std::this_thread::sleep_for(std::chrono::microseconds(10));
        }
    });
    for (int i = 0; i < 1000; ++i) {
        const long before = delivered;
        while (delivered == before) std::this_thread::yield();
        midi.Close();
        midi.OpenVirtualPorts();
        if (i % 50 == 49) ProcessEvents(); // the notes queued meanwhile
    }
    running = false;
    input.join();
    ProcessEvents();
    EXPECT_EQ(fake->nullCalls.load(), 0);
}

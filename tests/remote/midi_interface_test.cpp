// The MIDI ports on this machine, which has no ALSA sequencer: the error is
// shown and logged, MIDI stays off, and the stored choice survives. Notes
// queued from foreign threads reach the application in order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "remote/MidiInterface.h"
#include "remote/vltMidiEvent.h"

TEST(MidiInterface, OffWhenSwitchedOff)
{
    MidiInterface midi(false, "In", "Out");
    EXPECT_EQ(midi.GetStatus(), 0);
    EXPECT_FALSE(midi.IsWanted());
    MidiMessage note;
    note.FromString("note_on;1;60");
    EXPECT_FALSE(midi.SendMessage(note));
}

TEST(MidiInterface, NoSequencerReportsAndKeepsTheSettings)
{
    if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has a sequencer";
    Scripted().Reset();
    MidiInterface midi(true, "Launchpad In", "Launchpad Out");
    EXPECT_EQ(midi.GetStatus(), 0);
    EXPECT_TRUE(midi.IsWanted());
    EXPECT_EQ(midi.GetInputPortName(), "Launchpad In");
    EXPECT_EQ(midi.GetOutputPortName(), "Launchpad Out");
    ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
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

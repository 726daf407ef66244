// MIDI trigger texts, raw bytes and note names, as tables with round trips.
#include <gtest/gtest.h>

#include "remote/MidiMessage.h"

namespace {

// The fields a read fills in, and the text the record writes back.
struct Expected {
    bool valid;
    int type, channel, note, velocity;
    const char* written;
};

void ExpectRecord(const MidiMessage& m, const Expected& e)
{
    EXPECT_EQ(m.valid, e.valid);
    EXPECT_EQ(m.type, e.type);
    EXPECT_EQ(m.channel, e.channel);
    EXPECT_EQ(m.note, e.note);
    EXPECT_EQ(m.velocity, e.velocity);
    EXPECT_EQ(m.ToString(), e.written);
}

} // namespace

TEST(MidiMessage, TriggerTexts)
{
    struct Row {
        const char* text;
        bool valid;
        int type, channel, note, velocity;
        const char* written; // ToString of the record
        const char* noteName;
    };
    const Row rows[] = {
        {"", false, 0, -1, -1, 127, "", ""},
        {"note_on;1;60", true, 1, 1, 60, 127, "note_on;1;60", "C3"},
        {"note_on;1;C3", true, 1, 1, 60, 127, "note_on;1;60", "C3"},
        {"note_off;16;127;64", true, 2, 16, 127, 64, "note_off;16;127", ""},
        {"note_on;1;60;", true, 1, 1, 60, 0, "note_on;1;60", "C3"},
        {"note_on;1", false, 0, -1, -1, 127, "", ""},
        {"note_on", false, 0, -1, -1, 127, "", ""},
        {"NOTE_ON;1;60", false, 0, -1, -1, 127, "", ""},
        {"note_on;0;60", false, 1, 0, 60, 127, "", ""},
        {"note_on;x;60", false, 1, 0, 60, 127, "", ""},
        {"note_on;1;060", false, 1, 1, -1, 127, "", ""},
        {"note_on;1;c3", false, 1, 1, -1, 127, "", ""},
        {"note_on;1;-1", false, 1, 1, -1, 127, "", ""},
        {"note_on;17;60", true, 1, 17, 60, 127, "note_on;17;60", "C3"},
        {"note_on;1;200", true, 1, 1, 200, 127, "note_on;1;200", "G#14"},
        {"note_on; 2;D#-1", true, 1, 2, 15, 127, "note_on;2;15", "D#-1"},
        {"note_on;1;60;100;junk", true, 1, 1, 60, 100, "note_on;1;60", "C3"},
        {"note_on\\;1;2;3", false, 0, -1, -1, 127, "", ""},
    };
    for (const Row& row : rows) {
        MidiMessage m;
        m.FromString(row.text);
        SCOPED_TRACE(row.text);
        ExpectRecord(m, {row.valid, row.type, row.channel, row.note, row.velocity, row.written});
        EXPECT_EQ(m.GetNoteName(), row.noteName);
        // What the record writes reads back to the same trigger.
        MidiMessage again;
        again.FromString(m.ToString());
        EXPECT_EQ(again.ToString(), m.ToString());
    }
}

TEST(MidiMessage, NoteNames)
{
    struct Row {
        const char* text;
        int note;
    };
    const Row names[] = {
        {"60", 60}, {"0", 0}, {"-3", -3}, {"060", -1}, {"+60", -1}, {" 60", -1}, {"60 ", -1},
        {"C-2", 0}, {"C-1", 12}, {"C3", 60}, {"G8", 127}, {"C9", 132}, {"C-3", -12},
        {"C357913942", 32}, {"C-357913942", 16},
        {"C", 24}, {"Cx", 24}, {"Db3", 26}, {"E#3", 28}, {"A#2", 58}, {"B2", 59},
        {"c3", -1}, {"H3", -1}, {"", -1},
    };
    for (const Row& row : names)
        EXPECT_EQ(MidiMessage::NoteNameToNumber(row.text), row.note) << row.text;

    const std::pair<int, const char*> numbers[] = {
        {0, "C-2"}, {11, "B-2"}, {12, "C-1"}, {59, "B2"}, {60, "C3"}, {63, "D#3"}, {127, "G8"}};
    for (const auto& [note, name] : numbers) {
        EXPECT_EQ(MidiMessage::NoteNumberToName(note), name);
        EXPECT_EQ(MidiMessage::NoteNameToNumber(name), note) << name;
    }
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ(MidiMessage::NoteNameToNumber(MidiMessage::NoteNumberToName(note)), note);
    EXPECT_EQ(MidiMessage::NoteNumberToName(-1), "");
}

TEST(MidiMessage, RawBytes)
{
    struct Row {
        std::vector<unsigned char> bytes;
        bool valid;
        int type, channel, note, velocity;
        const char* written;
    };
    const Row rows[] = {
        {{0x90, 0x3C, 0x64}, true, 1, 1, 60, 100, "note_on;1;60"},
        {{0x9F, 0x00, 0x7F}, true, 1, 16, 0, 127, "note_on;16;0"},
        {{0x93, 0x3C, 0x00}, true, 2, 4, 60, 0, "note_off;4;60"},
        {{0x80, 0x3C, 0x40}, true, 2, 1, 60, 64, "note_off;1;60"},
        {{0x8F, 0x3C, 0x40, 0x00}, true, 2, 16, 60, 64, "note_off;16;60"},
        {{0xB0, 0x07, 0x64}, false, 0, -1, -1, 127, ""},
        {{0xF8}, false, 0, -1, -1, 127, ""},
        {{}, false, 0, -1, -1, 127, ""},
        {{0x90}, true, 1, 1, -1, -1, "note_on;1;-1"},
    };
    for (const Row& row : rows) {
        MidiMessage m;
        m.FromString("note_on;5;5"); // reading bytes must reset the record first
        m.FromBytes(row.bytes);
        SCOPED_TRACE(row.written);
        ExpectRecord(m, {row.valid, row.type, row.channel, row.note, row.velocity, row.written});
    }
    MidiMessage shortOne;
    shortOne.FromBytes({0x90});
    EXPECT_EQ(shortOne.GetNoteName(), ""); // note -1 has no name
}

// The action-line language against a recording sink: cutting, flags and
// events, every command, bad lines, MidiOut ranges and the OSC value read the
// same under a German locale.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <string>
#include <vector>

#include "../../audio/channel_support.h"
#include "modules/buttons/ButtonActions.h"

namespace {

using Calls = std::vector<std::string>;

std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

struct RecordingSink : ButtonActions::Sink
{
    void ShowMessage(const wxString& text) override
    {
        calls.push_back("box " + S(text));
        if (--boxesUntilGone == 0) alive = false;
    }
    void StartHttpRequest(const wxString& url) override { calls.push_back("http " + S(url)); }
    void SendInternalOSC(const wxString& address, float value) override
    {
        calls.push_back("osc " + S(address) + " " + std::to_string(value));
    }
    void SendMidiOut(const wxString& text) override { calls.push_back("midi " + S(text)); }
    bool Alive() const override { return alive; }

    Calls calls;
    int boxesUntilGone = -1;
    bool alive = true;
};

const std::string kFormat = "Format error on executing action: ";
const std::string kUnknown = "Unknown command (parameter 4) on executing action: ";
const std::string kAddress = "Bad OSC address (must start with \"/\") on executing action: ";

std::string Refused(const std::string& why, const std::string& line)
{
    return "MIDI message refused (" + why + ") on executing action: " + line + "\n";
}

struct Case
{
    const char* actions;
    int event;
    Calls calls;
    std::string errors;
};

void Check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        RecordingSink sink;
        wxString errors = "before\n";
        const bool ok = ButtonActions::Execute(wxString::FromUTF8(c.actions), c.event, sink, errors);
        EXPECT_EQ(sink.calls, c.calls) << c.actions << " event " << c.event;
        EXPECT_EQ(S(errors), "before\n" + c.errors) << c.actions << " event " << c.event;
        EXPECT_EQ(ok, c.errors.empty()) << c.actions << " event " << c.event;
    }
}

} // namespace

TEST(ButtonActions, SplitKeepsEmptyPiecesAndEscapedSeparators)
{
    struct
    {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {";", {"", ""}},
        {"a;;b;", {"a", "", "b", ""}},
        {"a\\;b", {"a;b"}},
        {"a\\b;c\\", {"a\\b", "c\\"}},
        {"a\\\\;b", {"a\\;b"}},
        {"\\;;\\;", {";", ";"}},
    };
    for (const auto& c : cases) {
        const wxArrayString pieces = ButtonActions::Split(c.text, ';');
        std::vector<std::string> got;
        for (const wxString& p : pieces) got.push_back(S(p));
        EXPECT_EQ(got, c.pieces) << c.text;
    }
}

TEST(ButtonActions, FlagsSelectTheEvents)
{
    Check({
        {"", 0, {}, ""},
        {"1;1;1;UserMessage;Hello", 0, {"box Hello"}, ""},
        {"1;1;1;UserMessage;Hello", 1, {"box Hello"}, ""},
        {"1;1;1;UserMessage;Hello", 2, {"box Hello"}, ""},
        {"1;0;0;UserMessage;start\n0;1;0;UserMessage;stop\n0;0;1;UserMessage;end", 1, {"box stop"}, ""},
        {"1;0;0;UserMessage;start\n0;1;0;UserMessage;stop\n0;0;1;UserMessage;end", 2, {"box end"}, ""},
        {"0;0;0;UserMessage;never", 0, {}, ""},
    });
}

TEST(ButtonActions, Commands)
{
    Check({
        {"1;0;0;UserMessage;a\\;b\\c", 0, {"box a;b\\c"}, ""},
        {"1;0;0;UserMessage;two\\\nlines", 0, {"box two\nlines"}, ""},
        {"1;0;0;UserMessage", 0, {"box "}, ""},
        {"1;0;0;UserMessage;x;ignored;fields", 0, {"box x"}, ""},
        {"1;0;0;SendKey;Notepad;a",
         0,
         {"box Action \"SendKey\" not supported on systems other than MSWindows."},
         ""},
        {"1;0;0;ForwardHotKey;Notepad",
         0,
         {"box Action \"ForwardHotKey\" not supported on systems other than MSWindows."},
         ""},
        {"1;0;0;HttpRequest;http://127.0.0.1:8080/go?a=1&b=2", 0, {"http http://127.0.0.1:8080/go?a=1&b=2"}, ""},
        {"1;0;0;HttpRequest", 0, {"http "}, ""},
        {"1;0;0;InternalOSC;/pplayer_1/next", 0, {"osc /pplayer_1/next 1.000000"}, ""},
        {"1;0;0;InternalOSC;/pplayer_1/next;", 0, {"osc /pplayer_1/next 0.000000"}, ""},
        {"1;0;0;InternalOSC;/pplayer_1/volume;0.25", 0, {"osc /pplayer_1/volume 0.250000"}, ""},
        {"1;0;0;InternalOSC;/pplayer_1/volume;2,5", 0, {"osc /pplayer_1/volume 2.000000"}, ""},
        {"1;0;0;MidiOut;note_on;1;60", 0, {"midi note_on;1;60"}, ""},
        {"1;0;0;MidiOut;note_off;16;A#1;120;extra", 0, {"midi note_off;16;A#1;120"}, ""},
        {"1;0;0;MidiOut;note_on;1;G8;0", 0, {"midi note_on;1;G8;0"}, ""},
    });
}

TEST(ButtonActions, BadLinesAreReportedOnceAndTheRestRuns)
{
    Check({
        {"1;0;0", 0, {}, kFormat + "1;0;0\n"},
        {" 1;0;0;UserMessage;x", 0, {}, kFormat + " 1;0;0;UserMessage;x\n"},
        {"2;0;0;UserMessage;x", 0, {}, kFormat + "2;0;0;UserMessage;x\n"},
        // A bad flag is reported even when no event would run the line.
        {"0;;0;UserMessage;x", 0, {}, kFormat + "0;;0;UserMessage;x\n"},
        {"1;0;0;usermessage;x", 0, {}, kUnknown + "1;0;0;usermessage;x\n"},
        // An unknown command counts only when its line runs.
        {"1;0;0;Bogus", 1, {}, ""},
        {"1;0;0;Bogus\n1;0;0;UserMessage;after", 0, {"box after"}, kUnknown + "1;0;0;Bogus\n"},
        {"x\n1;0;0;UserMessage;a\n1;0;0;Bogus", 0, {"box a"}, kFormat + "x\n" + kUnknown + "1;0;0;Bogus\n"},
        // The final line break ends the last line; a blank line is a bad line.
        {"1;0;0;UserMessage;a\n", 0, {"box a"}, ""},
        {"\n", 0, {}, ""},
        {"1;0;0;UserMessage;a\n\n", 0, {"box a"}, kFormat + "\n"},
        {"1;0;0;UserMessage;a\n\n1;0;0;UserMessage;b", 0, {"box a", "box b"}, kFormat + "\n"},
        {"1;0;0;UserMessage;a\\\n", 0, {"box a\n"}, ""},
        // A carriage return stays in the last field.
        {"1;0;0;UserMessage\r\n", 0, {}, kUnknown + "1;0;0;UserMessage\r\n"},
        {"1;0;0;UserMessage;hi\r\n", 0, {"box hi\r"}, ""},
        {"1;0;0;InternalOSC", 0, {}, kAddress + "1;0;0;InternalOSC\n"},
        {"1;0;0;InternalOSC;pplayer_1/next", 0, {}, kAddress + "1;0;0;InternalOSC;pplayer_1/next\n"},
        {"1;0;0;MidiOut;note_on;1",
         0,
         {"box Parameters: 6"},
         "Not enough parameters for MidiOut action\n"},
    });
}

TEST(ButtonActions, MidiOutRefusesValuesOutOfRange)
{
    struct
    {
        const char* fields; // after "1;0;0;MidiOut;"
        const char* why;    // empty: sent
    } cases[] = {
        {"note_on;1;0", ""},
        {"note_on;16;127;127", ""},
        {"note_off;1;C-2;0", ""},
        {"note_on;0;60", "MIDI channel outside 1..16"},
        {"note_on;17;60", "MIDI channel outside 1..16"},
        {"note_on;4294967297;60", "MIDI channel outside 1..16"}, // would wrap to 1
        {"note_on;1;128", "MIDI note outside 0..127"},
        {"note_on;1;-1", "MIDI note outside 0..127"},
        {"note_on;1;G#8", "MIDI note outside 0..127"},
        {"note_on;1;C357913942", "MIDI note outside 0..127"}, // would wrap to 32
        {"note_on;1;4294967356", "MIDI note outside 0..127"},
        {"note_on;1;H3", "MIDI note outside 0..127"},
        {"note_on;1;60;128", "MIDI velocity outside 0..127"},
        {"note_on;1;60;-1", "MIDI velocity outside 0..127"},
        {"note_off;1;60;4294967296", "MIDI velocity outside 0..127"},
        {"control;1;60", "Not a note on or note off MIDI message"},
        {"Note_on;1;60", "Not a note on or note off MIDI message"},
    };
    for (const auto& c : cases) {
        const std::string line = std::string("1;0;0;MidiOut;") + c.fields;
        if (*c.why)
            Check({{line.c_str(), 0, {}, Refused(c.why, line)}});
        else
            Check({{line.c_str(), 0, {std::string("midi ") + c.fields}, ""}});
    }
}

TEST(ButtonActions, NoLineRunsOnceTheOwnerIsGone)
{
    RecordingSink sink;
    sink.boxesUntilGone = 1;
    wxString errors;
    EXPECT_TRUE(ButtonActions::Execute("1;0;0;UserMessage;a\n1;0;0;UserMessage;b", 0, sink, errors));
    EXPECT_EQ(sink.calls, Calls{"box a"});
}

TEST(ButtonActions, OscValueIsReadTheSameInEveryLocale)
{
    struct
    {
        const char* text;
        float value;
    } cases[] = {
        {"0.5", 0.5f},  {" \t-2.5x", -2.5f}, {"+.5", 0.5f},      {"3.", 3.0f},
        {"1e3", 1000.0f}, {"1e", 1.0f},      {"1e+", 1.0f},      {"25e-2", 0.25f},
        {".", 0.0f},    {"-", 0.0f},         {"", 0.0f},         {"abc", 0.0f},
        {"inf", 0.0f},  {"nan", 0.0f},       {"0x10", 0.0f},     {"1,5", 1.0f},
        {"1e400", FLT_MAX}, {"-1e400", -FLT_MAX}, {"1e-400", 0.0f},
    };
    const char* before = std::setlocale(LC_ALL, nullptr);
    const std::string saved = before ? before : "C";
    std::vector<std::string> locales = {"C"};
    if (MakeGermanLocaleAvailable(wxGetHomeDir().ToStdString()) &&
        std::setlocale(LC_ALL, "de_DE.UTF-8"))
        locales.push_back("de_DE.UTF-8");
    else
        ADD_FAILURE() << "no German locale to test with";
    for (const std::string& locale : locales) {
        ASSERT_NE(std::setlocale(LC_ALL, locale.c_str()), nullptr);
        for (const auto& c : cases)
            EXPECT_EQ(ButtonActions::LeadingFloat(c.text), c.value) << c.text << " in " << locale;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

namespace {

// Only the greeting's own line goes; the other lines stay exactly as written,
// a break kept by a backslash among them.
TEST(ButtonActionsGreeting, OnlyTheGreetingLineGoes)
{
    const wxString greeting = ButtonActions::GreetingActions();
    struct Case
    {
        const char* name;
        wxString actions;
        wxString expected;
    };
    const Case cases[] = {
        {"the greeting alone", greeting, ""},
        {"first of two", greeting + "\n0;1;0;HttpRequest;http://a", "0;1;0;HttpRequest;http://a"},
        {"last of two, a kept break before it", "1;0;0;UserMessage;one\\\ntwo\n" + greeting,
         "1;0;0;UserMessage;one\\\ntwo"},
        {"a line that only quotes it", "1;1;0;UserMessage;" + greeting, "1;1;0;UserMessage;" + greeting},
        {"no greeting, a trailing break", "1;0;0;UserMessage;hi\n", "1;0;0;UserMessage;hi\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(S(ButtonActions::WithoutGreeting(c.actions)), S(c.expected));
    }
}

}  // namespace

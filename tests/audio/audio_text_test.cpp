// The engine's text helpers and start-up lists: audio error texts, the time
// format, the format list with plug-ins found beside the executable, the
// file-dialog filter and the lookup of configured devices.
#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/filename.h>

#include <unistd.h>

#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio_fixtures.h"
#include "vltaudio.h"

namespace {

// Codes in the table map to fixed English texts. Any other code, including 0 and negatives, comes
// back as "code N" with the number in decimal, so 14 gives "code 14".
TEST(AudioErrorText, TableTextsAndTheUntranslatedFallback)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {2, "Could not open file"},
        {3, "Can't find a free/valid driver"},
        {6, "Sample format not supported"},
        {8, "Device not initialized"},
        {12, "No CD in drive"},
        {13, "Invalid track number"},
        {17, "Selected track is not an audio track"},
        {20, "Stream url not valid"},
        {32, "No network connected"},
        {40, "Connection timed out"},
        {41, "File format not supported"},
        {44, "Codec not supported"},
        {46, "Device busy"},
        {3000, "Plugin has no inputs and is probably a VST instrument and no effect"},
        {3001, "Plugin has no outputs"},
        {3002, "Plugin does not support realtime processing"},
        {8451, "Plugin is instrument"},
        {8452, "Plugin has no editor"},
        {0, "code 0"},
        {5, "code 5"},
        {-1, "code -1"},
        {14, "code 14"},
    };
    // The code is streamed after a failed comparison, so the report names the row that failed.
    for (const auto& c : cases) EXPECT_EQ(AudioErrorText(c.code), c.text) << c.code;

    // the last error of this thread
    EXPECT_FALSE(BASS_ChannelPlay(0, FALSE));
    // GetLastAudioErrorText reads the error that the failed call just left for this thread and
    // passes it through the same texts. That code has no table row, so the fallback form is
    // expected.
    EXPECT_EQ(GetLastAudioErrorText(), "code 5");
}

TEST(FormatTime, MinutesSecondsAndMilliseconds)
{
    const struct {
        bool millis;
        double seconds;
        const char* text;
    } cases[] = {
        {false, 0, "00:00"},         {false, 65.5, "01:05"},     {true, 65.5, "01:05:500"},
        {false, 3600, "60:00"},      {true, 0.004, "00:00:004"}, {false, 7384.25, "123:04"},
        {true, 59.9994, "00:59:999"}, {false, 599.0, "09:59"},   {false, 600, "10:00"},
        {true, 0.9996, "00:00:999"}, {true, 12.05, "00:12:050"},
        {false, -65.5, "-01:05"},    {true, -0.25, "-00:00:250"},
        // far beyond any file, and not a number: a text all the same
        {false, 1e300, "150000000000000000:00"}, {true, std::nan(""), "00:00:000"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatTime(c.millis, c.seconds), c.text) << c.seconds;
}

// The plain-buffer form cuts a text that does not fit, always ends it with a
// NUL and returns the length it wrote, so a caller can push it as it stands.
TEST(FormatTime, IntoAShortBufferIsCutAndTerminated)
{
    // The size counts the NUL. A size of 5 keeps four characters of "01:05", and a size of 1 keeps
    // only the terminator. The returned length is that of the cut text, not of the full one.
    const struct {
        size_t size;
        bool millis;
        double seconds;
        const char* text;
    } cases[] = {
        {64, true, -65.5, "-01:05:500"}, {6, false, 65.5, "01:05"}, {5, false, 65.5, "01:0"},
        {8, true, 65.5, "01:05:5"},      {3, false, -65.5, "-0"},   {1, false, 65.5, ""},
        {2, false, -1, "-"},
    };
    for (const auto& c : cases) {
        char text[64];
        // Filling with 'x' first makes a missing terminator visible, because EXPECT_STREQ would
        // then run on into the fill instead of stopping at the cut.
        std::memset(text, 'x', sizeof text);
        const size_t length = FormatTimeTo(text, c.size, c.millis, c.seconds);
        EXPECT_STREQ(text, c.text) << c.size << " " << c.seconds;
        EXPECT_EQ(length, std::strlen(c.text)) << c.size << " " << c.seconds;
    }
}

// A folder beside a pretend executable: the FLAC plug-in under a plain and a
// hidden name, a shared object that is no plug-in, a folder named *.so and a
// link to the plug-in.
class Formats : public ::testing::Test
{
protected:
    // InitAudioSystem runs twice. The first run sees an empty folder beside the executable, so the
    // count it leaves is the built-in formats alone. The second run scans the prepared folder, and
    // the tests read that result through supportedFormats. A failing ASSERT returns from this
    // function early, leaving the second scan undone.
    static void SetUpTestSuite()
    {
        // first start: nothing beside the executable
        const std::string empty = fixtures::dir() + "/emptybin";
        wxFileName::Mkdir(empty, 0777, wxPATH_MKDIR_FULL);
        wxGetApp().exeDir = empty;
        InitAudioSystem();
        // The count is kept in a static member because SetUpTestSuite runs once for the suite,
        // before any test can read it.
        builtInOnly = supportedFormats.size();

        const std::string bin = fixtures::dir() + "/bin";
        wxFileName::Mkdir(bin, 0777, wxPATH_MKDIR_FULL);
        const char* plugin = std::getenv("VLT_FLAC_PLUGIN");
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(wxCopyFile(plugin, bin + "/.hidden.so"));
        ASSERT_EQ(symlink(plugin, (bin + "/linked.so").c_str()), 0);
        // A file with a .so name that is no shared object, and a folder with a .so name, show that
        // the scan passes over entries it cannot load.
        std::ofstream(bin + "/broken.so") << "not a shared object";
        wxFileName::Mkdir(bin + "/folder.so", 0777, wxPATH_MKDIR_FULL);
        wxGetApp().exeDir = bin;
        InitAudioSystem();
    }
    static size_t builtInOnly;
};
size_t Formats::builtInOnly = 0;

// The four built-ins come first with an empty source. The plug-in's format follows exactly once
// with source "plugin", although the folder offers it under a plain name, a hidden name and a
// link.
TEST_F(Formats, BuiltInFormatsFirstThenTheLinkedPluginOnce)
{
    EXPECT_EQ(builtInOnly, 4u);
    ASSERT_EQ(supportedFormats.size(), 5u);
    const char* expected[][2] = {{"Wave Audio (PCM, Float)", "*.wav"},
                                 {"Audio Interchange File Format", "*.aiff;*.aif"},
                                 {"Ogg Vorbis", "*.ogg"},
                                 {"MPEG-1/2 Audio Layer III", "*.mp3"},
                                 {"Free Lossless Audio Codec", "*.flac"}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(supportedFormats[i].description, expected[i][0]);
        EXPECT_EQ(supportedFormats[i].patterns, expected[i][1]);
        EXPECT_EQ(supportedFormats[i].source, i < 4 ? "" : "plugin");
    }
}

TEST_F(Formats, TextAndWildcard)
{
    // Each line is the description followed by its patterns in parentheses; a plug-in format also
    // gets "; by plugin" inside them.
    EXPECT_EQ(GetSupportedFormatsText(), "Supported audio file formats:\n"
                                         "Wave Audio (PCM, Float) (*.wav)\n"
                                         "Audio Interchange File Format (*.aiff;*.aif)\n"
                                         "Ogg Vorbis (*.ogg)\n"
                                         "MPEG-1/2 Audio Layer III (*.mp3)\n"
                                         "Free Lossless Audio Codec (*.flac; by plugin)\n");
    // The filter has one entry labelled "Audio files". Its patterns are every format's patterns in
    // list order, each followed by ";", the last one included.
    EXPECT_EQ(GetAudioFileWildcard(), "Audio files|*.wav;*.aiff;*.aif;*.ogg;*.mp3;*.flac;");
}

// Matching uses the last extension of the file name and ignores case. "Song.MP3" plays and
// "x.wav.bak" does not, and a dot in a folder name such as "dir.wav/" does not count. A name that
// is only an extension, like "/music/.mp3", or one ending in a bare dot is not playable.
TEST_F(Formats, PlayableFilesByExtension)
{
    const struct {
        const char* path;
        bool playable;
    } cases[] = {
        {"/music/Song.MP3", true}, {"a.aif", true},        {"b.AIFF", true},     {"dir.wav/take.flac", true},
        {"noext", false},          {"notes.txt", false},   {"trailing.", false}, {"/music/.mp3", false},
        {"x.wav.bak", false},      {"mp3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSupportedAudioFile(c.path), c.playable) << c.path;

    // patterns without a dot are compared whole; "*" matches nothing; an
    // escaped ";" belongs to the pattern
    const std::vector<SupportedFormat> saved = supportedFormats;
    supportedFormats = {{"bare", "mp3", "plugin"}, {"star", "*", "plugin"}, {"odd", "*.a\\;b", "plugin"}};
    EXPECT_TRUE(IsSupportedAudioFile("x.mp3"));
    EXPECT_FALSE(IsSupportedAudioFile("x.anything"));
    EXPECT_TRUE(IsSupportedAudioFile("x.a;b"));
    EXPECT_FALSE(IsSupportedAudioFile("x.a"));
    supportedFormats.clear();
    // With an empty list, not even a built-in extension is playable.
    EXPECT_FALSE(IsSupportedAudioFile("x.wav"));
    supportedFormats = saved;
}

// The dummy driver gives device 0 for any id in either direction, and "systemdefault" is output 1
// of the system driver. Configured ids are compared exactly, so "TAPA" misses. The asio and unset
// drivers, an unknown id, and "systemdefault" as an input all give -1.
TEST(FindAudioDevice, DriversAndDeviceIds)
{
    alsacfg::write({{"tapA", "Tap A", "", ""}, {"mic", "Microphone", "", fixtures::dir() + "/none.raw"}});
    const int tapA = alsacfg::outputNumber("tapA");
    const int mic = alsacfg::recordNumber("mic");
    // The configured output must come after the 0 and 1 taken by the dummy and default outputs in
    // the cases below.
    ASSERT_GE(tapA, 2);
    ASSERT_GE(mic, 0);
    const struct {
        const char* id;
        const char* driver;
        bool input;
        int number;
    } cases[] = {
        {"anything", "dummy", false, 0}, {"anything", "dummy", true, 0},   {"systemdefault", "system", false, 1},
        {"tapA", "system", false, tapA}, {"TAPA", "system", false, -1},    {"mic", "system", true, mic},
        {"tapA", "asio", false, -1},     {"tapA", "unset", false, -1},     {"missing", "system", false, -1},
        {"missing", "system", true, -1}, {"systemdefault", "system", true, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindAudioDevice(c.id, c.driver, c.input), c.number) << c.id << " " << c.driver << " " << c.input;
}

} // namespace

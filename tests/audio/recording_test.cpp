// Recording a channel: a tone through a dummy output (pulled directly, so
// the test knows how much audio passed) recorded to WAV and MP3 and decoded
// back; the recording stopped when the channel's streams go; the one report
// an encoder failure gives; what StartRecording makes of file names.
#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "GuiTest.h"
#include "InformationBar.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "vltaudio.h"
#include "channel_support.h"

// the audio layer's test seam: the encoder queue's length for encoders
// started from now on
namespace vlt {
void setEncoderQueueSeconds(double seconds);
}

namespace {

constexpr int kRate = 44100;

struct LogCapture : wxLog
{
    LogCapture() { previous = wxLog::SetActiveTarget(this); }
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }
    void DoLogTextAtLevel(wxLogLevel, const wxString& message) override { lines.push_back(message); }
    size_t Count(const wxString& part) const
    {
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const wxString& l) { return l.Contains(part); }));
    }
    wxLog* previous;
    std::vector<wxString> lines;
};

struct Decoded
{
    long frames = 0;
    float peak = 0; // over the second half
};

Decoded Decode(const wxString& path)
{
    Decoded d;
    const HSTREAM s = BASS_StreamCreateFile(FALSE, path.fn_str().data(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!s) return d;
    std::vector<float> all, block(4096);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(s, block.data(), DWORD(block.size() * 4));
        if (got == DWORD(-1) || got == 0) break;
        all.insert(all.end(), block.begin(), block.begin() + got / 4);
    }
    BASS_StreamFree(s);
    d.frames = long(all.size() / 2);
    for (size_t i = all.size() / 2; i < all.size(); ++i) d.peak = std::max(d.peak, std::fabs(all[i]));
    return d;
}

// While it lives no file of this process grows past the limit: a write
// beyond it fails as on a full disk. The system's signal for such a write
// keeps the disposition the program gave it at its start.
struct FileSizeLimit
{
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
    struct rlimit saved {};
};

std::string FileContents(const wxString& path)
{
    std::ifstream in(std::string(path.fn_str()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t FileBytes(const wxString& path) { return FileContents(path).size(); }

uint32_t Le32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The data chunk of a WAV file: the size its header declares, and the bytes
// that follow the chunk's header in the file.
struct WavData
{
    uint64_t declared = 0;
    uint64_t present = 0;
};

WavData ReadWavData(const wxString& path)
{
    const std::string b = FileContents(path);
    WavData d;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0) return d;
    for (size_t at = 12; at + 8 <= b.size(); at += 8 + ((Le32(b, at + 4) + 1) & ~1u)) {
        if (b.compare(at, 4, "data") == 0) {
            d.declared = Le32(b, at + 4);
            d.present = b.size() - at - 8;
            break;
        }
    }
    return d;
}

// The bytes of the whole MPEG-1 layer III frames from the file's start.
size_t WholeMp3FrameBytes(const wxString& path)
{
    static const int kbits[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    const std::string b = FileContents(path);
    size_t at = 0;
    while (at + 4 <= b.size()) {
        const uint8_t h1 = uint8_t(b[at + 1]), h2 = uint8_t(b[at + 2]);
        if (uint8_t(b[at]) != 0xFF || (h1 & 0xFE) != 0xFA) break;
        const int kbit = kbits[h2 >> 4], rate = rates[(h2 >> 2) & 3];
        if (!kbit || !rate) break;
        const size_t length = size_t(144 * kbit * 1000 / rate + ((h2 >> 1) & 1));
        if (at + length > b.size()) break;
        at += length;
    }
    return at;
}

class Recording : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        // What ends a recording by itself is told in the main frame's bar.
        wxGetApp().mainFrame = new VeltamoWXframeMain(nullptr, "Veltamo");
    }
    static void TearDownTestSuite()
    {
        wxGetApp().mainFrame->Destroy();
        wxGetApp().mainFrame = nullptr;
        ProcessEvents();
    }

    void SetUp() override
    {
        Scripted().Reset();
        wxGetApp().recordingBitrate = "192";
        static int n = 0;
        dir = wxString::FromUTF8(fixtures::dir()) + wxString::Format("/rec%d", ++n);
        mkdir(dir.fn_str(), 0700);
        // A 1 kHz tone at half scale through a player into output A.
        VeltamoWXApp& app = wxGetApp();
        output = new vltAudioOutput("Main out");
        app.outputs.push_back(output);
        AudioChannelConfig c;
        c.driver = c.uuid = "dummy";
        c.caption = "Main out";
        c.volume = 50;
        ASSERT_TRUE(output->Init(c, true));
        player = new outputVirtual("Player");
        app.virtualOutputs.push_back(player);
        ASSERT_TRUE(player->ConnectOutput(0));
        std::vector<float> tone(size_t(kRate * 30) * 2);
        for (size_t i = 0; i < tone.size() / 2; ++i)
            tone[2 * i] = tone[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
        static const std::string tonePath = fixtures::write("tone", fixtures::Format::WavFloat, tone, 2, kRate);
        source = BASS_StreamCreateFile(FALSE, tonePath.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(player->mixerStream, source, 0));
    }

    void TearDown() override
    {
        // an input is deleted as the virtual output it is
        wxGetApp().inputs.clear();
        DeleteAllChannels();
        BASS_StreamFree(source);
        ProcessEvents();
    }

    // Pulls the output as its device would, 10 ms at a time; returns the
    // frames pulled. With pauseMs the pull is spread over that much time.
    long Pull(double seconds, int pauseMs = 0)
    {
        std::vector<float> block(size_t(kRate / 100) * 2);
        long frames = 0;
        for (int b = 0; b < int(seconds * 100); ++b) {
            const DWORD got = BASS_ChannelGetData(output->outStream, block.data(), DWORD(block.size() * 4));
            if (got != DWORD(-1)) frames += long(got / 8);
            if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        return frames;
    }

    InformationBar bar;
    wxString dir;
    vltAudioOutput* output = nullptr;
    outputVirtual* player = nullptr;
    HSTREAM source = 0;
};

TEST_F(Recording, ToneComesBackAtTheChannelsLevelAndLength)
{
    struct Case
    {
        const char* file;
        const char* bitrate;
        long frameSlack; // an MP3 decoder gives back whole frames
        float levelSlack;
        int kbits; // 0: not checked
    } cases[] = {
        {"take.wav", "192", 0, 0.001f, 0},
        {"take.mp3", "192", 2 * 1152, 0.03f, 192},
        {"low.mp3", "128", 2 * 1152, 0.03f, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        wxGetApp().recordingBitrate = c.bitrate;
        const wxString path = dir + "/" + c.file;
        ASSERT_TRUE(output->StartRecording(path));
        EXPECT_TRUE(output->IsRecording());
        const long pulled = Pull(2.0);
        EXPECT_TRUE(output->StopRecording());
        EXPECT_FALSE(output->IsRecording());
        ProcessEvents();
        EXPECT_EQ(Scripted().Count("MessageBox"), 0u);

        const Decoded d = Decode(path);
        EXPECT_NEAR(d.frames, pulled, c.frameSlack + 1);
        // the output's volume 50 halves the tone: the file holds what the meters show
        EXPECT_NEAR(d.peak, 0.25f, c.levelSlack);
        if (c.kbits) {
            struct stat st {};
            ASSERT_EQ(stat(path.fn_str(), &st), 0);
            const double kbits = double(st.st_size) * 8 / 1000 / (double(pulled) / kRate);
            EXPECT_NEAR(kbits, c.kbits, c.kbits * 0.08);
        }
    }
}

// However a recording ends, the file is complete; one that ends without the
// operator's Stop (the disk fills up) tells the operator at once, naming
// channel and file, in the information bar and in the log; it comes by
// itself, so never in a box.
TEST_F(Recording, StreamsThatGoStopTheRecordingFirstAndLeaveACompleteFile)
{
    enum class End { Stop, Delete, DiskFull };
    struct Case
    {
        const char* how;
        const char* file;
        End end;
        const char* why; // null: nobody is told
        const char* error; // the encoder's own report first, or null
    } cases[] = {
        {"the operator's stop", "stop.wav", End::Stop, nullptr, nullptr},
        {"deleted", "delete.wav", End::Delete, nullptr, nullptr},
        {"disk full under a WAV file", "full.wav", End::DiskFull, "the file could not be written",
         "Error recording channel Main out:\nThe encoder died.\n"},
        {"disk full under an MP3 file", "full.mp3", End::DiskFull, "the file could not be written",
         "Error recording channel Main out:\nThe encoder died.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // each case on a fresh output
        TearDown();
        SetUp();
        LogCapture log;
        const wxString path = dir + "/" + c.file;
        ASSERT_TRUE(output->StartRecording(path));
        long pulled = 0;
        {
            // The disk fills up: no file of this process grows past a
            // quarter of a second of the channel's audio.
            std::unique_ptr<FileSizeLimit> full;
            if (c.end == End::DiskFull) full.reset(new FileSizeLimit(kRate / 4 * 8 + 3));
            pulled = Pull(1.0);
            switch (c.end) {
            case End::Stop:
                output->StopRecording();
                break;
            case End::Delete:
                delete output;
                wxGetApp().outputs.clear();
                output = nullptr;
                break;
            case End::DiskFull:
                EXPECT_TRUE(RunUntil([&] { return !InformationBar::Shown().empty(); }));
                break;
            }
            ProcessEventsFor(200);
        }
        if (output) {
            EXPECT_FALSE(output->IsRecording());
        }
        const wxString told = c.why ? "Recording of channel Main out to " + path + " has stopped: " + c.why + "."
                                    : wxString("nobody is told");
        EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
        const wxString said = wxString::FromUTF8(bar.Take().c_str());
        if (c.why) {
            EXPECT_TRUE(said.StartsWith(wxString(c.error ? c.error : "") + told)) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        EXPECT_EQ(log.Count(told), c.why ? 1u : 0u);
        EXPECT_EQ(log.Count("Error recording"), c.error ? 1u : 0u);
        if (c.end != End::DiskFull) {
            EXPECT_EQ(Decode(path).frames, pulled);
        } else if (path.EndsWith(".wav")) {
            // what fitted, whole frames, all of them declared in the header
            const WavData wav = ReadWavData(path);
            EXPECT_GT(wav.declared, 0u);
            EXPECT_EQ(wav.declared % 8, 0u);
            EXPECT_EQ(wav.declared, wav.present);
            EXPECT_EQ(Decode(path).frames, long(wav.declared / 8));
        } else {
            // what fitted, in whole frames
            EXPECT_EQ(WholeMp3FrameBytes(path), FileBytes(path));
            EXPECT_GT(Decode(path).frames, 0);
        }
    }
}

// A recording of a channel the program opens again (its card lost and found,
// new settings) goes on once the channel is open: an output's streams are
// new, so its recording goes on in a new file beside the first, numbered;
// an input keeps the stream a recording reads, and its file goes on. The
// operator is told in the log and the information bar, never in a box.
// Only when the next file cannot be made does the recording end.
TEST_F(Recording, ARecordingGoesOnThroughAReopenOfItsChannel)
{
    struct Case
    {
        const char* how;
        const char* file;
        const char* next; // "" when the recording ends
        int rate;         // the channel's rate once open again
        std::function<void(const wxString& dir)> before; // ahead of the re-open
    } cases[] = {
        {"closed and opened again with its settings (a card lost and found)", "lost.wav", "lost-2.wav", kRate, {}},
        {"opened again at another rate", "rate.wav", "rate-2.wav", 48000, {}},
        {"an MP3 file", "take.mp3", "take-2.mp3", kRate, {}},
        {"the next number taken already", "kept.wav", "kept-3.wav", kRate,
         [](const wxString& dir) { std::ofstream(std::string((dir + "/kept-2.wav").fn_str())) << "older take"; }},
        {"its folder gone while the channel was closed", "gone.wav", "", kRate,
         [](const wxString& dir) { ASSERT_TRUE(wxRenameFile(dir, dir + "-moved", false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TearDown();
        SetUp();
        LogCapture log;
        const wxString path = dir + "/" + c.file;
        ASSERT_TRUE(output->StartRecording(path));
        const long before = Pull(1.0);
        output->Uninit();
        EXPECT_TRUE(output->IsRecording()) << "the recording waits for the channel";
        EXPECT_EQ(Pull(0.2), 0);
        if (c.before) c.before(dir);
        AudioChannelConfig settings = output->GetConfig();
        settings.samplerate = c.rate;
        ASSERT_TRUE(output->Init(settings, true));
        const long after = Pull(1.0);
        const bool goesOn = *c.next != 0;
        EXPECT_EQ(output->IsRecording(), goesOn);
        EXPECT_TRUE(output->StopRecording());
        ProcessEvents();

        EXPECT_EQ(log.Count("Recording of channel Main out to " + path + " is interrupted: the channel was closed."),
                  1u);
        if (goesOn) {
            EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
            EXPECT_EQ(log.Count("Recording of channel Main out goes on in " + dir + "/" + c.next + "."), 1u);
            // each file plays whole: what was pulled while it was written, at
            // the channel's level
            const Decoded first = Decode(path), second = Decode(dir + "/" + c.next);
            const long slack = path.EndsWith(".mp3") ? 2 * 1152 : 0;
            EXPECT_NEAR(first.frames, before, slack + 1);
            EXPECT_NEAR(second.frames, after, slack + 1);
            EXPECT_NEAR(first.peak, 0.25f, 0.03f);
            EXPECT_NEAR(second.peak, 0.25f, 0.03f);
        } else {
            // the end is told as any recording that ends unasked; the first
            // file is whole where the folder went
            EXPECT_EQ(log.Count("Recording of channel Main out to " + path + " has stopped: "), 1u);
            EXPECT_EQ(Decode(dir + "-moved/" + c.file).frames, before);
        }
        // an older take with the next number is left as it was
        if (wxFileExists(dir + "/kept-2.wav")) {
            EXPECT_EQ(FileContents(dir + "/kept-2.wav"), "older take");
        }
    }
}

// An input keeps the stream its recording reads while its device is closed
// and opened again: the recording goes on in its file, silent meanwhile.
TEST_F(Recording, AnInputsRecordingGoesOnInItsFileThroughAReopen)
{
    VeltamoWXApp& app = wxGetApp();
    auto* input = new vltAudioInput();
    app.inputs.push_back(input);
    app.virtualOutputs.push_back(input);
    AudioChannelConfig c;
    c.driver = c.uuid = "dummy";
    c.caption = "Mic";
    ASSERT_TRUE(input->Init(c, true));
    ASSERT_TRUE(input->ConnectOutput(0));
    LogCapture log;
    const wxString path = dir + "/mic.wav";
    ASSERT_TRUE(input->StartRecording(path));
    long pulled = Pull(0.5);
    input->Uninit();
    EXPECT_TRUE(input->IsRecording());
    pulled += Pull(0.3);
    ASSERT_TRUE(input->Init(c, true));
    pulled += Pull(0.5);
    EXPECT_TRUE(input->StopRecording());
    ProcessEvents();
    // the input's streams run at the virtual outputs' 96000 Hz: the file
    // holds the whole time the output was pulled
    EXPECT_NEAR(double(Decode(path).frames) / 96000, double(pulled) / kRate, 0.01);
    EXPECT_FALSE(wxFileExists(dir + "/mic-2.wav"));
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
    EXPECT_EQ(log.Count("Recording of channel Mic"), 0u);
}

// An encoder that fails under a recording ends it: one line in the log, and
// one in the information bar that also names the file, never a box.
TEST_F(Recording, AnEncoderFailureIsToldOnceAndStopsTheRecording)
{
    struct Case
    {
        const char* what;
        wxString file;
        double queueSeconds;
        const char* detail;
    } cases[] = {
        // a queue of a millisecond overflows at every pull, and is reported
        // again each second while the pull goes on
        {"queue full", dir + "/full.wav", 0.001,
         "The queue length has reached its limit (or out of memory) and data has been dropped."},
        // a file name that leads to /dev/full: every write fails
        {"write fails", dir + "/died.mp3", 20.0, "The encoder died."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted().Reset();
        LogCapture log;
        if (c.file.EndsWith("died.mp3")) {
            ASSERT_EQ(symlink("/dev/full", c.file.fn_str()), 0);
        }
        vlt::setEncoderQueueSeconds(c.queueSeconds);
        const bool started = output->StartRecording(c.file);
        vlt::setEncoderQueueSeconds(20.0);
        ASSERT_TRUE(started);
        Pull(2.5, 10);
        EXPECT_TRUE(RunUntil([&] { return !InformationBar::Shown().empty(); }));
        ProcessEventsFor(300);
        EXPECT_FALSE(output->IsRecording());
        EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
        // the encoder's report, then which file holds what was recorded
        const wxString said = wxString::FromUTF8(bar.Take().c_str());
        EXPECT_TRUE(said.StartsWith(wxString("Error recording channel Main out:\n") + c.detail +
                                    "\nRecording of channel Main out to " + c.file + " has stopped: "))
            << said;
        EXPECT_EQ(log.Count("Error recording channel Main out:"), 1u);
    }
}

TEST_F(Recording, FileNamesChooseTheFormatOrAreRefused)
{
    const char* const none = "No file extension provided.\nPlease give a full file name with extension!\n"
                             "Only 'wav' or 'mp3' are supported.";
    struct Case
    {
        const char* file;
        bool records;
        const char* box;  // the message shown, null for none
    } cases[] = {
        {"a.wav", true, nullptr},
        {"a.mp3", true, nullptr},
        {"noextension", false, none},
        {"a.ogg", false, "The file extension 'ogg' cannot be recorded.\nOnly 'wav' or 'mp3' are supported."},
        {"a.flac.txt", false, "The file extension 'txt' cannot be recorded.\nOnly 'wav' or 'mp3' are supported."},
        {"a.WAV", true, nullptr},
        {"a.Mp3", true, nullptr},
        {"missing/a.wav", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Scripted().Reset();
        const wxString path = dir + "/" + c.file;
        EXPECT_EQ(output->StartRecording(path), c.records);
        EXPECT_EQ(output->IsRecording(), c.records);
        ASSERT_EQ(Scripted().Count("MessageBox"), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(std::string(Scripted().calls[0].message.utf8_str()), c.box);
            EXPECT_EQ(Scripted().calls[0].caption, "Error");
        }
        EXPECT_TRUE(output->StopRecording());
        EXPECT_FALSE(output->IsRecording());
        if (!c.records) {
            EXPECT_FALSE(wxFileExists(path));
        }
    }
}

} // namespace

/*
 * Helpers the audio benchmarks share: scratch folders under /tmp, 16-bit stereo WAV files written
 * through libsndfile, mixers fed with looping file voices, a device trigger chain over a private
 * ALSA configuration, statistics over repeated runs, CPU and memory readings, and the smoke-run
 * switch. takeSmokeFlag has to run first, because initialize, runInterleaved, repetitions and
 * measuringMs read the flag it sets. openTriggerChain writes its configuration and sets
 * ALSA_CONFIG_PATH before it calls BASS_Init.
 */
#include "bench_common.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace bench {

std::string makeScratchDir(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed writable
    // and then returned as the made path.
    if (!mkdtemp(&tmpl[0])) std::abort();
    return tmpl;
}

bool removeScratchDir(const std::string &dir) {
    std::string cmd = "rm -rf '" + dir + "'";
    return std::system(cmd.c_str()) == 0;
}

void writeStereoWav(const std::string &path, int rate, int seconds, const std::function<double(double)> &left,
                    const std::function<double(double)> &right) {
    // For example, 44100 Hz for 20 s gives 882000 frames, so v holds 1764000 interleaved floats,
    // with left at even indexes and right at odd ones.
    const long frames = long(rate) * seconds;
    std::vector<float> v(size_t(frames) * 2);
    for (long i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        v[size_t(i) * 2] = float(left(t));
        v[size_t(i) * 2 + 1] = float(right(t));
    }
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = rate;
    // The samples are computed as floats but stored as 16-bit PCM, and libsndfile converts them on
    // write.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) std::abort();
    sf_writef_float(f, v.data(), frames);
    sf_close(f);
}

TriggerChain openTriggerChain(const std::string &dir) {
    std::ofstream conf(dir + "/asound.conf");
    conf << "pcm.benchout {\n type file\n slave.pcm { type null }\n file \"/dev/null\"\n format raw\n"
            " hint { show on description \"Bench output\" }\n}\n";
    conf.close();
    // The configuration is closed before the variable points at it, and both happen before either
    // BASS_Init below.
    setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);

    TriggerChain c;
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
    BASS_SetConfig(BASS_CONFIG_DEV_DEFAULT, 1);
    BASS_Init(0, 41000, 0, nullptr, nullptr);
    BASS_DEVICEINFO info;
    // The scan starts at device 2 and goes on until BASS_GetDeviceInfo fails. The last "benchout"
    // found wins, and if none is found c.device stays 0, which aborts below.
    for (DWORD n = 2; BASS_GetDeviceInfo(n, &info); ++n)
        if (std::string(info.driver) == "benchout") c.device = n;
    if (!c.device || !BASS_Init(int(c.device), 48000, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open the bench device\n");
        std::abort();
    }
    const DWORD decodeMixer = 0x220100;
    // hardware output at 48 kHz
    c.hwMixer = BASS_Mixer_StreamCreate(48000, 2, decodeMixer);
    c.hwLevel = BASS_Mixer_StreamCreate(48000, 2, decodeMixer);
    // hwMixer and hwLevel move to device 0 and only decode. hwOut, made after
    // BASS_SetDevice(c.device), is the one that plays on the bench device and pulls both.
    BASS_ChannelSetDevice(c.hwMixer, 0);
    BASS_ChannelSetDevice(c.hwLevel, 0);
    BASS_Mixer_StreamAddChannel(c.hwLevel, c.hwMixer, BASS_MIXER_BUFFER);
    BASS_SetDevice(c.device);
    c.hwOut = BASS_Mixer_StreamCreate(48000, 2, BASS_SPEAKER_FRONT | 0x20100);
    BASS_Mixer_StreamAddChannel(c.hwOut, c.hwLevel, 0x402000);
    BASS_ChannelPlay(c.hwOut, FALSE);
    // virtual output at 96 kHz, split into the hardware output
    c.vMixer = BASS_Mixer_StreamCreate(96000, 2, decodeMixer);
    c.vLevel = BASS_Mixer_StreamCreate(96000, 2, decodeMixer);
    c.vOut = BASS_Mixer_StreamCreate(96000, 2, decodeMixer);
    BASS_Mixer_StreamAddChannel(c.vLevel, c.vMixer, 0x402000);
    BASS_Mixer_StreamAddChannel(c.vOut, c.vLevel, 0x402000);
    // Adding the split of vOut to hwMixer makes the 48 kHz hardware chain pull the 96 kHz virtual
    // chain.
    c.split = BASS_Split_StreamCreate(c.vOut, BASS_STREAM_DECODE, nullptr);
    BASS_Mixer_StreamAddChannel(c.hwMixer, c.split, 0x402000);
    return c;
}

namespace {
// Rewinds the channel to byte 0 when its end sync fires, so each voice loops.
void CALLBACK loopProc(HSYNC, DWORD channel, DWORD, void *) { BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE); }
}  // namespace

std::vector<HSTREAM> addLoopingVoices(HSTREAM mixer, const std::string &path, int count, float vol) {
    std::vector<HSTREAM> streams;
    for (int i = 0; i < count; ++i) {
        HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        // With float stereo, each frame is 8 bytes, so voice i starts i * 4410 frames in. Voice 3,
        // for example, starts at 105840 bytes, which is 0.3 s of a 44.1 kHz file.
        BASS_ChannelSetPosition(s, QWORD(i) * 4410 * 8, BASS_POS_BYTE);
        BASS_ChannelSetSync(s, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelGetLength(s, BASS_POS_BYTE), loopProc, nullptr);
        BASS_ChannelSetAttribute(s, BASS_ATTRIB_VOL, vol);
        BASS_Mixer_StreamAddChannel(mixer, s, 0x802000);
        streams.push_back(s);
    }
    return streams;
}

// runs is taken by value, so sorting leaves the caller's vector alone. For example, {3,1,2,4}
// sorts to 1,2,3,4, and with n = 4 the result is (2+3)/2 = 2.5.
double median(std::vector<double> runs) {
    if (runs.empty()) return 0.0;
    std::sort(runs.begin(), runs.end());
    const size_t n = runs.size();
    return n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

std::string spread(const std::vector<double> &runs) {
    if (runs.empty()) return "-";
    const auto [lo, hi] = std::minmax_element(runs.begin(), runs.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.4g .. %.4g", *lo, *hi);
    return text;
}

double processCpu() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double threadCpu() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

long residentKiB() {
    // Freed heap is handed back to the system first, so earlier cases' freed memory does not
    // count.
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    // statm's second field is resident pages. With 4096-byte pages each counts 4 KiB. If the file
    // fails to open or parse, the result is 0.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double measureCpu(double seconds) {
    const double c0 = processCpu();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The result is the process CPU delta over wall time. For example, 0.05 s of CPU during a 2 s
    // sleep gives 2.5.
    return 100.0 * (processCpu() - c0) / wall;
}

namespace {
bool smoke = false;

class ErrorWatch : public benchmark::ConsoleReporter {
public:
    std::vector<std::string> failed;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.error_occurred) failed.push_back(run.benchmark_name() + ": " + run.error_message);
        ConsoleReporter::ReportRuns(runs);
    }
};
}  // namespace

bool takeSmokeFlag(int &argc, char **argv) {
    // argv is compacted in place, keeping argv[0]. Each "--smoke" is dropped and sets the flag, so
    // "prog --smoke --x" leaves argc 2 with argv[1] "--x".
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return smoke;
}

bool smokeRun() { return smoke; }

int repetitions(int count) { return smoke ? 1 : count; }

// In a smoke run, 10000 ms becomes 500 (capped) and 1000 ms becomes 100.
int measuringMs(int ms) { return smoke ? std::min(ms / 10, 500) : ms; }

void initialize(int &argc, char **argv) {
    // argv is copied so the brief flag can be appended. brief lives until Initialize returns.
    std::vector<char *> args(argv, argv + argc);
    std::string brief = "--benchmark_min_time=0.01";
    if (smoke) args.push_back(&brief[0]);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
}

void runInterleaved(int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back(&interleave[0]);
    int n = int(args.size());
    initialize(n, args.data());
    // Outside a smoke run the default reporter is used, and errors do not change the exit status.
    if (!smoke) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return;
    }
    // A case that reports an error does not run any more: that fails a
    // smoke run.
    ErrorWatch watch;
    benchmark::RunSpecifiedBenchmarks(&watch);
    benchmark::Shutdown();
    for (const std::string &failed : watch.failed) std::fprintf(stderr, "smoke run failed: %s\n", failed.c_str());
    // Every failed case is printed before the process exits with status 1.
    if (!watch.failed.empty()) std::exit(1);
}

}  // namespace bench

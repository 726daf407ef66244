// Trigger latency and xruns of a sound device while the machine is busy:
// 64 voices play through the program's trigger chain (bench_common's
// TriggerChain) while four other threads decode Ogg files through 48 kHz
// decode mixers (decoding and resampling) and read a file past the page
// cache, all at full speed. The voices' files hold silence, so the first
// non-silent frame handed to ALSA is the triggered voice's.
//
// The run is cut into 5 s segments, half with the load threads working and
// half with them idle, in random order; each kind adds up to the given
// number of seconds (default 60). A baseline thread in the same run paces
// itself like a device thread with the same period and buffer, doing no
// work, at real-time priority where allowed: its missed deadlines are the
// machine's own scheduling delays, which no device thread can beat.
// A smoke run has one segment of each kind, 1 s long, and smaller files for
// the load threads.
//
// usage: bench_device_load [seconds per kind] [seed] [periods in the device buffer]
#include "bench_common.h"
#include "device.h"
#include "vltaudio.h"

#include <fcntl.h>
#include <sched.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kVoices = 64;
constexpr int kLoaders = 4;
double segmentSeconds = 5.0;

std::string dir, voicePath, silentPath, oggPath, bigPath;

void writeFile(const std::string &path, int format, int rate, int seconds, double amplitude) {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = rate;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) std::abort();
    std::vector<float> v(size_t(rate) * 2);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < rate; ++i) {
            const double t = s + double(i) / rate;
            v[size_t(i) * 2] = float(amplitude * std::sin(2 * M_PI * 440 * t));
            v[size_t(i) * 2 + 1] = float(amplitude * std::sin(2 * M_PI * 550 * t));
        }
        sf_writef_float(f, v.data(), rate);
    }
    sf_close(f);
}

void makeFixtures() {
    dir = bench::makeScratchDir("vltaudio-loadbench");
    voicePath = dir + "/voice.wav";
    silentPath = dir + "/silent.wav";
    oggPath = dir + "/load.ogg";
    bigPath = dir + "/big.bin";
    bench::writeStereoWav(
        voicePath, 44100, 10, [](double t) { return 0.3 + 0.2 * std::sin(2 * M_PI * 440 * t); },
        [](double t) { return 0.3 + 0.2 * std::sin(2 * M_PI * 550 * t); });
    writeFile(silentPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 10, 0.0);
    writeFile(oggPath, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, bench::smokeRun() ? 5 : 30, 0.5);
    // 64 MB (8 in a smoke run) that each pass reads back after dropping it
    // from the page cache
    FILE *f = std::fopen(bigPath.c_str(), "wb");
    if (!f) std::abort();
    std::vector<char> chunk(1 << 20);
    std::mt19937 rng(1);
    for (char &c : chunk) c = char(rng());
    for (int i = 0, n = bench::smokeRun() ? 8 : 64; i < n; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fflush(f);
    fsync(fileno(f));  // dirty pages would stay in the cache
    std::fclose(f);
}

std::atomic<bool> loadOn{false}, quit{false};
std::atomic<long long> decodedFrames{0}, bytesRead{0};

// Decodes and resamples one Ogg file after the other, and reads the big
// file a megabyte at a time between the blocks.
void loader() {
    std::vector<float> out(16384 * 2);
    std::vector<char> buf(1 << 20);
    int fd = open(bigPath.c_str(), O_RDONLY);
    off_t readPos = 0;
    HSTREAM mixer = 0, src = 0;
    while (!quit.load()) {
        if (!loadOn.load()) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        if (!mixer) {
            mixer = BASS_Mixer_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            src = BASS_StreamCreateFile(FALSE, oggPath.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            BASS_Mixer_StreamAddChannel(mixer, src, 0);
        }
        DWORD got = BASS_ChannelGetData(mixer, out.data(), DWORD(out.size() * sizeof(float)) | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) {
            BASS_StreamFree(mixer);
            BASS_StreamFree(src);
            mixer = src = 0;
        } else {
            decodedFrames += got / 8;
        }
        if (fd >= 0) {
            if (readPos == 0) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ssize_t r = pread(fd, buf.data(), buf.size(), readPos);
            if (r > 0) {
                bytesRead += r;
                readPos += r;
            } else {
                readPos = 0;
            }
        }
    }
    if (mixer) {
        BASS_StreamFree(mixer);
        BASS_StreamFree(src);
    }
    if (fd >= 0) close(fd);
}

// A thread that keeps a device thread's deadlines (128-frame periods, a
// 256-frame buffer at 48 kHz) and does nothing else; counts the deadlines
// the machine made it miss.
std::atomic<long long> machineMisses{0};
std::atomic<bool> machineRealtime{false};
void machineBaseline() {
    sched_param sp{};
    sp.sched_priority = 40;
    machineRealtime.store(sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &sp) == 0);
    const double rate = 48000;
    const long period = 128, buffer = 256;
    auto t0 = Clock::now();
    long long frames = 0;
    auto at = [&](long long f) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(f) / rate));
    };
    while (!quit.load()) {
        const auto now = Clock::now();
        const double played = std::chrono::duration<double>(now - t0).count() * rate;
        const bool missed = played > double(frames + buffer);
        frames += period;
        if (missed) {
            ++machineMisses;
            t0 = now - at(frames);
        } else {
            std::this_thread::sleep_until(t0 + at(frames + period));
        }
    }
}

struct Segment {
    bool loaded = false;
    std::vector<double> latencies;  // ms
    std::vector<double> calls;      // ms spent in the AddChannel call itself
    long long xruns = 0, machineMisses = 0, timeouts = 0;
};

void runSegment(const bench::TriggerChain &c, HSTREAM voice, Segment &seg) {
    loadOn.store(seg.loaded);
    std::this_thread::sleep_for(300ms);  // loaders up to speed, or idle
    const uint64_t x0 = vlt::deviceXruns(c.device);
    const long long m0 = machineMisses.load();
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(segmentSeconds));
    while (Clock::now() < end) {
        std::this_thread::sleep_for(40ms);  // the previous voice's tail has left the chain
        vlt::armFirstSoundProbe(c.device);
        const auto t0 = Clock::now();
        BASS_Mixer_StreamAddChannel(c.vMixer, voice, 0x802000);
        seg.calls.push_back(1000.0 * std::chrono::duration<double>(Clock::now() - t0).count());
        Clock::time_point handed;
        long offset = 0;
        bool heard = false;
        while (!(heard = vlt::firstSoundProbe(c.device, handed, offset)) && Clock::now() - t0 < 2s)
            std::this_thread::sleep_for(100us);
        if (heard)
            seg.latencies.push_back(1000.0 * (std::chrono::duration<double>(handed - t0).count() +
                                              double(offset + vlt::firstSoundQueued(c.device)) / 48000.0));
        else
            ++seg.timeouts;
        BASS_Mixer_ChannelRemove(voice);
        BASS_ChannelSetPosition(voice, 0, BASS_POS_BYTE);
    }
    seg.xruns = (long long)(vlt::deviceXruns(c.device) - x0);
    seg.machineMisses = machineMisses.load() - m0;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

void report(const char *name, const std::vector<Segment> &segs, bool loaded) {
    std::vector<double> all, calls;
    long long xruns = 0, misses = 0, timeouts = 0;
    int n = 0;
    for (const Segment &s : segs)
        if (s.loaded == loaded) {
            all.insert(all.end(), s.latencies.begin(), s.latencies.end());
            calls.insert(calls.end(), s.calls.begin(), s.calls.end());
            xruns += s.xruns;
            misses += s.machineMisses;
            timeouts += s.timeouts;
            ++n;
        }
    std::printf("%-9s %5.0f s %8zu %8.2f %8.2f %8.2f %8lld %10lld %9lld %8.3f %8.3f\n", name, n * segmentSeconds,
                all.size(), quantile(all, 0.5), quantile(all, 0.99),
                all.empty() ? NAN : *std::max_element(all.begin(), all.end()), xruns, misses, timeouts,
                quantile(calls, 0.99), calls.empty() ? NAN : *std::max_element(calls.begin(), calls.end()));
}

}  // namespace

int main(int argc, char **argv) {
    if (bench::takeSmokeFlag(argc, argv)) segmentSeconds = 1.0;
    const double seconds = argc > 1 ? std::atof(argv[1]) : bench::smokeRun() ? segmentSeconds : 60.0;
    const unsigned seed = argc > 2 ? unsigned(std::atol(argv[2])) : unsigned(std::random_device{}());
    if (argc > 3) BASS_SetConfig(BASS_CONFIG_DEV_PERIODS, DWORD(std::atol(argv[3])));
    makeFixtures();
    const bench::TriggerChain c = bench::openTriggerChain(dir);
    const double buffer = vlt::deviceBufferSeconds(c.device);
    std::vector<HSTREAM> voices = bench::addLoopingVoices(c.vMixer, silentPath, kVoices, 0.05f);
    HSTREAM voice = BASS_StreamCreateFile(FALSE, voicePath.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);

    std::thread baseline(machineBaseline);
    std::vector<std::thread> loaders;
    for (int i = 0; i < kLoaders; ++i) loaders.emplace_back(loader);

    const int perKind = std::max(1, int(std::ceil(seconds / segmentSeconds)));
    std::vector<Segment> segs(size_t(perKind) * 2);
    for (size_t i = 0; i < segs.size(); ++i) segs[i].loaded = i % 2 == 0;
    std::mt19937 rng(seed);
    std::shuffle(segs.begin(), segs.end(), rng);
    std::this_thread::sleep_for(500ms);
    const long long d0 = decodedFrames.load(), r0 = bytesRead.load();
    double loadedWall = 0;
    for (Segment &s : segs) {
        auto t = Clock::now();
        runSegment(c, voice, s);
        if (s.loaded) loadedWall += std::chrono::duration<double>(Clock::now() - t).count();
    }
    quit.store(true);
    for (auto &t : loaders) t.join();
    baseline.join();

    std::printf("\n%d voices through the trigger chain on a %.2f ms device buffer, %d load threads; %d + %d segments "
                "of %.0f s in random order (seed %u); baseline thread real-time: %s\n",
                kVoices, buffer * 1000.0, kLoaders, perKind, perKind, segmentSeconds, seed,
                machineRealtime.load() ? "yes" : "no");
    std::printf("load threads while on: %.0f x real time decoded and resampled, %.0f MB/s read\n",
                double(decodedFrames.load() - d0) / 48000.0 / loadedWall, double(bytesRead.load() - r0) / 1e6 / loadedWall);
    std::printf("trigger latency = AddChannel -> first sound handed to ALSA + what the device had queued ahead of it\n");
    std::printf("%-9s %7s %8s %8s %8s %8s %8s %10s %9s %8s %8s\n", "", "time", "triggers", "p50 ms", "p99 ms", "max ms",
                "xruns", "machine", "timeouts", "call p99", "call max");
    report("loaded", segs, true);
    report("unloaded", segs, false);
    // median over the loaded segments of (segment p50 / median unloaded segment p50)
    std::vector<double> lp, up;
    for (const Segment &s : segs) (s.loaded ? lp : up).push_back(quantile(s.latencies, 0.5));
    const double uMed = quantile(up, 0.5);
    std::vector<double> ratios;
    for (double x : lp) ratios.push_back(x / uMed);
    std::printf("loaded / unloaded p50: median ratio %.3f, spread of segment ratios %.3f .. %.3f\n", quantile(ratios, 0.5),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("(machine = deadlines missed by the idle baseline thread: the machine's own scheduling delays;\n"
                " call = time spent in BASS_Mixer_StreamAddChannel itself, part of the trigger latency)\n");

    for (HSTREAM s : voices) BASS_StreamFree(s);
    BASS_StreamFree(voice);
    BASS_SetDevice(c.device);
    BASS_Free();
    bench::removeScratchDir(dir);
    return 0;
}

// The paced mixer of the cast tests.
#include "cast_test_support.h"

#include "audio_fixtures.h"

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace casttest {

// The mixer exists and holds the tone before the device thread starts pulling from it.
PacedMix::PacedMix(const char *name, int toneSeconds) {
    mixer = BASS_Mixer_StreamCreate(kRate, 2, 0x220100);
    if (toneSeconds > 0) {
        std::vector<float> v(size_t(kRate) * size_t(toneSeconds) * 2);
        for (size_t i = 0; i < v.size() / 2; ++i) v[i * 2] = v[i * 2 + 1] = float(0.4 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
        // Static across every PacedMix: the first one for a name writes the file, and later ones
        // reuse that path even with a different toneSeconds.
        static std::map<std::string, std::string> written;  // one file a name for the whole run
        auto &path = written[name];
        if (path.empty()) path = fixtures::write(name, fixtures::Format::WavFloat, v, 2, kRate);
        tone = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0x200100);
        BASS_Mixer_StreamAddChannel(mixer, tone, 0x800000);
    }
    device_ = std::thread([this] {
        std::vector<float> buf(1024 * 2);
        auto next = std::chrono::steady_clock::now();
        while (run_.load()) {
            BASS_ChannelGetData(mixer, buf.data(), DWORD(buf.size() * 4));
            // Each 1024-frame pull moves an absolute deadline by its playing time
            // (1024*1000000/44100 = 23219 µs), so a late wake-up does not shift the pace.
            next += std::chrono::microseconds(1024 * 1000000LL / kRate);
            std::this_thread::sleep_until(next);
        }
    });
}

PacedMix::~PacedMix() {
    run_ = false;
    // The thread is joined before the streams are freed, so no pull reaches a freed mixer.
    device_.join();
    BASS_StreamFree(mixer);
    if (tone) BASS_StreamFree(tone);
}

}  // namespace casttest

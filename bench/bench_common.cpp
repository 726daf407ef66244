#include "bench_common.h"

#include <sndfile.h>

#include <cstdlib>
#include <unistd.h>

namespace bench {

std::string makeScratchDir(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(&tmpl[0])) std::abort();
    return tmpl;
}

bool removeScratchDir(const std::string &dir) {
    std::string cmd = "rm -rf '" + dir + "'";
    return std::system(cmd.c_str()) == 0;
}

void writeStereoWav(const std::string &path, int rate, int seconds, const std::function<double(double)> &left,
                    const std::function<double(double)> &right) {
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
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) std::abort();
    sf_writef_float(f, v.data(), frames);
    sf_close(f);
}

namespace {
void CALLBACK loopProc(HSYNC, DWORD channel, DWORD, void *) { BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE); }
}  // namespace

std::vector<HSTREAM> addLoopingVoices(HSTREAM mixer, const std::string &path, int count, float vol) {
    std::vector<HSTREAM> streams;
    for (int i = 0; i < count; ++i) {
        HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        BASS_ChannelSetPosition(s, QWORD(i) * 4410 * 8, BASS_POS_BYTE);
        BASS_ChannelSetSync(s, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelGetLength(s, BASS_POS_BYTE), loopProc, nullptr);
        BASS_ChannelSetAttribute(s, BASS_ATTRIB_VOL, vol);
        BASS_Mixer_StreamAddChannel(mixer, s, 0x802000);
        streams.push_back(s);
    }
    return streams;
}

}  // namespace bench

/*
 * Writes an ALSA configuration for the test PCMs and gives tests a way back to what those PCMs
 * did. A test lists Pcm entries, and write turns each into a pcm block, swaps the file in and
 * points ALSA at it. The test then finds a device's number by its driver id and reads the samples
 * the device thread wrote, either from a tap file or from a MemTap. A MemTap's size and contents
 * come from the file offset it shares with the PCM that writes to it.
 */
#include "alsa_test_config.h"

#include "audio_fixtures.h"
#include "vltaudio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace alsacfg {

void write(const std::vector<Pcm> &pcms) {
    std::string text;
    for (const Pcm &p : pcms) {
        // A PCM that fails is a plain hw PCM on card 99 with a hint, so it is listed but cannot
        // open; it gets no tap or input.
        if (p.fails) {
            text += "pcm." + p.name + " {\n  type hw\n  card 99\n  hint { show on description \"" + p.description +
                    "\" }\n}\n";
            continue;
        }
        // A multi PCM binds each channel to the same channel of one null slave, e.g. channels 3
        // gives bindings 0, 1 and 2; it has no file, so nothing is tapped.
        if (p.channels > 0) {
            text += "pcm." + p.name + " {\n  type multi\n  slaves.a { pcm { type null } channels " +
                    std::to_string(p.channels) + " }\n";
            for (int c = 0; c < p.channels; ++c)
                text += "  bindings." + std::to_string(c) + " { slave a channel " + std::to_string(c) + " }\n";
            text += "  hint { show on description \"" + p.description + "\" }\n}\n";
            continue;
        }
        // With rateTo, the file PCM is nested in a rate PCM's slave, so the tap holds samples at
        // rateTo; the two braces closed further down close that nested pcm and slave.
        if (p.rateTo > 0)
            text += "pcm." + p.name + " {\n  type rate\n  slave { rate " + std::to_string(p.rateTo) +
                    "\n    pcm {\n  type file\n  slave.pcm { type null }\n";
        else
            text += "pcm." + p.name + " {\n  type file\n  slave.pcm { type null }\n";
        // An open descriptor wins over a path, and with neither the samples go to /dev/null.
        if (p.tapFd >= 0)
            text += "  file " + std::to_string(p.tapFd) + "\n";
        else
            text += "  file \"" + (p.tap.empty() ? std::string("/dev/null") : p.tap) + "\"\n";
        if (!p.in.empty()) text += "  infile \"" + p.in + "\"\n";
        text += "  format raw\n";
        if (p.rateTo > 0) text += "  }\n  }\n";
        text += "  hint { show on description \"" + p.description + "\" }\n}\n";
    }
    const std::string path = fixtures::dir() + "/asound.conf";
    const std::string tmp = path + ".new";
    {
        std::ofstream f(tmp, std::ios::trunc);
        f << text;
        if (!f) throw std::runtime_error("cannot write " + tmp);
    }
    // a new file (new inode) makes ALSA read the configuration again
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("rename failed");
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

namespace {
int find(bool capture, const std::string &id) {
    BASS_DEVICEINFO info;
    // Output numbering starts at 1 because BASS output device 0 is its no-sound device; recording
    // starts at 0. The scan stops at the first number the info call rejects, and entries without a
    // driver string are skipped.
    for (DWORD n = capture ? 0 : 1; capture ? BASS_RecordGetDeviceInfo(n, &info) : BASS_GetDeviceInfo(n, &info); ++n)
        if (info.driver && id == info.driver) return int(n);
    return -1;
}
}  // namespace

int outputNumber(const std::string &id) { return find(false, id); }
int recordNumber(const std::string &id) { return find(true, id); }

long fileSize(const std::string &path) {
    struct stat st;
    // A failed stat counts as an empty file, so a tap that was never created reads as zero bytes.
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : 0;
}

// Reads what the file holds now: a device thread keeps appending to a tap,
// and a reader that chased the end would not finish on a slow build.
std::vector<float> readFloats(const std::string &path, long fromByte) {
    const long size = fileSize(path);
    if (size <= fromByte) return {};
    std::ifstream f(path, std::ios::binary);
    f.seekg(fromByte);
    std::vector<float> v(size_t(size - fromByte) / sizeof(float));
    f.read(reinterpret_cast<char *>(v.data()), std::streamsize(v.size() * sizeof(float)));
    // The vector is cut to whole floats actually read: e.g. 10 bytes past fromByte give 2 floats,
    // and a short read gives fewer.
    v.resize(size_t(f.gcount()) / sizeof(float));
    return v;
}

MemTap::MemTap(long cap) {
    fd_ = memfd_create("vltaudio-tap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // The file is sized to cap once and then sealed against growing, shrinking and further seals,
    // so its length stays at cap and a write past it fails.
    if (fd_ < 0 || ftruncate(fd_, cap) != 0 || fcntl(fd_, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
        throw std::runtime_error("cannot make a tap in memory");
}

MemTap::~MemTap() {
    if (fd_ >= 0) close(fd_);
}

// The file length is always cap, so the bytes written are read from the shared file offset, which
// the PCM moves as it writes.
long MemTap::size() const { return long(lseek(fd_, 0, SEEK_CUR)); }

// Only the offset moves back: the old bytes stay, but size reads 0 and the next write lands on top
// of them.
void MemTap::clear() { lseek(fd_, 0, SEEK_SET); }

std::vector<float> MemTap::floats(long fromByte) const {
    const long size = this->size();
    if (size <= fromByte) return {};
    std::vector<float> v(size_t(size - fromByte) / sizeof(float));
    // pread leaves the shared offset alone, so reading back does not move where the PCM writes
    // next.
    const ssize_t got = pread(fd_, v.data(), v.size() * sizeof(float), off_t(fromByte));
    v.resize(got > 0 ? size_t(got) / sizeof(float) : 0);
    return v;
}

void writeFloats(const std::string &path, const std::vector<float> &v) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // Native-order floats with no header, which matches the raw format of an infile.
    f.write(reinterpret_cast<const char *>(v.data()), std::streamsize(v.size() * sizeof(float)));
}

}  // namespace alsacfg

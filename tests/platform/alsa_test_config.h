// A private ALSA configuration for device tests: file PCMs over ALSA's null
// PCM. A playback PCM with a tap file records what the device thread wrote;
// a PCM with an input file feeds capture. Rewriting the configuration
// without a PCM makes that device vanish; ALSA notices the new file.
#pragma once

#include <string>
#include <vector>

namespace alsacfg {

struct Pcm {
    std::string name;         // also the driver id
    std::string description;  // the device name
    std::string tap;          // file the written samples go to ("" = /dev/null)
    std::string in;           // raw input file for capture ("" = none)
    int channels = 0;         // > 0: a multi PCM of that many channels over null instead
    int rateTo = 0;           // > 0: ALSA's rate converter to this rate in front of the tap
    bool fails = false;       // a PCM on a card that is not there: listed, never opens
    int tapFd = -1;           // >= 0: the written samples go to this open file instead (a MemTap)
};

// A tap that a test reads back, in memory: an anonymous file that goes with
// the process however it ends, never a name left in /dev/shm or on disk.
// It takes at most cap bytes: a PCM that writes past them fails (a device
// thread that runs away loses its device) rather than filling memory. The
// PCM writes at the file's offset, which this descriptor shares.
class MemTap {
public:
    explicit MemTap(long cap);
    ~MemTap();
    MemTap(const MemTap &) = delete;
    MemTap &operator=(const MemTap &) = delete;
    int fd() const { return fd_; }
    long size() const;  // bytes written since it was made or cleared
    std::vector<float> floats(long fromByte = 0) const;
    void clear();  // what is written next goes to the start

private:
    int fd_ = -1;
};

// Writes the configuration and points ALSA_CONFIG_PATH at it, then waits
// long enough for the audio layer to look at the device list again.
void write(const std::vector<Pcm> &pcms);

// Device number of a driver id; -1 when not listed.
int outputNumber(const std::string &id);
int recordNumber(const std::string &id);

// Size of a file in bytes (0 when missing), and its contents as floats.
long fileSize(const std::string &path);
std::vector<float> readFloats(const std::string &path, long fromByte = 0);
void writeFloats(const std::string &path, const std::vector<float> &v);

}  // namespace alsacfg

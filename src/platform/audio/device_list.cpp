// The device list on ALSA: sound cards and the configuration's PCMs, found
// by a scan that is reused for a moment. A device that goes away keeps its
// entry and number, so it is found there again when it comes back. Also the
// "default" device and what the device info calls report.
#include "device.h"

#include "alsa_messages.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vlt {

namespace {

constexpr auto kListMaxAge = std::chrono::milliseconds(150);

struct Found {
    std::string id, name, pcm, probe;
};

struct Registry {
    std::mutex m;
    // deques: entries never move, so the texts handed out stay valid
    std::deque<DeviceEntry> out, in;
    Clock::time_point scanned{};
    bool valid = false;
    Clock::time_point defaultChecked[2]{};
    bool defaultOk[2] = {false, false};
};
Registry &registry() {
    static Registry *r = new Registry;
    return *r;
}

std::string firstLine(const char *s) {
    if (!s) return std::string();
    const char *nl = std::strchr(s, '\n');
    return nl ? std::string(s, size_t(nl - s)) : std::string(s);
}

// Sound cards (every PCM device of every card) and the PCMs of the ALSA
// configuration that carry a hint. Card-bound hint entries ("front:CARD=..")
// and ALSA's own "default", "null" and "sysdefault" are not devices here.
void scan(std::vector<Found> &outs, std::vector<Found> &ins) {
    routeAlsaMessages();
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char hw[32];
        std::snprintf(hw, sizeof hw, "hw:%d", card);
        snd_ctl_t *ctl = nullptr;
        if (snd_ctl_open(&ctl, hw, 0) < 0) continue;
        snd_ctl_card_info_t *ci;
        snd_ctl_card_info_alloca(&ci);
        if (snd_ctl_card_info(ctl, ci) < 0) {
            snd_ctl_close(ctl);
            continue;
        }
        std::string cardId = snd_ctl_card_info_get_id(ci);
        std::string cardName = snd_ctl_card_info_get_name(ci);
        int dev = -1;
        while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
            for (int d = 0; d < 2; ++d) {
                snd_pcm_info_t *pi;
                snd_pcm_info_alloca(&pi);
                snd_pcm_info_set_device(pi, unsigned(dev));
                snd_pcm_info_set_subdevice(pi, 0);
                snd_pcm_info_set_stream(pi, d ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK);
                if (snd_ctl_pcm_info(ctl, pi) < 0) continue;
                Found f;
                f.id = "hw:CARD=" + cardId + ",DEV=" + std::to_string(dev);
                f.name = cardName + ": " + snd_pcm_info_get_name(pi);
                f.pcm = "plug" + f.id;
                f.probe = f.id;
                (d ? ins : outs).push_back(f);
            }
        }
        snd_ctl_close(ctl);
    }
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints) {
        for (void **h = hints; *h; ++h) {
            char *name = snd_device_name_get_hint(*h, "NAME");
            char *desc = snd_device_name_get_hint(*h, "DESC");
            char *ioid = snd_device_name_get_hint(*h, "IOID");
            if (name && !std::strchr(name, ':') && std::strcmp(name, "default") != 0 &&
                std::strcmp(name, "null") != 0 && std::strcmp(name, "sysdefault") != 0) {
                Found f;
                f.id = name;
                f.name = desc ? firstLine(desc) : f.id;
                if (f.name.empty()) f.name = f.id;
                f.pcm = name;
                // no direction in the hint: the PCM serves both
                if (!ioid || std::strcmp(ioid, "Output") == 0) outs.push_back(f);
                if (!ioid || std::strcmp(ioid, "Input") == 0) ins.push_back(f);
            }
            std::free(name);
            std::free(desc);
            std::free(ioid);
        }
        snd_device_name_free_hint(hints);
    }
}

void merge(std::deque<DeviceEntry> &list, const std::vector<Found> &found) {
    for (auto &e : list) e.listed = false;
    for (const Found &f : found) {
        auto it = std::find_if(list.begin(), list.end(), [&](const DeviceEntry &e) { return e.id == f.id; });
        if (it != list.end()) {
            it->listed = true;
            continue;
        }
        DeviceEntry e;
        e.id = f.id;
        e.name = f.name;
        e.pcmName = f.pcm;
        e.probeName = f.probe;
        e.listed = true;
        list.push_back(std::move(e));
    }
}

void refreshLocked(Registry &r) {
    auto now = Clock::now();
    if (r.valid && now - r.scanned < kListMaxAge) return;
    std::vector<Found> outs, ins;
    scan(outs, ins);
    merge(r.out, outs);
    merge(r.in, ins);
    r.scanned = now;
    r.valid = true;
}

}  // namespace

void invalidateDeviceList() {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.m);
    r.valid = false;
    r.defaultChecked[0] = r.defaultChecked[1] = Clock::time_point{};
}

const DeviceEntry *findDevice(bool capture, DWORD index, bool *listed) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.m);
    refreshLocked(r);
    auto &list = capture ? r.in : r.out;
    if (index >= list.size()) return nullptr;
    if (listed) *listed = list[index].listed;
    return &list[index];
}

namespace {
// Probing "default" on a machine without it makes ALSA complain each time.
int openQuietly(snd_pcm_t **pcm, const char *name, snd_pcm_stream_t dir, int mode) {
    routeAlsaMessages();
    QuietAlsa quiet;
    return snd_pcm_open(pcm, name, dir, mode);
}
}  // namespace

bool defaultOpens(bool capture) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.m);
    int d = capture ? 1 : 0;
    auto now = Clock::now();
    if (now - r.defaultChecked[d] < kListMaxAge) return r.defaultOk[d];
    snd_pcm_t *pcm = nullptr;
    int err = openQuietly(&pcm, "default", capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                          SND_PCM_NONBLOCK);
    // busy means it is there and in use (by us or another program)
    r.defaultOk[d] = err == 0 || err == -EBUSY;
    if (err == 0) snd_pcm_close(pcm);
    r.defaultChecked[d] = now;
    return r.defaultOk[d];
}

DeviceEntry defaultDeviceEntry() {
    DeviceEntry e;
    e.id = e.pcmName = "default";
    e.name = "Default";
    return e;
}

int entryToOpen(bool capture, DWORD index, bool isOpen, DeviceEntry &out) {
    bool listed = false;
    const DeviceEntry *e = findDevice(capture, index, &listed);
    if (!e) return BASS_ERROR_DEVICE;
    if (isOpen) return BASS_ERROR_ALREADY;
    if (!listed) return BASS_ERROR_DEVICE;
    out = *e;
    return 0;
}

void defaultDeviceInfo(bool capture, bool allowed, bool open, bool lost, BASS_DEVICEINFO *info) {
    info->name = "Default";
    info->driver = "default";
    bool on = allowed && (open ? !lost : defaultOpens(capture));
    info->flags = BASS_DEVICE_DEFAULT | (on ? BASS_DEVICE_ENABLED : 0) | (open ? BASS_DEVICE_INIT : 0);
}

BOOL listedDeviceInfo(bool capture, DWORD index, bool open, bool lost, BASS_DEVICEINFO *info) {
    bool listed = false;
    const DeviceEntry *e = findDevice(capture, index, &listed);
    if (!e) return fail(BASS_ERROR_DEVICE, FALSE);
    info->name = e->name.c_str();
    info->driver = e->id.c_str();
    bool on = listed && !(open && lost);
    info->flags = (on ? BASS_DEVICE_ENABLED : 0) | (open ? BASS_DEVICE_INIT : 0);
    return ok();
}

}  // namespace vlt

// The device side of a hardware output or input: the driver, device,
// sub-device, channels and rate it was set up with, kept and reported the
// same way by both kinds.
#pragma once

#include <wx/string.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/AudioChannelConfig.h"

class mixerChannel;

// What a hardware channel opened from a record runs with. Records that differ
// only in what opening the channel does not read (a device id under the
// dummy driver, the card's default channels -1 against the pair it plays by
// default, channel numbers an input never reads) give equal settings.
struct RunningSettings
{
    wxString driver;
    wxString device;       // as FindAudioDevice reads it (ReadDeviceId)
    int rate = 0;
    int channels = 0;      // of the streams the channel opens
    uint32_t speakers = 0; // an output on a sound device: its speaker flag
    bool operator==(const RunningSettings& other) const;
};

class hardwareDevice
{
protected:
    // Takes the device side of config; caption, mode and volume are the channel's.
    void SetDevice(const AudioChannelConfig& config);
    // The settings record of channel as it runs on this device.
    AudioChannelConfig DeviceConfig(const mixerChannel& channel) const;
    // The device caption and the channels in use, counted from 1:
    // "caption (1,2)", in mono "caption (1)".
    wxString DeviceLabel(const mixerChannel& channel) const;
    // Logs that channel, a hardware kind ("input", "output"), closes.
    void LogUninit(const char* kind, const mixerChannel& channel) const;
    // Whether other, the open channel at index of the same kind, uses this
    // device; if so, logs that the device stays open for it.
    bool DeviceNeededBy(const hardwareDevice& other, const mixerChannel& otherChannel, const char* kind,
                        size_t index) const;
    // Whether a channel of channels other than self uses this device, so
    // closing self must leave the device open. openDevice gives a channel's
    // device side while it is open, else null.
    template <class Channel, class OpenDevice>
    bool DeviceNeededByAnother(const std::vector<Channel*>& channels, const Channel* self, const char* kind,
                               OpenDevice openDevice) const
    {
        for (size_t i = 0; i < channels.size(); ++i) {
            const Channel* other = channels[i];
            if (other == self) continue;
            const hardwareDevice* device = openDevice(*other);
            if (device && DeviceNeededBy(*device, *other, kind, i)) return true;
        }
        return false;
    }
    // What a channel of that many stream channels runs with when opened from
    // config: its driver, device and rate; the kinds add their speakers.
    static RunningSettings RunningOn(const AudioChannelConfig& config, int channels);
    // The closing line of an opening error: kind ("Input", "Output"), channel
    // name, device and the audio library's last error.
    wxString OpenErrorDetail(const char* kind, const wxString& name) const;

    // A device that is listed but does not open is tried again by the
    // watchdog every 500 ms for as long as it fails. One failure episode,
    // from the first failed open until the device opens again or its
    // settings change, shows one error message (a box where the operator's
    // own command opened it, else the information bar, as OperatorMessages
    // decides); its retries log nothing but
    // their failure, at most once a minute, and the open that ends it.
    // Init calls BeginOpen first, with the settings it opens, logs through
    // DeviceLog (so do Uninit and the helpers above), and asks EndOpen
    // whether its error box is to be shown.
    void BeginOpen(const AudioChannelConfig& config);
    void DeviceLog(const wxString& message) const;
    bool EndOpen(bool opened, bool silent);

    wxString driver = "unset";
    wxString deviceId;
    int subdevice = 0;
    int channel1 = -1;
    int channel2 = -1;
    int sampleRate = -1;

private:
    static wxString EpisodeKey(const AudioChannelConfig& config);

    bool failing = false;         // a failure episode runs
    bool episodeBoxShown = false;
    wxString episodeKey, openingKey;  // the settings it runs with; being opened
    std::chrono::steady_clock::time_point failureLogged{};
    // The log lines of a retry within an episode, until it is known whether
    // they are written.
    bool holdingLog = false;
    mutable std::vector<wxString> heldLog;
};

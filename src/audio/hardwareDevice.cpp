// What hardware outputs and inputs keep of their device, and how they report it.
#include "audio/hardwareDevice.h"

#include "app/VeltamoLog.h"
#include "audio/VeltamoAudio.h"
#include "audio/mixerChannel.h"
#include "vltaudio.h"

// Two settings are equal only when driver, device, rate, channel count and speakers all match;
// subdevice and channel numbers play no part.
bool RunningSettings::operator==(const RunningSettings& other) const
{
    return driver == other.driver && device == other.device && rate == other.rate && channels == other.channels &&
           speakers == other.speakers;
}

RunningSettings hardwareDevice::RunningOn(const AudioChannelConfig& config, int channels)
{
    RunningSettings running;
    running.driver = config.driver;
    // The device is what ReadDeviceId finds for the uuid under this driver, not the uuid itself.
    running.device = ReadDeviceId(config.uuid, config.driver);
    running.rate = config.samplerate;
    running.channels = channels;
    return running;
}

void hardwareDevice::SetDevice(const AudioChannelConfig& config)
{
    driver = config.driver;
    deviceId = config.uuid;
    subdevice = config.subdevice;
    channel1 = config.channel1;
    channel2 = config.channel2;
    sampleRate = config.samplerate;
}

AudioChannelConfig hardwareDevice::DeviceConfig(const mixerChannel& channel) const
{
    AudioChannelConfig config;
    config.driver = driver;
    config.channelconfig = channel.GetChannelMode();
    config.caption = channel.GetName();
    config.devicecaption = channel.GetDeviceCaption();
    config.uuid = deviceId;
    config.subdevice = subdevice;
    config.channel1 = channel1;
    config.channel2 = channel2;
    config.volume = channel.GetVolume();
    config.samplerate = sampleRate;
    return config;
}

wxString hardwareDevice::DeviceLabel(const mixerChannel& channel) const
{
    // Channels are shown counted from one, so a stereo device on channel1 0 and channel2 1 reads
    // "Caption (1,2)"; any other mode shows the first channel only.
    wxString label = channel.GetDeviceCaption() + " (" + wxString::Format("%d", channel1 + 1);
    if (channel.GetChannelMode() == "stereo") label += wxString::Format(",%d", channel2 + 1);
    return label + ")";
}

void hardwareDevice::LogUninit(const char* kind, const mixerChannel& channel) const
{
    DeviceLog(wxString::Format("uninit of %s '%s' with driver '%s', uuid '%s' (channels %d and %d (%s))", kind,
                               channel.GetName(), driver, deviceId, channel1, channel2, channel.GetChannelMode()));
}

bool hardwareDevice::DeviceNeededBy(const hardwareDevice& other, const mixerChannel& otherChannel, const char* kind,
                                    size_t index) const
{
    // Only device id and driver decide; the other's channel numbers appear in the log line but are
    // never compared, so a device shared on other channels still counts as needed.
    if (other.deviceId != deviceId || other.driver != driver) return false;
    DeviceLog(wxString::Format("device not freed because needed by system %s %s (index: %d, uuid: %s, channels: %d and %d",
                               kind, otherChannel.GetName(), int(index), other.deviceId, other.channel1,
                               other.channel2));
    return true;
}

wxString hardwareDevice::OpenErrorDetail(const char* kind, const wxString& name) const
{
    return wxString::Format("(%s: %s, Driver: %s, UUID: %s, Error: %s)", kind, name, driver, deviceId,
                            AudioErrorText(BASS_ErrorGetCode()));
}

namespace {
constexpr std::chrono::minutes kFailureLogInterval{1};
}

wxString hardwareDevice::EpisodeKey(const AudioChannelConfig& config)
{
    // Every field goes into the key, so a change of driver, device, subdevice, channels, rate or
    // mode makes another episode.
    return wxString::Format("%s|%s|%d|%d|%d|%d|%s", config.driver, config.uuid, config.subdevice, config.channel1,
                            config.channel2, config.samplerate, config.channelconfig);
}

void hardwareDevice::BeginOpen(const AudioChannelConfig& config)
{
    openingKey = EpisodeKey(config);
    // Opening a different configuration ends a failing episode; retrying the same one holds its
    // log lines until EndOpen decides whether to write them.
    if (failing && openingKey != episodeKey) failing = false;
    holdingLog = failing;
    heldLog.clear();
}

void hardwareDevice::DeviceLog(const wxString& message) const
{
    // Held lines wait in heldLog; BeginOpen clears them and EndOpen writes or drops them.
    if (holdingLog)
        heldLog.push_back(message);
    else
        ::Log(message, 0);
}

bool hardwareDevice::EndOpen(bool opened, bool silent)
{
    const bool retry = holdingLog;
    holdingLog = false;
    std::vector<wxString> held;
    held.swap(heldLog);
    const auto now = std::chrono::steady_clock::now();
    // a retry's lines are written when it ends the episode, or when the
    // last failure written is a minute old
    const bool write = retry && (opened || now - failureLogged >= kFailureLogInterval);
    if (opened) {
        failing = false;
    } else if (!failing) {
        failing = true;
        episodeBoxShown = false;
        episodeKey = openingKey;
        failureLogged = now;
    } else if (write) {
        failureLogged = now;
    }
    if (write)
        for (const wxString& line : held) ::Log(line, 0);
    // True tells the caller to show the failure, once per episode: a silent failure leaves
    // episodeBoxShown false, so a later loud failure of the same episode still returns true.
    if (opened || silent || episodeBoxShown) return false;
    episodeBoxShown = true;
    return true;
}

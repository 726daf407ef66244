// What hardware outputs and inputs keep of their device, and how they report it.
#include "audio/hardwareDevice.h"

#include "audio/mixerChannel.h"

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
    wxString label = channel.GetDeviceCaption() + " (" + wxString::Format("%d", channel1 + 1);
    if (channel.GetChannelMode() == "stereo") label += wxString::Format(",%d", channel2 + 1);
    return label + ")";
}

// Defaults of the channel settings record.
#include "audio/AudioChannelConfig.h"

#include <wx/intl.h>

AudioChannelConfig::AudioChannelConfig()
    : driver("system"),
      kind("output"),
      channelconfig("stereo"),
      caption(_("Main out")),
      devicecaption(_("Default system device")),
      uuid("systemdefault"),
      subdevice(0),
      channel1(0),
      channel2(1),
      volume(100),
      samplerate(44100)
{
}

bool SameDevice(const AudioChannelConfig& a, const AudioChannelConfig& b)
{
    return a.driver == b.driver && a.uuid == b.uuid && a.subdevice == b.subdevice &&
           a.channelconfig == b.channelconfig && a.channel1 == b.channel1 && a.channel2 == b.channel2 &&
           a.samplerate == b.samplerate;
}

// Defaults of the channel settings record.
#include "audio/AudioChannelConfig.h"

#include <wx/intl.h>

// Volume starts at 100 and the rate at 44100 Hz; subdevice 0 with channels 0 and 1 selects the
// first pair.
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

// The settings record of one hardware output or input, as the configuration
// file, the channel dialog and the channels pass it between them.
#pragma once

#include <wx/string.h>

struct AudioChannelConfig
{
    // The system default device in stereo on its first two channels; the
    // captions come from the translation catalogue.
    AudioChannelConfig();

    wxString driver;        // "system", "dummy", "asio"; "unset" from a channel never opened
    wxString kind;          // "output" or "input"; the dialog's, not stored
    wxString channelconfig; // "stereo" or "mono"
    wxString caption;
    wxString devicecaption;
    wxString uuid;          // the device's driver id, "systemdefault" or "dummy"
    int subdevice;
    int channel1;
    int channel2;
    int volume;
    int samplerate;
};

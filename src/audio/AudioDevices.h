// The list of usable sound devices that the channel configuration dialog
// offers, with the logical inputs of recording devices and the channels that
// can be picked. Built anew on every call; the dummy device always heads it.
//
// GUI thread only. A probe leaves every device as it found it: a device the
// program holds open is asked, never closed.
#pragma once

#include <wx/string.h>

#include <vector>

struct AudioDeviceChannel
{
    int index;
    wxString name;
};

struct AudioDeviceInput
{
    int index;
    wxString name;
    std::vector<AudioDeviceChannel> channels;
};

struct AudioDeviceInfo
{
    wxString driver;   // "dummy" or "system"
    int deviceNumber;  // the audio library's device number
    wxString name;
    wxString deviceId; // what a channel's configuration stores as uuid
    std::vector<AudioDeviceInput> inputs;
};

std::vector<AudioDeviceInfo> EnumerateAudioDevices(bool isInput);

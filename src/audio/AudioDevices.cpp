// Device enumeration for the channel configuration dialog: output devices
// with their speaker count, recording devices with their logical inputs.
#include "audio/AudioDevices.h"

#include <wx/intl.h>

#include <algorithm>

#include "app/VeltamoLog.h"
#include "vltaudio.h"

namespace {

// Output devices offer at most this many channels, even when the device reports more speakers.
constexpr int kMaxOutputChannels = 8;

// Labels count from one: index 0 reads "Channel 1", index 2 reads "Channel 3".
AudioDeviceChannel NumberedChannel(int index)
{
    return {index, _("Channel") + " " + wxString::Format("%d", index + 1)};
}

// Two channels named after the input, e.g. "standard" gives "standard1 (auto)" and "standard2
// (auto)"; used where no channel count is known.
std::vector<AudioDeviceChannel> AutoChannels(const wxString& inputName)
{
    return {{0, inputName + "1 (auto)"}, {1, inputName + "2 (auto)"}};
}

void AddOutputs(std::vector<AudioDeviceInfo>& list)
{
    BASS_DEVICEINFO info;
    // Output numbers start at 1, and the loop ends at the first number the library has no info
    // for.
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n) {
        if (!(info.flags & BASS_DEVICE_ENABLED)) continue;
        AudioDeviceInfo device;
        device.driver = "system";
        device.deviceNumber = int(n);
        // Number 1 is listed under a translated caption with the fixed id "systemdefault", which
        // channel settings store as uuid.
        if (n == 1) {
            device.name = _("Default system device");
            device.deviceId = "systemdefault";
        } else {
            device.name = wxString::FromUTF8(info.name ? info.name : "");
            device.deviceId = wxString::FromUTF8(info.driver ? info.driver : "");
        }

        int speakers = 0;
        wxString state;
        BASS_INFO about;
        // A device that opens here is asked for its speaker count and freed at once, so the probe
        // leaves it closed.
        if (BASS_Init(int(n), 44100, BASS_DEVICE_NOSPEAKER | BASS_DEVICE_FREQ, nullptr, nullptr)) {
            if (BASS_GetInfo(&about)) speakers = int(about.speakers);
            BASS_Free();
            // The state text only feeds the log line below.
            state = "not initialized";
        } else if (BASS_ErrorGetCode() == BASS_ERROR_ALREADY) {
            // held open by a hardware output: asked, left open
            BASS_SetDevice(n);
            if (BASS_GetInfo(&about)) speakers = int(about.speakers);
            state = "initialized";
        } else {
            ::Log(wxString::Format("Error while getting infos about device%u Error-Code: %d", unsigned(n),
                                   BASS_ErrorGetCode()),
                  0);
        }
        ::Log(wxString::Format("Device: %u (", unsigned(n)) + device.name + " - " + state + ")" +
                  wxString::Format(" - Channels: %d", speakers),
              0);

        AudioDeviceInput input{0, "standard", {}};
        // Example: 2 speakers give "Channel 1" and "Channel 2"; 12 speakers give eight channels.
        for (int c = 0; c < std::min(speakers, kMaxOutputChannels); ++c) input.channels.push_back(NumberedChannel(c));
        // A device whose probe failed keeps zero speakers and lands here, so it is left out of the
        // list.
        if (input.channels.empty()) {
            ::Log("No availabe channels found!", 0);
            ::Log("Device " + device.name + " not added to list of available devices because of the prior mentioned error!",
                  0);
            continue;
        }
        device.inputs.push_back(input);
        list.push_back(device);
    }
}

void AddInputs(std::vector<AudioDeviceInfo>& list)
{
    ::Log("Enumerating recording devices.", 0);
    BASS_DEVICEINFO info;
    // Recording devices start at number 0, unlike outputs.
    for (DWORD n = 0; BASS_RecordGetDeviceInfo(n, &info); ++n) {
        if (!(info.flags & BASS_DEVICE_ENABLED)) continue;
        AudioDeviceInfo device;
        device.name = wxString::FromUTF8(info.name ? info.name : "");
        device.deviceId = wxString::FromUTF8(info.driver ? info.driver : "");
        device.driver = "system";
        device.deviceNumber = int(n);
        ::Log(wxString::Format("Found recording device %u - ", unsigned(n)) + device.name, 0);

        bool probed = false;
        // probed marks a device opened by this probe; only such a device is freed at the end.
        if (BASS_RecordInit(int(n))) {
            probed = true;
        } else if (BASS_ErrorGetCode() != BASS_ERROR_ALREADY) {
            ::Log("BASS_RecordInit failed and not initialized before", 0);
            continue;
        }
        BASS_RECORDINFO about;
        // Selecting device n first makes the info and the input names below refer to it. When this
        // fails the device is logged and not listed.
        if (!BASS_RecordSetDevice(n) || !BASS_RecordGetInfo(&about)) {
            ::Log("BASS_RecordGetInfo failed", 0);
        } else if (about.singlein) {
            ::Log(wxString::Format("device is marked as single in so adding auto input with auto channels%u logical "
                                   "inputs",
                                   unsigned(about.inputs)),
                  0);
            // A single-input device gets one "standard" input with two auto channels, whatever
            // input count it reports.
            device.inputs.push_back({0, "standard", AutoChannels("standard")});
            list.push_back(device);
        } else {
            ::Log(wxString::Format("found %u logical inputs", unsigned(about.inputs)), 0);
            if (about.inputs > 0) {
                // The top byte of formats is taken as the channel count and applied to every
                // logical input; a zero there gives the two auto channels instead.
                const int channels = int(about.formats >> 24);
                for (DWORD i = 0; i < about.inputs; ++i) {
                    const char* inputName = BASS_RecordGetInputName(int(i));
                    const wxString label = wxString::FromUTF8(inputName ? inputName : "");
                    ::Log(wxString::Format("Found %d channels in logical input '", channels) + label + "'", 0);
                    AudioDeviceInput input{int(i), label, {}};
                    if (channels == 0)
                        input.channels = AutoChannels(label);
                    else
                        for (int c = 0; c < channels; ++c) input.channels.push_back(NumberedChannel(c));
                    device.inputs.push_back(input);
                }
                // A device reporting no logical inputs is not listed.
                list.push_back(device);
            }
        }
        if (probed) {
            // Device n is selected again so the free acts on it.
            BASS_RecordSetDevice(n);
            BASS_RecordFree();
        }
    }
}

} // namespace

std::vector<AudioDeviceInfo> EnumerateAudioDevices(bool isInput)
{
    ::Log("Getting list of audio devices", 0);
    std::vector<AudioDeviceInfo> list;
    // The dummy entry is added before any system device, with number 0 and the id "dummy".
    AudioDeviceInfo dummy;
    dummy.driver = "dummy";
    dummy.deviceNumber = 0;
    dummy.name = isInput ? _("Dummy input") : _("Dummy output");
    dummy.deviceId = "dummy";
    dummy.inputs.push_back({0, "standard", {{0, _("Dummy channel one")}, {1, _("Dummy channel two")}}});
    list.push_back(dummy);
    // isInput picks the recording enumeration; otherwise the outputs are listed.
    if (isInput)
        AddInputs(list);
    else
        AddOutputs(list);
    return list;
}

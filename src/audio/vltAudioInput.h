// A hardware input: a virtual output whose first stream is a push stream
// that the audio library's recording callback fills from a recording device
// ("system"), or a silent push stream ("dummy"). The push stream is a
// bounded ring in the audio library: capture running ahead of the mix
// overwrites its oldest data instead of growing. A 500 ms watchdog closes
// the input when its device goes away and opens it again when it is back.
//
// GUI thread only, except RecordProc (see there).
#pragma once

#include <wx/timer.h>

#include <atomic>
#include <cstdint>

#include "audio/AudioChannelConfig.h"
#include "audio/hardwareDevice.h"
#include "audio/outputVirtual.h"

class vltAudioInput : public outputVirtual, private hardwareDevice
{
public:
    vltAudioInput();
    // Closes the input (the recording device too when no other input uses it).
    ~vltAudioInput() override;

    bool Init(const AudioChannelConfig& config, bool silent);
    // New settings from "Hardware settings": when the open input runs as
    // config would open it (Running), it takes config's names and numbers
    // and goes on (true). Otherwise nothing changes (false), and the caller
    // opens it again with Init.
    bool TakeInPlace(const AudioChannelConfig& config);
    void Uninit();
    void OnTimer(wxTimerEvent& event);

    bool IsInitialised() const { return opened; }
    AudioChannelConfig GetConfig() const { return DeviceConfig(*this); }
    wxString GetDeviceLabel() const { return DeviceLabel(*this); }
    wxString GetDriver() const { return driver; }

    // The recording callback. Runs on the audio library's capture thread: it
    // only hands the buffer to the push stream whose handle user points to
    // (read at every call, 0 while the input is closed) and never blocks,
    // allocates or logs.
    static int RecordProc(uint32_t handle, const void* buffer, uint32_t length, void* user);

    // Channels an input records: 2 in "stereo", 1 in any other mode.
    static int ChannelCount(const wxString& channelMode);
    // What an input opened from config runs with, as Init opens it.
    static RunningSettings Running(const AudioChannelConfig& config);

private:
    // The record's names, mode and device side, as Init and TakeInPlace take them.
    void TakeSettings(const AudioChannelConfig& config);
    bool OpenDevice(int device, wxString& error);

    bool opened = false;
    bool initialisedOnce = false;  // Init ran before: the talkover choice is the operator's
    wxTimer watchdog;
    // the virtual output's own first mixer is released at the first Uninit
    bool ownMixerReleased = false;
    uint32_t recording = 0;
    std::atomic<uint32_t> pushTarget{0};
    bool errorBoxOpen = false;
};

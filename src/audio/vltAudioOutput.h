// A hardware output: the one kind of channel whose last stream plays on a
// sound device ("system"), or that a timer pulls at real-time pace when no
// device plays ("dummy"). A 500 ms watchdog closes it when its device goes
// away and opens it again with the same settings when the device is back.
//
// GUI thread only: Init, Uninit, the watchdog and the dummy pull run there.
#pragma once

#include <wx/timer.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "audio/AudioChannelConfig.h"
#include "audio/hardwareDevice.h"
#include "audio/mixerChannel.h"

class vltAudioOutput : public mixerChannel, private hardwareDevice
{
public:
    explicit vltAudioOutput(const wxString& name);
    // Closes the output (the device too when no other output uses it).
    ~vltAudioOutput() override;

    // Opens the output as configured; errors are told unless silent (a box
    // only where the operator's own command opens it).
    bool Init(const AudioChannelConfig& config, bool silent);
    // New settings from "Hardware settings": when the open output runs as
    // config would open it (Running), it takes config's names and numbers
    // and goes on playing, recording and broadcasting (true). Otherwise
    // nothing changes (false), and the caller opens it again with Init.
    bool TakeInPlace(const AudioChannelConfig& config);
    // Closes the chain and, when no other open output needs it, the device.
    void Uninit();
    void OnTimer(wxTimerEvent& event);

    int GetLevel(int side) override;
    void SetVolume(int percent) override;

    bool IsInitialised() const { return initialised; }
    AudioChannelConfig GetConfig() const { return DeviceConfig(*this); }
    wxString GetDeviceLabel() const { return DeviceLabel(*this); }
    wxString GetDriver() const { return driver; }
    int GetChannel1() const { return channel1; }
    int GetChannel2() const { return channel2; }
    int GetSampleRate() const { return sampleRate; }

    // Audio the dummy output has pulled since it opened, in seconds of its
    // own rate (what a show without a sound device has advanced by).
    double DummySecondsPulled() const;

    // The speaker flag of a "system" output for its first device channel.
    static uint32_t SpeakerFlag(const wxString& channelMode, int channel1);
    // Channels of an output's streams: 1 in "mono", 2 in any other mode.
    static int ChannelCount(const wxString& channelMode);
    // What an output opened from config runs with, as Init opens it.
    static RunningSettings Running(const AudioChannelConfig& config);

private:
    // The record's names, mode and device side, as Init and TakeInPlace take them.
    void TakeSettings(const AudioChannelConfig& config);
    bool OpenSystem(int device, wxString& error);
    void OpenDummy();
    void PullDummy();
    void ShowError(const wxString& text);

    bool initialised = false;
    wxTimer watchdog;

    // The dummy pull follows the monotonic clock, so late timer ticks do not
    // slow the show: each tick pulls what is due since the output opened,
    // at most half a second of it.
    std::chrono::steady_clock::time_point dummyStart{};
    int64_t dummyFramesPulled = 0;  // counted against the clock, skipped stalls included
    int64_t dummyFramesDelivered = 0;
    std::vector<char> dummyBuffer;

    // One "Output error" box at a time: while it is open, or while another
    // re-open fails behind it, later failures are only logged.
    bool errorBoxOpen = false;
};

// Position of a hardware output in VeltamoWXApp::outputs, -1 when not there.
int GetOutputIndex(mixerChannel* channel);

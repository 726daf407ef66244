// Hardware inputs: opening a recording device into a push stream, closing
// with device sharing, and the watchdog.
#include "audio/vltAudioInput.h"

#include <wx/intl.h>
#include <wx/thread.h>

#include <cassert>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/VeltamoAudio.h"
#include "vltaudio.h"

namespace {

constexpr int kWatchdogMs = 500;
constexpr DWORD kPushStream = 0x220100; // FLOAT | DECODE | 0x20000

} // namespace

vltAudioInput::vltAudioInput() : outputVirtual(_("Mixer source")), watchdog(this, -1)
{
    isInput = true;
    Bind(wxEVT_TIMER, &vltAudioInput::OnTimer, this, watchdog.GetId());
}

vltAudioInput::~vltAudioInput()
{
    watchdog.Stop();
    // Going away is the operator's doing (or the program's end): the
    // recording stops without a word, before the streams it reads.
    StopRecording();
    Uninit();
}

int vltAudioInput::RecordProc(uint32_t, const void* buffer, uint32_t length, void* user)
{
    assert(!wxThread::IsMain());
    const auto* target = static_cast<const std::atomic<uint32_t>*>(user);
    const uint32_t stream = target->load(std::memory_order_acquire);
    if (stream) BASS_StreamPutData(stream, buffer, length);
    return TRUE;
}

int vltAudioInput::ChannelCount(const wxString& channelMode)
{
    return channelMode == "stereo" ? 2 : 1;
}

RunningSettings vltAudioInput::Running(const AudioChannelConfig& config)
{
    return RunningOn(config, ChannelCount(config.channelconfig));
}

void vltAudioInput::TakeSettings(const AudioChannelConfig& config)
{
    Rename(config.caption);
    deviceCaption = config.devicecaption;
    channelMode = config.channelconfig;
    SetDevice(config);
}

bool vltAudioInput::TakeInPlace(const AudioChannelConfig& config)
{
    assert(wxThread::IsMain());
    if (!opened || !(Running(config) == Running(GetConfig()))) return false;
    TakeSettings(config);
    DeviceLog("input " + name + " runs as its new settings open it: not opened again");
    return true;
}

bool vltAudioInput::Init(const AudioChannelConfig& config, bool silent)
{
    assert(wxThread::IsMain());
    BeginOpen(config);
    Uninit();
    TakeSettings(config);
    DeviceLog(wxString("try to set device for input ") + "'" + name + "' with driver: " + driver +
              wxString::Format(", channel1: %d, channel2: %d", channel1, channel2));
    // A new input starts without talkover until its routing reads the
    // stored choice; a re-open (the watchdog, new settings) keeps the
    // operator's choice.
    if (!initialisedOnce) talkoverEnabled = false;
    initialisedOnce = true;

    const int device = FindAudioDevice(deviceId, driver, true);
    wxString error;
    if (device < 0) {
        error = _("Could not find the configured device.") + "\n" +
                _("We leave the configuration untouched but it will not record someting!");
    } else if (driver == "dummy") {
        const DWORD channels = DWORD(ChannelCount(channelMode));
        mixerStream = BASS_StreamCreate(DWORD(sampleRate), channels, kPushStream, STREAMPROC_PUSH, nullptr);
        BASS_ChannelSetDevice(mixerStream, 0);
        // not plugged into the leveled stream: a dummy input is silent
        opened = true;
    } else if (driver == "system") {
        opened = OpenDevice(device, error);
    }
    if (opened) ApplyChannelSettings();

    if (!opened)
        error = _("Error on opening input:") + " " + error + "\n" +
                OpenErrorDetail("Input", name);
    if (driver == "system" || driver == "asio") watchdog.Start(kWatchdogMs, wxTIMER_CONTINUOUS);
    // A box still up keeps this one back unmarked, so a later retry of the
    // episode shows it.
    if (EndOpen(opened, silent || errorBoxOpen)) {
        errorBoxOpen = true;
        vltMessageBox(error, _("Input error"), wxOK | wxICON_ERROR);
        errorBoxOpen = false;
    }
    return opened;
}

bool vltAudioInput::OpenDevice(int device, wxString& error)
{
    const DWORD channels = DWORD(ChannelCount(channelMode));
    if (!BASS_RecordInit(device) && BASS_ErrorGetCode() != BASS_ERROR_ALREADY) {
        error = _("Could not initialize device.");
        return false;
    }
    if (!BASS_RecordSetDevice(DWORD(device))) {
        error = _("Could not set device for recording.");
        return false;
    }
    mixerStream = BASS_StreamCreate(DWORD(sampleRate), channels, kPushStream, STREAMPROC_PUSH, nullptr);
    BASS_ChannelSetDevice(mixerStream, 0);
    if (!mixerStream) {
        error = _("Could not create input stream.");
        return false;
    }
    pushTarget.store(mixerStream, std::memory_order_release);
    recording = BASS_RecordStart(DWORD(sampleRate), channels, BASS_SAMPLE_FLOAT,
                                 &vltAudioInput::RecordProc, &pushTarget);
    if (!recording) {
        error = _("Could not start recording.");
        return false;
    }
    if (!BASS_Mixer_StreamAddChannel(leveledStream, mixerStream, BASS_MIXER_DOWNMIX)) {
        error = _("Could not add input stream to mixer.");
        return false;
    }
    DeviceLog("added input stream to mixer");
    return true;
}

void vltAudioInput::Uninit()
{
    assert(wxThread::IsMain());
    LogUninit("input", *this);
    // A recording reads the leveled stream, which stays: it goes on in its
    // file, silent until the input is open again.
    if (mixerStream) BASS_Mixer_ChannelRemove(mixerStream);
    if (!ownMixerReleased) {
        // the virtual output's own first mixer: the slot holds the push
        // stream from now on
        ownMixerReleased = true;
        if (mixerStream) BASS_StreamFree(mixerStream);
        mixerStream = 0;
        return;
    }
    // The capture callback is ended before its push stream goes (a stopped
    // recording never calls back again), so it never feeds a freed stream.
    pushTarget.store(0, std::memory_order_release);
    if (recording) {
        BASS_ChannelStop(recording);
        recording = 0;
    }
    if (driver == "system") {
        const int device = FindAudioDevice(deviceId, "system", true);
        if (device >= 0 && BASS_RecordSetDevice(DWORD(device))) {
            const bool kept =
                wxTheApp && DeviceNeededByAnother(wxGetApp().inputs, this, "input",
                                                  [](const vltAudioInput& in) -> const hardwareDevice* {
                                                      return in.opened ? &in : nullptr;
                                                  });
            if (!kept) {
                BASS_RecordFree();
                DeviceLog("device freed because no other input uses it");
            }
        }
    }
    // A vanished device is closed all the same, so the watchdog can open the
    // input again when it returns.
    if (mixerStream) BASS_StreamFree(mixerStream);
    mixerStream = 0;
    opened = false;
}

void vltAudioInput::OnTimer(wxTimerEvent&)
{
    BASS_DEVICEINFO info;
    if (driver == "system" && opened) {
        const int device = FindAudioDevice(deviceId, "system", true);
        if (device < 0 || !BASS_RecordGetDeviceInfo(DWORD(device), &info) || !(info.flags & BASS_DEVICE_ENABLED))
            Uninit();
    } else if (driver == "system") {
        const int device = FindAudioDevice(deviceId, "system", true);
        if (device >= 0 && BASS_RecordGetDeviceInfo(DWORD(device), &info) && (info.flags & BASS_DEVICE_ENABLED))
            Init(GetConfig(), false);
    }
    // A "dummy" input left with the watchdog of an earlier "system" set-up
    // needs no pull: its silent chain is read by the outputs it is routed
    // to, and a direct read of the out stream would take data from them.
}


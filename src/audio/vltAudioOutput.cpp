// Hardware outputs: opening on a sound device or the dummy output, closing
// with device sharing, the watchdog and the dummy output's pull.
#include "audio/vltAudioOutput.h"

#include <wx/intl.h>

#include <wx/thread.h>

#include <algorithm>
#include <cassert>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "vltaudio.h"

namespace {

constexpr int kWatchdogMs = 500;
constexpr int kDummyTickMs = 100;
constexpr double kDummyMaxPullSeconds = 0.5;

} // namespace

// The watchdog gets an id of its own, and binding by that id keeps timer events from other timers
// out of OnTimer; the same timer serves as the device check and as the dummy output's pull tick.
vltAudioOutput::vltAudioOutput(const wxString& name_) : mixerChannel(name_), watchdog(this, -1)
{
    Bind(wxEVT_TIMER, &vltAudioOutput::OnTimer, this, watchdog.GetId());
}

vltAudioOutput::~vltAudioOutput()
{
    // The timer stops first, so no tick can run Init or PullDummy while the output is being torn
    // down.
    watchdog.Stop();
    // No virtual output keeps a connection to an output that is gone: a
    // later output at the same address would otherwise get its streams.
    if (wxTheApp)
        for (outputVirtual* source : wxGetApp().virtualOutputs)
            while (source->RoutesTo(this)) source->DisconnectOutput(this);
    // Going away is the operator's doing (or the program's end): the
    // recording stops without a word, before the streams it reads.
    StopRecording();
    Uninit();
}

// Any mode other than "mono" drives a pair, and channel1 picks it by its first channel: 2 gives
// the rear pair, 4 center/LFE, 6 rear2, and any other number the front pair. Mono maps channels 0
// to 7 to one speaker each and falls back to the front pair outside that range.
uint32_t vltAudioOutput::SpeakerFlag(const wxString& channelMode, int channel1)
{
    if (channelMode != "mono") {
        switch (channel1) {
        case 2: return BASS_SPEAKER_REAR;
        case 4: return BASS_SPEAKER_CENLFE;
        case 6: return BASS_SPEAKER_REAR2;
        default: return BASS_SPEAKER_FRONT;
        }
    }
    switch (channel1) {
    case 0: return BASS_SPEAKER_FRONTLEFT;
    case 1: return BASS_SPEAKER_FRONTRIGHT;
    case 2: return BASS_SPEAKER_REARLEFT;
    case 3: return BASS_SPEAKER_REARRIGHT;
    case 4: return BASS_SPEAKER_CENTER;
    case 5: return BASS_SPEAKER_LFE;
    case 6: return BASS_SPEAKER_REAR2LEFT;
    case 7: return BASS_SPEAKER_REAR2RIGHT;
    default: return BASS_SPEAKER_FRONT;
    }
}

int vltAudioOutput::ChannelCount(const wxString& channelMode)
{
    return channelMode == "mono" ? 1 : 2;
}

RunningSettings vltAudioOutput::Running(const AudioChannelConfig& config)
{
    // For "system" the speaker flag takes part in the comparison. So stereo on channel1 0 and on
    // channel1 2 (FRONT against REAR) count as different and force a re-open, while a new caption
    // alone does not.
    RunningSettings running = RunningOn(config, ChannelCount(config.channelconfig));
    if (config.driver == "system") running.speakers = SpeakerFlag(config.channelconfig, config.channel1);
    return running;
}

void vltAudioOutput::TakeSettings(const AudioChannelConfig& config)
{
    Rename(config.caption);
    // the dummy output names itself, whatever the record calls its device
    deviceCaption = config.driver == "dummy" ? _("Dummy output") : config.devicecaption;
    channelMode = config.channelconfig;
    SetDevice(config);
}

bool vltAudioOutput::TakeInPlace(const AudioChannelConfig& config)
{
    assert(wxThread::IsMain());
    // A closed output never takes settings in place: the caller's Init opens it with them.
    if (!initialised || !(Running(config) == Running(GetConfig()))) return false;
    TakeSettings(config);
    DeviceLog("output " + name + " runs as its new settings open it: not opened again");
    return true;
}

bool vltAudioOutput::Init(const AudioChannelConfig& config, bool silent)
{
    assert(wxThread::IsMain());
    BeginOpen(config);
    // Uninit runs before TakeSettings, so it closes the old chain and frees the old device under
    // the old driver and device id.
    Uninit();
    TakeSettings(config);
    DeviceLog(wxString::Format("try to init output %s with driver '%s' and uuid '%s' (channels %d and %d (%s))",
                               name, driver, deviceId, channel1, channel2, channelMode));

    const int device = FindAudioDevice(deviceId, driver, false);
    wxString error;
    if (device < 0) {
        error = _("Could not find the configured device.") + "\n" +
                _("We leave the configuration untouched but it will not play something!");
    } else if (driver == "system") {
        if (OpenSystem(device, error)) {
            SetVolume(config.volume);
            ApplyChannelSettings();
            // Volume and channel settings are applied before the stream starts, so the device
            // never plays a moment at the old level.
            if (!BASS_ChannelPlay(outStream, FALSE)) {
                error = _("Could not play out the output stream to device");
            } else {
                initialised = true;
                DeviceLog("output started correctly");
            }
        }
    } else if (driver == "dummy") {
        OpenDummy();
        SetVolume(config.volume);
        ApplyChannelSettings();
        watchdog.Start(kDummyTickMs, wxTIMER_CONTINUOUS);
        DeviceLog("output started at dummy device");
        initialised = true;
    }

    // A failed open runs Uninit again to free whatever streams OpenSystem had made before it
    // stopped; initialised is still false, so that Uninit queues no reach check.
    if (!initialised) {
        error = _("Error on opening output:") + " " + error + "\n" +
                OpenErrorDetail("Output", name);
        DeviceLog(error);
        Uninit();
    }
    // For "system", the watchdog runs even after a failed open, so an output whose device is
    // missing opens by itself once the device appears. The dummy's 100 ms tick is left as it is.
    if (driver == "system" || driver == "asio") watchdog.Start(kWatchdogMs, wxTIMER_CONTINUOUS);

    // A box still up keeps this one back unmarked, so a later retry of the
    // episode shows it.
    const bool showError = EndOpen(initialised, silent || errorBoxOpen);
    // Only an open output takes back the split streams that target it and the routes waiting for
    // it, and goes on with the recording that Uninit held.
    if (initialised) {
        ReattachSources(this);
        ResumeRecording();
    } else if (showError) {
        ShowError(error);
    }
    return initialised;
}

bool vltAudioOutput::OpenSystem(int device, wxString& error)
{
    const uint32_t speaker = SpeakerFlag(channelMode, channel1);
    const DWORD channels = DWORD(ChannelCount(channelMode));
    // A device that another output has already initialised reports BASS_ERROR_ALREADY, which
    // counts as success: outputs can share one device.
    if (!BASS_Init(device, DWORD(sampleRate), 0, nullptr, nullptr) && BASS_ErrorGetCode() != BASS_ERROR_ALREADY) {
        error = _("Could not initialize device.");
        return false;
    }
    // The two mixers ahead of the out stream always carry two channels and are set to device 0.
    // The out stream, created after BASS_SetDevice, is the one made on the chosen device and
    // downmixes to the mode's channel count.
    mixerStream = BASS_Mixer_StreamCreate(DWORD(sampleRate), 2, 0x220100);
    BASS_ChannelSetDevice(mixerStream, 0);
    if (!mixerStream) {
        error = _("Could not create mixer stream.");
        return false;
    }
    leveledStream = BASS_Mixer_StreamCreate(DWORD(sampleRate), 2, 0x220100);
    BASS_ChannelSetDevice(leveledStream, 0);
    if (!leveledStream) {
        error = _("Could not create leveled stream.");
        return false;
    }
    if (!BASS_Mixer_StreamAddChannel(leveledStream, mixerStream, BASS_MIXER_BUFFER)) {
        error = _("Could not add mixer stream to leveled stream");
        return false;
    }
    if (!BASS_SetDevice(DWORD(device))) {
        error = _("Could not set output device.");
        return false;
    }
    outStream = BASS_Mixer_StreamCreate(DWORD(sampleRate), channels, speaker | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    if (!outStream) {
        error = _("Could not create output stream.");
        return false;
    }
    if (!BASS_Mixer_StreamAddChannel(outStream, leveledStream, BASS_MIXER_DOWNMIX | BASS_MIXER_BUFFER)) {
        error = _("Could not add leveled stream to output stream");
        return false;
    }
    return true;
}

void vltAudioOutput::OpenDummy()
{
    const DWORD channels = DWORD(ChannelCount(channelMode));
    // The dummy chain has the mode's channel count throughout and never plays; only PullDummy
    // reads it.
    for (uint32_t* stream : {&mixerStream, &leveledStream, &outStream}) {
        *stream = BASS_Mixer_StreamCreate(DWORD(sampleRate), channels, 0x220100);
        BASS_ChannelSetDevice(*stream, 0);
    }
    BASS_Mixer_StreamAddChannel(leveledStream, mixerStream, 0x402000);
    BASS_Mixer_StreamAddChannel(outStream, leveledStream, 0x402000);
    // The clock and both counters restart at each open, so DummySecondsPulled counts from this
    // open.
    dummyStart = std::chrono::steady_clock::now();
    dummyFramesPulled = 0;
    dummyFramesDelivered = 0;
}

void vltAudioOutput::Uninit()
{
    assert(wxThread::IsMain());
    LogUninit("output", *this);
    // a recording of this output completes its file before the streams it
    // reads go, and goes on once the output is open again
    HoldRecording(_("the channel was closed"));
    // The two inner mixers leave their parent mixers before the loop below frees all three
    // streams.
    if (leveledStream) BASS_Mixer_ChannelRemove(leveledStream);
    if (mixerStream) BASS_Mixer_ChannelRemove(mixerStream);

    if (driver == "system") {
        const int device = FindAudioDevice(deviceId, "system", false);
        if (device < 0) {
            // The device has no number any more. The chain is closed all the
            // same, so that the watchdog can open it again if it returns.
            DeviceLog("could not find device to uninit, this is damn shit");
        } else {
            if (outStream) BASS_ChannelStop(outStream);
            if (!BASS_SetDevice(DWORD(device))) {
                DeviceLog("device not freed because SetDevice failed; device was never initialized");
            } else {
                // The device is freed only when no other initialised output uses it; the lambda
                // hands closed outputs over as nullptr, so they do not keep it.
                const bool kept =
                    wxTheApp && DeviceNeededByAnother(wxGetApp().outputs, this, "output",
                                                      [](const vltAudioOutput& out) -> const hardwareDevice* {
                                                          return out.initialised ? &out : nullptr;
                                                      });
                if (!kept) {
                    BASS_Free();
                    DeviceLog("device freed because no other output uses it");
                }
            }
        }
    }
    // Handles are zeroed, so the next Uninit finds nothing to free (Init calls it before every
    // open and again after a failure).
    for (uint32_t* stream : {&mixerStream, &leveledStream, &outStream})
        if (*stream) {
            BASS_StreamFree(*stream);
            *stream = 0;
        }
    // What played through this output stands still until it opens again.
    if (initialised) CheckReachLater();
    // The check is queued only when this call actually closed an open output; closing a closed one
    // changes no reach.
    initialised = false;
}

void vltAudioOutput::OnTimer(wxTimerEvent&)
{
    // An open "system" output closes when its device number is gone or the device is disabled. A
    // closed one opens again with its own settings once the device is back. Every other driver
    // only pulls the dummy.
    if (driver == "system" && initialised) {
        const int device = FindAudioDevice(deviceId, "system", false);
        BASS_DEVICEINFO info;
        if (device < 0 || !BASS_GetDeviceInfo(DWORD(device), &info) || !(info.flags & BASS_DEVICE_ENABLED)) Uninit();
    } else if (!(driver == "system" && !initialised)) {
        if (driver == "dummy") PullDummy();
    } else {
        const int device = FindAudioDevice(deviceId, "system", false);
        BASS_DEVICEINFO info;
        if (device >= 1 && BASS_GetDeviceInfo(DWORD(device), &info) &&
            (info.flags & BASS_DEVICE_ENABLED))
            Init(GetConfig(), false);
    }
}

void vltAudioOutput::PullDummy()
{
    // Without an out stream or a positive rate there is nothing to pull and nothing to divide by.
    if (!outStream || sampleRate <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - dummyStart).count();
    // For example, at 48000 Hz with 2.3 s elapsed and 100000 frames pulled, due is 110400 - 100000
    // = 10400. After a 3 s stall with nothing pulled, due is 144000 against a cap of 24000: 120000
    // frames are counted as pulled without being read, and 24000 are read.
    int64_t due = int64_t(elapsed * sampleRate) - dummyFramesPulled;
    const int64_t cap = int64_t(kDummyMaxPullSeconds * sampleRate);
    if (due > cap) {
        // a stall longer than the cap is not made up for in one burst
        dummyFramesPulled += due - cap;
        due = cap;
    }
    if (due <= 0) return;
    // The byte count comes from the out stream's own format, so channel count and sample size need
    // no separate handling; the buffer only ever grows.
    const DWORD bytes = DWORD(BASS_ChannelSeconds2Bytes(outStream, double(due) / sampleRate));
    if (dummyBuffer.size() < bytes) dummyBuffer.resize(bytes);
    // The data is thrown away: reading it is what drives the chain, and with it the split streams
    // fed from it.
    BASS_ChannelGetData(outStream, dummyBuffer.data(), bytes);
    dummyFramesPulled += due;
    dummyFramesDelivered += due;
}

double vltAudioOutput::DummySecondsPulled() const
{
    // Delivered frames leave out skipped stalls, so after the 3 s stall above this reports 0.5 s,
    // not 3 s.
    return sampleRate > 0 ? double(dummyFramesDelivered) / sampleRate : 0.0;
}

void vltAudioOutput::ShowError(const wxString& text)
{
    // A failure that comes while the box is up is not shown as a second box.
    if (errorBoxOpen) return;
    errorBoxOpen = true;
    vltMessageBox(text, _("Output error"), wxOK | wxICON_ERROR);
    errorBoxOpen = false;
}

int vltAudioOutput::GetLevel(int side)
{
    // Side 2 is the second side, which a mono output lacks. An asio output or a closed one reads
    // 0.
    if (!initialised || (channelMode == "mono" && side == 2) || driver == "asio" || !leveledStream) return 0;
    return LeveledStreamLevel(side);
}

void vltAudioOutput::SetVolume(int percent)
{
    // The percentage is kept even when muted or closed, so a later open (Init calls SetVolume) or
    // unmute uses it; the volume event is queued in every case.
    volume = percent;
    if (!muted && driver != "asio" && mixerStream)
        BASS_ChannelSetAttribute(mixerStream, BASS_ATTRIB_VOL, PlayingLevel());
    QueueVolumeEvent();
}

int GetOutputIndex(mixerChannel* channel)
{
    if (!wxTheApp) return -1;
    const std::vector<vltAudioOutput*>& outputs = wxGetApp().outputs;
    for (size_t i = 0; i < outputs.size(); ++i)
        if (static_cast<mixerChannel*>(outputs[i]) == channel) return int(i);
    return -1;
}

// The stream player's stream: connecting on a worker, the fades, the 1 s
// watch that frees a faded or ended stream, the status text and the
// metadata sync. Workers and syncs name the module by its instance number
// and reach it through the application's module registry, so a result or a
// title change that arrives after the module went finds nothing to touch.
#include "modules/players/VeltamoModuleRadio.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/stattext.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "modules/players/StationConnect.h"
#include "modules/players/StationTitle.h"
#include "vltaudio.h"

namespace {

unsigned long NextRequest()
{
    static unsigned long counter = 0;  // GUI thread only
    return ++counter;
}

// What failed when a station did not open, in the words of a station: the
// audio library's own text speaks of files.
wxString StationFailureText(const wxString& url, int error)
{
    const wxString address = wxString(url).Trim(true).Trim(false);
    if (address.empty() || address == _("not configured")) return _("no address set");
    switch (error) {
    case BASS_ERROR_FILEOPEN:
    case BASS_ERROR_TIMEOUT: return _("no answer from the station");
    case BASS_ERROR_NONET: return _("the station's host name is not known");
    case BASS_ERROR_ILLPARAM: return _("the address is not a stream address");
    case BASS_ERROR_FILEFORM: return _("the station sends nothing that can be played");
    default: return AudioErrorText(error);
    }
}

}  // namespace

VeltamoModuleRadio* VeltamoModuleRadio::FindByInstance(unsigned long number)
{
    if (!wxTheApp) return nullptr;
    for (VeltamoModule* module : wxGetApp().GetModulesByType("radio")) {
        VeltamoModuleRadio* radio = dynamic_cast<VeltamoModuleRadio*>(module);
        if (radio && radio->instance == number) return radio;
    }
    return nullptr;
}

void VeltamoModuleRadio::StartStream()
{
    if (startButton) {
        startButton->Disable();
        startButton->Refresh();
        startButton->Update();
    }

    if (stream || connecting) {
        vltMessageBox(_("Please stop the playing stream") + "!", "Message", wxOK | wxCENTRE, this);
        UpdateStreamInfo();
        return;
    }
    if (!OutputReached()) {
        if (startButton) startButton->Enable();
        return;
    }

    // The host "localhost" is asked for as the IPv4 loopback; the text is
    // only changed where it is the whole host name, never inside another.
    const int scheme = url.Find("://");
    if (scheme != wxNOT_FOUND) {
        const size_t host = size_t(scheme) + 3;
        const size_t end = url.find_first_of(":/?#", host);
        if (url.substr(host, end == wxString::npos ? wxString::npos : end - host).IsSameAs("localhost", false))
            url.replace(host, 9, "127.0.0.1");
    }
    const unsigned long number = instance;
    const unsigned long request = NextRequest();
    // The report runs on the worker; it only queues. The application object
    // outlives every module, and a module cuts its request before it goes.
    connecting = vlt::StationConnect::Start(
        std::string(url.mb_str(wxConvLibc)), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE,
        [number, request](uint32_t opened, int error) {
            wxTheApp->CallAfter([number, request, opened, error]() {
                VeltamoModuleRadio::DeliverConnect(number, request, opened, error);
            });
        });
    if (!connecting) {
        OnConnected(0, BASS_ERROR_MEM);
        return;
    }
    connectRequest = request;
    if (stopButton) stopButton->Enable();
    UpdateStreamInfo();
}

void VeltamoModuleRadio::DeliverConnect(unsigned long number, unsigned long request, uint32_t opened, int error)
{
    VeltamoModuleRadio* radio = FindByInstance(number);
    if (radio && radio->connecting && radio->connectRequest == request) {
        radio->OnConnected(opened, error);
        return;
    }
    // Cancelled, or the module is gone: nobody plays it.
    if (opened) BASS_StreamFree(opened);
}

void VeltamoModuleRadio::OnConnected(uint32_t opened, int error)
{
    connecting.reset();
    connectRequest = 0;
    // The output may have gone while the station answered.
    if (opened && output && !OutputReached()) {
        BASS_StreamFree(opened);
        BecomeIdle();
        return;
    }
    if (opened && output) {
        BASS_ChannelSetSync(opened, BASS_SYNC_META, 0, MetaSyncProc,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(instance)));
        BASS_ChannelSetAttribute(opened, BASS_ATTRIB_VOL, 0.0f);
        if (BASS_Mixer_StreamAddChannel(output->mixerStream, opened, BASS_MIXER_CHAN_NORAMPIN)) {
            stream = opened;
            if (!timer.IsRunning()) timer.Start(1000, wxTIMER_CONTINUOUS);
            BASS_ChannelSlideAttribute(stream, BASS_ATTRIB_VOL, 1.0f, fadeIn);
            if (stopButton) stopButton->Enable();
            UpdateStreamInfo();
            WithdrawOutputNotOpen();
            return;
        }
        error = BASS_ErrorGetCode();
        BASS_StreamFree(opened);
    } else if (opened) {
        error = BASS_ERROR_INIT;
        BASS_StreamFree(opened);
    }

    if (startButton) startButton->Enable();
    if (stopButton) stopButton->Disable();
    UpdateStreamInfo();
    // The log names the module, not the address: it may carry a password.
    // The operator reads what failed; a result that comes later, as this
    // one mostly does, in the information bar.
    const wxString failure = StationFailureText(url, error);
    LogToFileOnly("Stream player " + GetModuleKey() + ": could not start stream: " + failure + " (" +
                      AudioErrorText(error) + ")",
                  1);
    vltMessageBox(wxString::Format(_("Could not start stream (Error: %s)."), failure), _("Error"),
                  wxOK | wxICON_ERROR, this);
}

void VeltamoModuleRadio::StopStream(int fadeMs)
{
    if (fadeMs == -1) fadeMs = static_cast<int>(fadeOut);
    if (fadeMs < 0) fadeMs = 0;

    if (connecting) {
        // Nothing plays yet: the worker frees what it opens.
        connecting->Cancel();
        connecting.reset();
        connectRequest = 0;
        if (startButton) startButton->Enable();
        if (stopButton) stopButton->Disable();
    } else if (stream) {
        BASS_ChannelSlideAttribute(stream, BASS_ATTRIB_VOL, 0.0f, static_cast<DWORD>(fadeMs));
        if (stopButton) stopButton->Disable();
        stopping = true;
    } else {
        vltMessageBox(_("No stream playing") + "!", "Message", wxOK | wxCENTRE, this);
    }
    UpdateStreamInfo();
}

bool VeltamoModuleRadio::OutputReached()
{
    // Nothing pulls a stream in an output that reaches no open output: it
    // would stand there with Stop enabled, and jump in once the output is
    // back.
    return MayStartSound("Stream player " + GetModuleKey() + ": could not start stream");
}

void VeltamoModuleRadio::OnOutputNotOpen()
{
    if (!IsStreaming()) return;
    Log("Stream player " + GetModuleKey() + ": stream stopped: the output is not open", 0);
    BecomeIdle();
    ShowOutputNotOpen();
}

void VeltamoModuleRadio::BecomeIdle()
{
    if (connecting) {
        // The worker frees what it opens.
        connecting->Cancel();
        connecting.reset();
        connectRequest = 0;
    }
    FreeStream();
    stopping = false;
    timer.Stop();
    if (startButton) startButton->Enable();
    if (stopButton) stopButton->Disable();
    UpdateStreamInfo();
}

void VeltamoModuleRadio::FreeStream()
{
    if (!stream) return;
    BASS_Mixer_ChannelRemove(stream);
    BASS_StreamFree(stream);
    stream = 0;
}

void VeltamoModuleRadio::OnTimer(wxTimerEvent&)
{
    if (!stream) {
        timer.Stop();
        return;
    }
    if (stopping) {
        if (BASS_ChannelIsSliding(stream, BASS_ATTRIB_VOL)) return;
        stopping = false;
    } else {
        // A server that stopped sending leaves its stream ended; there is
        // no reconnect, the operator starts again.
        if (BASS_ChannelIsActive(stream) != BASS_ACTIVE_STOPPED) return;
        Log("Stream player " + GetModuleKey() + ": the station stopped sending, stream ended", 2);
    }
    BecomeIdle();
}

void VeltamoModuleRadio::UpdateStreamInfo()
{
    if (!statusText) return;
    wxString status;
    if (connecting) {
        status = _("Connecting ...");
    } else if (!stream) {
        status = _("Not streaming");
    } else {
        const vlt::StationTitle meta = vlt::ParseStationTitle(BASS_ChannelGetTags(stream, BASS_TAG_META));
        const wxString title =
            meta.present ? wxString::FromUTF8(meta.title.c_str()) : _("No stream information available");
        float bitrate = 0.0f, rate = 0.0f;
        BASS_ChannelGetAttribute(stream, BASS_ATTRIB_BITRATE, &bitrate);
        BASS_ChannelGetAttribute(stream, BASS_ATTRIB_FREQ, &rate);
        status = title;
        if (!title.empty()) status += "\n";
        status += wxString::Format("%.1f kHz, %.2f kb/s", rate / 1000.0f, bitrate);
    }
    // the title is the station's text: an '&' in it is no mnemonic
    if (statusText->GetLabelText() != status) statusText->SetLabelText(status);
}

void VeltamoModuleRadio::MetaSyncProc(uint32_t, uint32_t, uint32_t, void* user)
{
    // Sync thread: no window, no module; the GUI thread looks the module up.
    const unsigned long number = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(user));
    if (!wxTheApp) return;
    wxTheApp->CallAfter([number]() {
        if (VeltamoModuleRadio* radio = FindByInstance(number)) radio->UpdateStreamInfo();
    });
}

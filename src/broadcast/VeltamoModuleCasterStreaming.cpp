// The broadcast of a broadcaster module on the GUI thread: start, stop,
// the tick, the workers' reports, the status texts and the texts and
// documents sent to the server. The workers are vlt::CastLink's.
#include "broadcast/VeltamoModuleCaster.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xml/xml.h>

#include <mutex>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/VeltamoAudio.h"
#include "audio/vltAudioOutput.h"
#include "broadcast/core/CastLink.h"
#include "vltaudio.h"

namespace {

// A text from the audio library, a worker or a server: UTF-8, or the
// locale's encoding for texts that went to the audio library.
wxString Text(const std::string& bytes)
{
    wxString text = wxString::FromUTF8(bytes.c_str());
    return text.empty() && !bytes.empty() ? wxString(bytes.c_str(), wxConvLibc) : text;
}

void LogLine(const std::string& line)
{
    ::Log(Text(line), 0);
}

std::string ReconnectText(int code)
{
    return std::string(VeltamoModuleCaster::ConnectionErrorText(code, true).utf8_str());
}

std::string EncoderErrorHead()
{
    return std::string(wxGetTranslation("Error with encoder").utf8_str());
}

void InstallHooks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        vlt::CastHooks hooks;
        hooks.log = &LogLine;
        hooks.reconnectErrorText = &ReconnectText;
        hooks.encoderErrorHead = &EncoderErrorHead;
        vlt::SetCastHooks(hooks);
    });
}

// Header values go to the server line by line: no line breaks, no control
// characters.
wxString WithoutControls(const wxString& text)
{
    wxString clean;
    for (wxUniChar c : text)
        if (c.GetValue() >= 0x20 && c.GetValue() != 0x7F) clean += c;
    return clean;
}

// The text in the C library's encoding of the locale; empty when it has no
// form there.
std::string Libc(const wxString& text)
{
    const wxCharBuffer converted = text.mb_str(wxConvLibc);
    return converted.data() ? std::string(converted.data()) : std::string();
}

vlt::CastServerType ServerType(const wxString& type)
{
    if (type == "icecast2") return vlt::CastServerType::Icecast2;
    if (type == "shoutcast2") return vlt::CastServerType::Shoutcast2;
    if (type == "local") return vlt::CastServerType::Local;
    // every other word counts as a Shoutcast server
    return vlt::CastServerType::Shoutcast;
}

// Only an offered bitrate reaches the encoder and the server.
wxString OfferedRate(const wxString& rate)
{
    return VeltamoModuleCaster::Bitrates().Index(rate) == wxNOT_FOUND ? wxString("128") : rate;
}

wxString ListenerCount(const vlt::CastReport& report)
{
    wxLogNull quiet;  // an unreadable answer only leaves the count empty
    wxMemoryInputStream in(report.stats.data(), report.stats.size());
    wxXmlDocument document;
    if (!document.Load(in, "UTF-8") || !document.GetRoot()) return wxEmptyString;
    const wxXmlNode* parent = document.GetRoot();
    wxString name = "CURRENTLISTENERS";
    if (report.type == vlt::CastServerType::Icecast2) {
        parent = parent->GetChildren();
        name = "listeners";
    }
    for (const wxXmlNode* node = parent ? parent->GetChildren() : nullptr; node; node = node->GetNext())
        if (node->GetType() == wxXML_ELEMENT_NODE && node->GetName() == name) return node->GetNodeContent();
    return wxEmptyString;
}

} // namespace

wxString VeltamoModuleCaster::ConnectionErrorText(int code, bool reconnect)
{
    switch (code) {
    case 1:
        if (!reconnect) return _("There is insufficient memory");
        break;
    case 2: return _("Could not connect to the server");
    case 5:
        if (!reconnect) return _("Encode handle not valid");
        break;
    case 14: return _("There is already a cast set on the channel");
    case 20: return _("Server address or port not correctly set");
    case 40:
        if (!reconnect) return _("Server connection timed out");
        break;
    case 46:
        if (!reconnect) return _("The selected port is in use");
        break;
    case 2100: return _("The provided password is not valid");
    default: break;
    }
    return _("An unknown error occured");
}

wxString VeltamoModuleCaster::EscapeXml(const wxString& text)
{
    wxString allowed;
    for (wxUniChar c : text) {
        const wxUint32 v = c.GetValue();
        const bool ok = v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) ||
                        (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
        if (ok) allowed += c;
    }
    allowed.Replace("&", "&amp;");
    allowed.Replace("<", "&lt;");
    allowed.Replace(">", "&gt;");
    allowed.Replace("\"", "&quot;");
    allowed.Replace("'", "&apos;");
    return allowed;
}

wxString VeltamoModuleCaster::StreamTitle(const TrackMetaData& data)
{
    if (!data.artist.empty() && !data.title.empty()) return data.artist + " - " + data.title;
    return data.artist.empty() ? data.title : data.artist;
}

wxString VeltamoModuleCaster::MetaDocument(const TrackMetaData& data, const CasterSettings& settings)
{
    const wxString encoder = wxTheApp ? wxTheApp->GetAppDisplayName() + " " + wxGetApp().GetVersionString(false, false)
                                      : wxString();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><metadata><TIT2>" + EscapeXml(data.title) + "</TIT2><TPE1>" +
           EscapeXml(data.artist) + "</TPE1><TALB>" + EscapeXml(data.album) + "</TALB><TENC>" + EscapeXml(encoder) +
           "</TENC><TRSN>" + EscapeXml(settings.name) + "</TRSN><WORS>" + EscapeXml(settings.url) +
           "</WORS></metadata>";
}

wxString VeltamoModuleCaster::ServerAddress(const CasterSettings& settings)
{
    wxString address = settings.server + ":" + settings.port;
    // a mount is written with its leading slash or without: one slash either way
    wxString mount = settings.mount;
    while (mount.StartsWith("/")) mount.Remove(0, 1);
    if (settings.type == "icecast2") address += "/" + (mount.empty() ? wxString("stream") : mount);
    // a Shoutcast 2 server's first stream, id 1, is the one it serves without an id
    else if (settings.type == "shoutcast2") address += "," + (settings.mount.empty() ? wxString("1") : settings.mount);
    return address;
}

wxString VeltamoModuleCaster::StatusText(const vlt::CastReport& report, const wxString& port)
{
    wxString text = _("Service is running");
    if (!report.active)
        return text + "\n" + _("but currently not connected") + ".\n" + _("Trying to reconnect") + ".";
    if (report.type == vlt::CastServerType::Local)
        return wxString::Format(_("Local server running at http://%s:%s with %d clients connected"),
                                wxGetHostName().BeforeFirst('.'), port, report.clients);
    text += "\n" + _("and currently connected") + ".";
    if (report.hasStats) text += "\n" + _("Listeners") + ": " + ListenerCount(report);
    return text;
}

unsigned VeltamoModuleCaster::Mp3Rate(unsigned outputRate)
{
    // MPEG-1, 2 and 2.5 Layer III: the only rates an MP3 stream can carry
    static const unsigned kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (unsigned rate : kMp3Rates)
        if (rate == outputRate) return rate;
    return outputRate != 0 && outputRate % 11025 == 0 ? 44100 : 48000;
}

wxString VeltamoModuleCaster::MakeEncoderOptions(uint32_t stream) const
{
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(stream, &info);
    return "-b " + OfferedRate(settings.rate) + " --resample " + wxString::Format("%u", Mp3Rate(unsigned(info.freq)));
}

wxString VeltamoModuleCaster::EncoderRefusalText(int code) const
{
    switch (code) {
    case BASS_ERROR_MEM: return ConnectionErrorText(1, false);
    // the source's stream went away between the start and the encoder
    case BASS_ERROR_HANDLE: return _("the source output closed");
    case BASS_ERROR_FORMAT: return _("the MP3 encoder takes one or two channels only");
    case BASS_ERROR_ILLPARAM: {
        const vltAudioOutput* output = ValidSourceOutput();
        return wxString::Format(_("the MP3 encoder does not take a bitrate of %s kbit/s at %u Hz"),
                                OfferedRate(settings.rate), Mp3Rate(output ? unsigned(output->GetSampleRate()) : 0));
    }
    default: return AudioErrorText(code);
    }
}

vlt::CastJob VeltamoModuleCaster::MakeJob(uint32_t stream) const
{
    vlt::CastJob job;
    job.type = ServerType(settings.type);
    job.options = Libc(MakeEncoderOptions(stream));
    job.address = Libc(WithoutControls(ServerAddress(settings)));
    job.port = Libc(WithoutControls(settings.port));
    job.pass = Libc(WithoutControls(settings.pass));
    job.name = Libc(WithoutControls(settings.name));
    job.url = Libc(WithoutControls(settings.url));
    job.genre = Libc(WithoutControls(settings.genre));
    job.desc = Libc(WithoutControls(settings.desc));
    unsigned long rate = 0;
    job.bitrate = OfferedRate(settings.rate).ToULong(&rate) ? DWORD(rate) : 0;
    job.isPublic = settings.isPublic;
    return job;
}

vlt::CastMeta VeltamoModuleCaster::MakeMeta() const
{
    vlt::CastMeta meta;
    meta.shoutcast2 = settings.type == "shoutcast2";
    if (!meta.shoutcast2) {
        meta.title = Libc(StreamTitle(metaData));
        return meta;
    }
    meta.document = std::string(MetaDocument(metaData, settings).utf8_str());
    if (metaData.cover.IsOk()) {
        // Encoded here: pictures count their users without atomics, so no
        // worker ever holds one.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
        wxMemoryOutputStream out;
        if (metaData.cover.SaveFile(out, wxBITMAP_TYPE_JPEG)) {
            meta.cover.resize(out.GetSize());
            out.CopyTo(meta.cover.data(), meta.cover.size());
        }
    }
    return meta;
}

void VeltamoModuleCaster::StartStreaming()
{
    if (!link) return;
    InstallHooks();
    endedText.clear();
    DisableControls();
    vltAudioOutput* output = ValidSourceOutput();
    if (!output || !output->mixerStream) {
        // nothing to broadcast: the module stays idle, and says why
        ShowStartState();
        const wxString text =
            output ? wxString::Format(_("The output \"%s\" is not open: there is nothing to broadcast. Check its "
                                        "\"Hardware settings\" in the mixer."),
                                      output->GetName())
                   : _("There is no output to broadcast from. Choose one in the broadcaster's list.");
        vltMessageBox(text, _("Error"), wxOK | wxICON_ERROR, this);
        return;
    }
    link->PostMeta(MakeMeta(), 0);
    if (!link->StartStarter(output->mixerStream, MakeJob(output->mixerStream))) {
        ShowStartState();
        vltMessageBox("Fehler beim starten des StreamStarterThreads!", "Message", wxOK, this);
        return;
    }
    // The ticks find the encoder the starter hands over.
    starting = true;
    if (!timer.IsRunning()) timer.Start(kTickMs);
}

void VeltamoModuleCaster::StopStreaming()
{
    const HENCODE stopped = link ? link->TakeEncoder() : 0;
    starting = false;  // the next tick shows the idle text and rests
    if (stopped) {
        BASS_Encode_SetNotify(stopped, nullptr, nullptr);
        BASS_Encode_Stop(stopped);
    }
    ShowStartState();
}

void VeltamoModuleCaster::StartReconnect(uint32_t deadEncoder)
{
    // The same source the start took, checked against the application's
    // outputs as every use is.
    if (EndIfSourceGone()) return;
    vltAudioOutput* output = ValidSourceOutput();
    if (!output || !output->mixerStream) {
        // no source to reconnect from now (it opens again); the next tick
        // asks again
        link->DropReconnect();
        return;
    }
    const uint32_t stream = output->mixerStream;
    link->PostMeta(MakeMeta(), 0);
    if (!link->StartReconnect(stream, deadEncoder, MakeJob(stream)))
        vltMessageBox("Fehler beim starten des ReconnectThreads!", "Message", wxOK, this);
}

void VeltamoModuleCaster::SetMetaData(const TrackMetaData& data)
{
    metaData = data;
    if (!link) return;
    InstallHooks();
    // kept as the latest also while idle or starting: a start sends it
    if (!link->PostMeta(MakeMeta(), link->Encoder())) ::Log("Fehler beim starten des MetaUpdaterThreads!", 0);
}

void VeltamoModuleCaster::OnTimer(wxTimerEvent&)
{
    if (!link) return;
    if (!link->Encoder()) {
        SetInfoText(endedText.empty() ? _("Streamer service not running") + "." : endedText);
        if (!starting) timer.Stop();
        return;
    }
    starting = false;
    InstallHooks();
    ShowStopState();
    if (link->StartWatcher(ServerType(settings.type)) == vlt::CastLink::WatchStart::Failed)
        ::Log("Fehler beim starten des WatcherThreads!", 0);
}

void VeltamoModuleCaster::OnStreamError(wxThreadEvent& event)
{
    const vlt::CastReport report = event.GetPayload<vlt::CastReport>();
    starting = false;
    ShowStartState();
    wxString text = report.encoderMade
                        ? ConnectionErrorText(report.code, false) + ". " + wxString::Format("%d", report.code)
                        : wxString::Format(_("Could not create encoder (Error: %s)."), EncoderRefusalText(report.code));
    // the server was reached and refused: its reason, not a network fault
    if (!report.serverReply.empty())
        text += "\n" + wxString::Format(_("The server answered: %s"), Text(report.serverReply));
    vltMessageBox(text, _("Error"), wxOK | wxICON_ERROR, this);
}

void VeltamoModuleCaster::OnReconnectRequest(wxThreadEvent& event)
{
    const vlt::CastReport report = event.GetPayload<vlt::CastReport>();
    if (link && link->AcceptReconnect(report.encoder)) StartReconnect(report.encoder);
}

void VeltamoModuleCaster::OnStatusText(wxThreadEvent& event)
{
    const vlt::CastReport report = event.GetPayload<vlt::CastReport>();
    // a watcher of an encoder that was stopped or replaced meanwhile tells
    // nothing about the broadcast now
    if (!link || report.encoder != link->Encoder()) return;
    SetInfoText(StatusText(report, settings.port));
}

void VeltamoModuleCaster::ShowStartState()
{
    if (!startStopButton) return;
    if (startStopButton->GetLabel() != _("Start")) startStopButton->SetLabel(_("Start"));
    if (!startStopButton->IsEnabled()) startStopButton->Enable();
    if (!sourceChoice->IsEnabled()) sourceChoice->Enable();
}

void VeltamoModuleCaster::ShowStopState()
{
    if (!startStopButton) return;
    if (startStopButton->GetLabel() != _("Stop")) startStopButton->SetLabel(_("Stop"));
    if (!startStopButton->IsEnabled()) startStopButton->Enable();
    if (sourceChoice->IsEnabled()) sourceChoice->Disable();
}

void VeltamoModuleCaster::DisableControls()
{
    if (!startStopButton) return;
    if (startStopButton->IsEnabled()) startStopButton->Disable();
    if (sourceChoice->IsEnabled()) sourceChoice->Disable();
}

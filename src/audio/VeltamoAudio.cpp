// Start-up of the audio library, the format list with the format plug-ins
// beside the executable, and the lookup of configured devices.
#include "audio/VeltamoAudio.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/tokenzr.h>

#include "app/VeltamoApp.h"
#include "vltaudio.h"

// The event types declared in the header get their single definition here.
wxDEFINE_EVENT(vltEVT_CHANNEL_VOLUME, wxCommandEvent);
wxDEFINE_EVENT(vltEVT_CHANNEL_CREATED, wxCommandEvent);
wxDEFINE_EVENT(vltEVT_CHANNEL_DESTROYED, wxCommandEvent);
wxDEFINE_EVENT(vltEVT_CHANNEL_RENAMED, wxCommandEvent);

// Empty until InitAudioSystem fills it; before that, IsSupportedAudioFile rejects every path and
// the text and wildcard list no formats.
std::vector<SupportedFormat> supportedFormats;

namespace {

// A missing folder does nothing. Each plug-in that loads adds one entry per format it reports,
// marked as a plug-in; a file that does not load adds nothing and reports no error.
void LoadFormatPlugins(const wxString& folder)
{
    if (folder.empty() || !wxDirExists(folder)) return;
    wxDir dir(folder);
    if (dir.IsOpened()) {
        wxString name;
        // files only, hidden ones (".x.so") excluded
        bool more = dir.GetFirst(&name, "*.so", wxDIR_FILES);
        while (more) {
            const wxString path = folder + "/" + name;
            // wxFileExists follows a symbolic link to what it names
            if (wxFileExists(path)) {
                const wxCharBuffer file = wxFileName(path).GetFullPath().fn_str();
                const HPLUGIN plugin = BASS_PluginLoad(file.data() ? file.data() : "", 0);
                const BASS_PLUGININFO* info = plugin ? BASS_PluginGetInfo(plugin) : nullptr;
                // A null info, from a plug-in that did not load, skips the loop.
                for (DWORD i = 0; info && i < info->formatc; ++i) {
                    const BASS_PLUGINFORM& form = info->formats[i];
                    supportedFormats.push_back({wxString::FromUTF8(form.name ? form.name : ""),
                                                wxString::FromUTF8(form.exts ? form.exts : ""),
                                                _("plugin")});
                }
            }
            more = dir.GetNext(&name);
        }
    }
}

} // namespace

bool InitAudioSystem()
{
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
    BASS_SetConfig(BASS_CONFIG_PAUSE_NOPLAY, 0);
    BASS_SetConfig(BASS_CONFIG_DEV_DEFAULT, 1);
    // Every decoding stream, mixer and split lives on the no-sound device;
    // only a hardware output's last stream moves to a sound device. The
    // frequency is what the start-up has always passed; decoding streams
    // keep their own rates.
    BASS_Init(0, 41000, 0, nullptr, nullptr);
    BASS_FX_GetVersion();

    // Cleared first so that another call rebuilds the list instead of repeating entries.
    supportedFormats.clear();
    supportedFormats.push_back({"Wave Audio (PCM, Float)", "*.wav", wxString()});
    supportedFormats.push_back({"Audio Interchange File Format", "*.aiff;*.aif", wxString()});
    supportedFormats.push_back({"Ogg Vorbis", "*.ogg", wxString()});
    supportedFormats.push_back({"MPEG-1/2 Audio Layer III", "*.mp3", wxString()});
    // Without an application object there is no executable folder, so only the four built-in
    // formats are listed.
    if (wxTheApp) LoadFormatPlugins(wxGetApp().exeDir);
    return true;
}

bool IsSupportedAudioFile(const wxString& path)
{
    // Extensions compare in upper case: "Song.Mp3" gives "MP3", which matches the pattern "*.mp3".
    // A file without an extension never matches.
    const wxString extension = wxFileName(path).GetExt().Upper();
    if (extension.empty()) return false;
    for (const SupportedFormat& format : supportedFormats) {
        // Empty tokens are kept, so an escaped ";" can be joined back to the token that follows
        // it.
        wxStringTokenizer patterns(format.patterns, ";", wxTOKEN_RET_EMPTY_ALL);
        while (patterns.HasMoreTokens()) {
            wxString pattern = patterns.GetNextToken();
            // a backslash escapes a ";" that belongs to the pattern
            while (pattern.EndsWith("\\") && patterns.HasMoreTokens())
                pattern = pattern.Left(pattern.length() - 1) + ";" + patterns.GetNextToken();
            const int dot = pattern.Find('.', true);
            // The text after the last dot is compared; a pattern without a dot is compared whole.
            const wxString tail = dot == wxNOT_FOUND ? pattern : pattern.Mid(size_t(dot) + 1);
            if (tail.Upper() == extension) return true;
        }
    }
    return false;
}

wxString GetSupportedFormatsText()
{
    wxString text = _("Supported audio file formats") + ":\n";
    for (const SupportedFormat& format : supportedFormats) {
        text += format.description + " (" + format.patterns;
        // A line reads, for example, "Ogg Vorbis (*.ogg)"; an entry from a plug-in gets "; by" and
        // its source before the closing bracket.
        if (!format.source.empty()) text += "; " + _("by") + " " + format.source;
        text += ")\n";
    }
    return text;
}

wxString GetAudioFileWildcard()
{
    wxString wildcard = _("Audio files|");
    // Every pattern list is followed by ";", so the result ends with one, e.g. "Audio
    // files|*.wav;*.aiff;*.aif;…;".
    for (const SupportedFormat& format : supportedFormats) wildcard += format.patterns + ";";
    return wildcard;
}

wxString ReadDeviceId(const wxString& deviceId, const wxString& driver)
{
    return driver == "dummy" ? wxString() : deviceId;
}

int FindAudioDevice(const wxString& deviceId, const wxString& driver, bool isInput)
{
    // The dummy driver maps to device 0, the no-sound device that InitAudioSystem opens; any
    // driver other than "system" finds none.
    if (driver == "dummy") return 0;
    if (driver != "system") return -1;
    BASS_DEVICEINFO info;
    if (!isInput) {
        // Output devices: "systemdefault" is number 1, and other devices are matched by driver
        // name from number 2 on. Input devices are searched from 0. The result is -1 when no name
        // matches.
        if (deviceId == "systemdefault") return 1;
        for (DWORD n = 2; BASS_GetDeviceInfo(n, &info); ++n)
            if (info.driver && wxString::FromUTF8(info.driver) == deviceId) return int(n);
        return -1;
    }
    for (DWORD n = 0; BASS_RecordGetDeviceInfo(n, &info); ++n)
        if (info.driver && wxString::FromUTF8(info.driver) == deviceId) return int(n);
    return -1;
}

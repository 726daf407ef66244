// Start-up of the audio engine, the list of playable formats, the lookup of
// a configured device, the audio error texts and the time format, and the
// channel events the engine queues to the application object.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

#include <vector>

// One playable format: its name, its wildcard patterns separated by ";" and
// where it comes from (empty for the built-in ones, "plugin" translated for
// those of a format plug-in).
struct SupportedFormat
{
    wxString description;
    wxString patterns;
    wxString source;
};

// The four built-in formats first, then those of each loaded plug-in.
// Filled by InitAudioSystem; read-only afterwards.
extern std::vector<SupportedFormat> supportedFormats;

// Sets up the audio library, the supported formats and the format plug-ins
// found in VeltamoWXApp::exeDir. Always true. A second call builds the list
// anew instead of doubling it.
bool InitAudioSystem();

bool IsSupportedAudioFile(const wxString& path);
// One line per format, after a heading line (the about box).
wxString GetSupportedFormatsText();
// A single file-dialog filter holding every playable pattern.
wxString GetAudioFileWildcard();
// The audio library's device number of a configured device, or -1.
int FindAudioDevice(const wxString& deviceId, const wxString& driver, bool isInput);
// The device id as FindAudioDevice reads it: none under the dummy driver,
// which opens the dummy device whatever id a record gives it.
wxString ReadDeviceId(const wxString& deviceId, const wxString& driver);

// The translated text of an error code of the audio library or an effect
// plug-in; "code N" for an unknown one.
wxString AudioErrorText(int code);
// AudioErrorText of the audio library's last error on this thread; call it
// right after the failing call, on its thread.
wxString GetLastAudioErrorText();
// mm:ss, or mm:ss:mmm with milliseconds. Negative values are shown with a
// leading minus sign in front of the positive form.
wxString FormatTime(bool withMillis, double seconds);
// The same text into a plain buffer, NUL-terminated and cut to fit, for the
// callers that run many times a second and must not allocate. Returns its
// length.
size_t FormatTimeTo(char* text, size_t size, bool withMillis, double seconds);

wxDECLARE_EVENT(vltEVT_CHANNEL_VOLUME, wxCommandEvent);
wxDECLARE_EVENT(vltEVT_CHANNEL_CREATED, wxCommandEvent);
wxDECLARE_EVENT(vltEVT_CHANNEL_DESTROYED, wxCommandEvent);
// A channel's name changed; its object is the channel.
wxDECLARE_EVENT(vltEVT_CHANNEL_RENAMED, wxCommandEvent);

// Texts the operator reads about audio: error codes of the audio library
// and of effect plug-ins, and the one time format of the program.
#include "audio/VeltamoAudio.h"

#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vltaudio.h"

wxString AudioErrorText(int code)
{
    switch (code) {
    case 2: return _("Could not open file");
    case 3: return _("Can't find a free/valid driver");
    case 6: return _("Sample format not supported");
    case 8: return _("Device not initialized");
    case 12: return _("No CD in drive");
    case 13: return _("Invalid track number");
    case 17: return _("Selected track is not an audio track");
    case 20: return _("Stream url not valid");
    case 32: return _("No network connected");
    case 40: return _("Connection timed out");
    case 41: return _("File format not supported");
    case 44: return _("Codec not supported");
    case 46: return _("Device busy");
    case 3000: return _("Plugin has no inputs and is probably a VST instrument and no effect");
    case 3001: return _("Plugin has no outputs");
    case 3002: return _("Plugin does not support realtime processing");
    case 8451: return _("Plugin is instrument");
    case 8452: return _("Plugin has no editor");
    default: return wxString::Format("code %d", code);
    }
}

wxString GetLastAudioErrorText()
{
    return AudioErrorText(BASS_ErrorGetCode());
}

size_t FormatTimeTo(char* text, size_t size, bool withMillis, double seconds)
{
    if (size == 0) return 0;
    if (!std::isfinite(seconds)) seconds = 0;
    if (seconds < 0) {
        if (size < 2) {
            text[0] = 0;
            return 0;
        }
        text[0] = '-';
        return 1 + FormatTimeTo(text + 1, size - 1, withMillis, -seconds);
    }
    const double whole = std::trunc(seconds);
    const long long total = static_cast<long long>(whole);
    const long long minutes = total / 60;
    const long long secs = total % 60;
    // Formatted in a plain buffer: players' times are shown and sent many
    // times a second, and the toolkit's formatter costs far more.
    int length = std::snprintf(text, size, "%02lld:%02lld", minutes, secs);
    if (length < 0) {
        text[0] = 0;
        return 0;
    }
    if (size_t(length) >= size) return size - 1;
    if (withMillis) {
        // a fraction from 0.9995 on is cut to 999 rather than carried, so the
        // field keeps three digits and the seconds stay those of the value
        long ms = std::lround((seconds - whole) * 1000.0);
        if (ms > 999) ms = 999;
        const int more = std::snprintf(text + length, size - size_t(length), ":%03ld", ms);
        if (more > 0) length = int(std::min(size - 1, size_t(length) + size_t(more)));
    }
    return size_t(length);
}

wxString FormatTime(bool withMillis, double seconds)
{
    char text[64];
    FormatTimeTo(text, sizeof text, withMillis, seconds);
    return wxString::FromAscii(text);
}

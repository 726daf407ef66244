// Texts the operator reads about audio: error codes of the audio library
// and of effect plug-ins, and the one time format of the program.
#include "audio/VeltamoAudio.h"

#include <wx/intl.h>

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

wxString FormatTime(bool withMillis, double seconds)
{
    if (!std::isfinite(seconds)) seconds = 0;
    if (seconds < 0) return "-" + FormatTime(withMillis, -seconds);
    const double whole = std::trunc(seconds);
    const long long total = static_cast<long long>(whole);
    const long long minutes = total / 60;
    const long long secs = total % 60;
    // Formatted in a plain buffer: players' times are shown and sent many
    // times a second, and the toolkit's formatter costs far more.
    char text[64];
    int length = std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, secs);
    if (withMillis && length > 0 && size_t(length) < sizeof text) {
        // a fraction from 0.9995 on is cut to 999 rather than carried, so the
        // field keeps three digits and the seconds stay those of the value
        long ms = std::lround((seconds - whole) * 1000.0);
        if (ms > 999) ms = 999;
        std::snprintf(text + length, sizeof text - size_t(length), ":%03ld", ms);
    }
    return wxString::FromAscii(text);
}

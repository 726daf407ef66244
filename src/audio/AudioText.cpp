// Texts the operator reads about audio: error codes of the audio library
// and of effect plug-ins, and the one time format of the program.
#include "audio/VeltamoAudio.h"

#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

namespace {

// Writes n in decimal with at least `digits` digits and returns the end.
char* PutNumber(char* out, unsigned long long n, int digits)
{
    char reversed[24];
    int length = 0;
    do {
        reversed[length++] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (length < digits) reversed[length++] = '0';
    while (length > 0) *out++ = reversed[--length];
    return out;
}

}  // namespace

size_t FormatTimeTo(char* text, size_t size, bool withMillis, double seconds)
{
    if (size == 0) return 0;
    if (!std::isfinite(seconds)) seconds = 0;
    // Players' times are shown and sent many times a second: the digits are
    // put down by hand, a formatted print costs several times more.
    char full[64];
    char* end = full;
    if (seconds < 0) {
        *end++ = '-';
        seconds = -seconds;
    }
    // Beyond this the count of minutes has no integer to go in.
    const double whole = std::min(std::trunc(seconds), 9.0e18);
    const unsigned long long total = static_cast<unsigned long long>(whole);
    end = PutNumber(end, total / 60, 2);
    *end++ = ':';
    end = PutNumber(end, total % 60, 2);
    if (withMillis) {
        // a fraction from 0.9995 on is cut to 999 rather than carried, so the
        // field keeps three digits and the seconds stay those of the value
        const long ms = std::min(std::lround((seconds - whole) * 1000.0), 999L);
        *end++ = ':';
        end = PutNumber(end, static_cast<unsigned long long>(ms), 3);
    }
    // The text is cut to fit and always ends in a NUL.
    const size_t length = std::min(size_t(end - full), size - 1);
    std::memcpy(text, full, length);
    text[length] = 0;
    return length;
}

wxString FormatTime(bool withMillis, double seconds)
{
    char text[64];
    FormatTimeTo(text, sizeof text, withMillis, seconds);
    return wxString::FromAscii(text);
}

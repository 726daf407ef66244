// The FLAC plug-in the build made (VLT_FLAC_PLUGIN), for the tests that read
// FLAC files: loaded once for the process, as the program loads it.
#pragma once

#include "vltaudio.h"

#include <cstdlib>

namespace fixtures {

// Whether it is loaded (by this or another part of the process).
inline bool loadFlacPlugin() {
    static const bool loaded = [] {
        const char *p = std::getenv("VLT_FLAC_PLUGIN");
        return p && (BASS_PluginLoad(p, 0) != 0 || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
    }();
    return loaded;
}

}  // namespace fixtures

// What the channel tests share: removing every channel the application
// lists, and reading back the configuration file as it was written.
#pragma once

#include <wx/config.h>

#include <wx/filefn.h>
#include <wx/filename.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "app/VeltamoApp.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"

// Deletes the routed virtual outputs and then the hardware outputs, so no
// test leaves a channel (or its device) to the next.
inline void DeleteAllChannels()
{
    VeltamoWXApp& app = wxGetApp();
    for (outputVirtual* v : app.virtualOutputs) delete v;
    app.virtualOutputs.clear();
    for (vltAudioOutput* o : app.outputs) delete o;
    app.outputs.clear();
}

// The configuration file at path after a flush, "group/key" -> value.
inline std::map<std::string, std::string> WrittenConfig(const std::string& path)
{
    wxConfigBase::Get()->Flush();
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string group;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line[0] == '[') {
            group = line.substr(1, line.size() - 2) + "/";
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos) keys[group + line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// Builds the German locale under folder (this machine need not have it) and
// points the C library at it. False when it can neither be built nor found.
inline bool MakeGermanLocaleAvailable(const std::string& folder)
{
    const std::string locales = folder + "/locales";
    wxFileName::Mkdir(locales, 0777, wxPATH_MKDIR_FULL);
    const std::string make = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' 2>/dev/null";
    if (std::system(make.c_str()) != 0 && !wxDirExists(locales + "/de_DE.UTF-8")) return false;
    setenv("LOCPATH", locales.c_str(), 1);
    return true;
}

// What the channel tests share: removing every channel the application
// lists, and reading back the configuration file as it was written.
#pragma once

#include <wx/config.h>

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

// The channel's effect chain: attaching and removing plug-ins, and the chain
// stored in the channel's configuration group and rebuilt from it.
#include <wx/aui/framemanager.h>
#include <wx/config.h>
#include <wx/panel.h>
#include <wx/thread.h>

#include <cassert>

#include "app/VeltamoApp.h"
#include "app/VeltamoConfigText.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoLog.h"
#include "audio/mixerChannel.h"
#include "mixer/audioPlugin.h"

namespace {

// The main frame's docking manager, none in a program without its frame.
wxAuiManager* Docks()
{
    // Gives null while the application or its main frame is missing, and both SavePlugins and
    // LoadPlugins then skip the editor's dock layout.
    if (!wxTheApp || !wxGetApp().mainFrame) return nullptr;
    return &wxGetApp().mainFrame->dockManager;
}

// The configuration treats a path without a leading "/" as relative to its current path, which
// these functions move, so every group is made absolute: "out1" becomes "/out1".
wxString Absolute(const wxString& path)
{
    return path.StartsWith("/") ? path : "/" + path;
}

} // namespace

// The plug-in is owned from the first line, so a null pointer or one whose SetChannel fails is
// deleted on return. Appending puts it last, so its index is its place in the chain.
bool mixerChannel::AddPlugin(audioPlugin* plugin)
{
    assert(wxThread::IsMain());
    std::unique_ptr<audioPlugin> owned(plugin);
    if (!owned || !owned->SetChannel(this)) return false;
    plugins.push_back(std::move(owned));
    return true;
}

void mixerChannel::RemovePlugin(unsigned int index)
{
    assert(wxThread::IsMain());
    if (index >= plugins.size()) return;
    // The plug-in leaves the vector before it is deleted, so while its destructor takes its effect
    // off the stream the chain no longer lists it.
    std::unique_ptr<audioPlugin> removed = std::move(plugins[index]);
    plugins.erase(plugins.begin() + index);
    removed.reset();
    // the effects behind it move up, so one set again later finds its place
    for (const std::unique_ptr<audioPlugin>& plugin : plugins) plugin->ChainChanged();
}

// The priority is the negated position, so earlier plug-ins run first. With three plug-ins, the
// first gets 0 and the third gets -2. A plug-in not in the chain gets -3, behind the last one.
int mixerChannel::EffectPriority(const audioPlugin* plugin) const
{
    size_t position = 0;
    while (position < plugins.size() && plugins[position].get() != plugin) ++position;
    return -int(position);
}

// The old group is deleted first, so subgroups of plug-ins removed since the last save do not
// linger. groupPrefix must end in "/", because keys are built as prefix + "plugins/0/type".
bool mixerChannel::SavePlugins(const wxString& groupPrefix)
{
    assert(wxThread::IsMain());
    ::Log("Saving plugins for " + groupPrefix, 0);
    wxConfigBase* config = wxConfigBase::Get();
    const wxString prefix = Absolute(groupPrefix);
    config->SetPath(prefix);
    config->DeleteGroup("plugins");
    // The keys written below are absolute paths, so the current path no longer matters.
    config->SetPath("/");

    for (size_t i = 0; i < plugins.size(); ++i) {
        audioPlugin& plugin = *plugins[i];
        const wxString base = prefix + wxString::Format("plugins/%zu/", i);
        plugin.BeforeSave();
        // Only kind 2 is stored as "BASS". LoadPlugins maps "BASS" back to 2 and every other type
        // to 0.
        const wxString type = plugin.GetType() == 2 ? "BASS" : "unknown";
        config->Write(base + "type", type);
        config->Write(base + "file", plugin.GetPath());
        ::Log(base + " : " + type + " : " + plugin.GetPath(), 0);
        for (const audioPluginParam& p : plugin.GetParams()) config->Write(base + p.key, CNumber(p.value));

        // The dock layout is stored only when the plug-in has an editor panel, the frame exists
        // and the pane gives a non-empty layout.
        wxPanel* editor = plugin.GetPanel(false);
        wxAuiManager* docks = Docks();
        if (editor && docks) {
            wxAuiPaneInfo& pane = docks->GetPane(editor);
            const wxString window = pane.IsOk() ? docks->SavePaneInfo(pane) : wxString();
            if (!window.empty()) config->Write(base + "window", window);
        }
    }
    return true;
}

// All subgroup names are gathered before any is read, because the loop moves the configuration
// path and the group enumeration depends on it.
bool mixerChannel::LoadPlugins(const wxString& groupPath)
{
    assert(wxThread::IsMain());
    wxConfigBase* config = wxConfigBase::Get();
    const wxString group = Absolute(groupPath) + "/plugins";
    config->SetPath(group);
    wxArrayString positions;
    wxString name;
    long index = 0;
    for (bool more = config->GetFirstGroup(name, index); more; more = config->GetNextGroup(name, index))
        positions.push_back(name);
    NumericOrder(positions);

    for (const wxString& g : positions) {
        config->SetPath(group);
        // A subgroup without a type reads as "DUMMY". Every type except "BASS" creates kind 0 with
        // an empty path.
        const wxString type = config->Read(g + "/type", "DUMMY");
        const bool builtIn = type == "BASS";
        const wxString path = builtIn ? config->Read(g + "/file", "") : wxString();
        const wxString window = config->Read(g + "/window", "");
        audioPlugin* plugin = CreateAudioPlugin(builtIn ? 2 : 0, path);
        // A plug-in that cannot be created or attached is skipped and the rest still load, so the
        // positions after it close up.
        if (!plugin || !AddPlugin(plugin)) continue;

        // Values in the order the file lists them: a preset copies its
        // values, and those listed after it overwrite them again.
        config->SetPath(group + "/" + g);
        wxArrayString keys;
        for (bool more = config->GetFirstEntry(name, index); more; more = config->GetNextEntry(name, index))
            keys.push_back(name);
        for (const wxString& key : keys) {
            // These two keys describe the plug-in, not its parameters. Each remaining key reaches
            // SetParam only if it reads as a C-locale number.
            if (key == "file" || key == "type") continue;
            double value = 0;
            if (ReadCNumber(config->Read(key, ""), &value)) plugin->SetParam(key, value);
        }

        // The layout is applied after the parameters, with the editor panel requested through
        // GetPanel(true).
        wxAuiManager* docks = Docks();
        if (!window.empty() && docks)
            if (wxPanel* editor = plugin->GetPanel(true)) {
                wxAuiPaneInfo& pane = docks->GetPane(editor);
                if (pane.IsOk()) docks->LoadPaneInfo(window, pane);
            }
    }
    config->SetPath(group);
    return true;
}

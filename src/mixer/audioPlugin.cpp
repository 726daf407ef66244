// The plug-in base: parameters by key and the editor pane's removal (the
// editor itself is built in audioPluginEditor.cpp).
#include "mixer/audioPlugin.h"

#include <wx/aui/framemanager.h>
#include <wx/panel.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"

// A derived plug-in sets its own name; a built-in effect made from an unknown id keeps this one.
audioPlugin::audioPlugin() : name("undefined plugin") {}

audioPlugin::~audioPlugin()
{
    // editor is weak, so it is null both when no editor was ever built and when its window is
    // already gone.
    if (!editor) return;
    // Without an application or main frame there is no docking manager to leave, and the window is
    // only destroyed.
    if (wxTheApp && wxGetApp().mainFrame) {
        wxAuiManager& docks = wxGetApp().mainFrame->dockManager;
        if (docks.GetPane(editor).IsOk()) {
            docks.DetachPane(editor);
            docks.Update();
        }
    }
    editor->Destroy();
}

void audioPlugin::SetParam(const wxString& key, double value)
{
    // There is no break: every parameter with the key takes the value, and each gets its own
    // OnParamChanged call, in index order.
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i].key != key) continue;
        params[i].value = float(value);
        OnParamChanged(int(i));
    }
}

double audioPlugin::GetParam(const wxString& key) const
{
    for (const audioPluginParam& p : params)
        if (p.key == key) return p.value;
    return kNoPluginParam;
}

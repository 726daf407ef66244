// The effect strip of a mixer strip: one button per plug-in of a channel's
// chain (click opens its editor pane, right click offers its deletion) and
// the "Add plugin" button below them.
//
// GUI thread only.
#pragma once

#include <wx/panel.h>

#include <cstddef>

class audioPlugin;
class mixerChannel;
class wxBoxSizer;

class audioPluginsPanel : public wxPanel
{
public:
    // Builds the strip for the channel's chain as it is now; the channel is
    // not owned and must outlive the strip's handlers (the mixer strip that
    // holds both destroys the strip first or hides it).
    audioPluginsPanel(wxWindow* parent, mixerChannel* channel);

    // Adds the button of one plug-in above "Add plugin".
    void AddPluginButton(audioPlugin* plugin);
    // Builds the buttons anew from the channel's chain, for a chain that
    // changed elsewhere.
    void ShowChain();

    mixerChannel* GetChannel() const { return channel; }
    int GetAddButtonId() const { return addButtonId; }

    // Event handlers; public so that tests can run them the way the toolkit
    // does.
    void OnButton(wxCommandEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnMenu(wxCommandEvent& event);

private:
    // The chooser of "Add plugin" and what follows a choice.
    void AddPlugin();
    // The channel's plug-in whose button has this id (and its position).
    audioPlugin* PluginOfButton(int id, size_t* position = nullptr) const;
    // Takes a button out of the strip now and destroys it after the running
    // handler.
    void DropButton(wxWindow* button);
    void FitIntoParent();

    mixerChannel* channel;
    wxBoxSizer* sizer = nullptr;
    int addButtonId;
};

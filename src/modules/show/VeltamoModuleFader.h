// The fader module: one slider bound to the volume of one channel of the
// sound path, chosen from the application's virtual and hardware outputs.
// The slider follows volume changes made elsewhere; the list follows the
// channels as they come and go.
//
// A channel may be deleted before the notice of it arrives, so the bound
// channel is only an identity: before every use it is looked up in the
// application's lists, and one that is no longer listed counts as none.
// GUI thread only.
#pragma once

#include "app/VeltamoModule.h"

class mixerChannel;
class vltFader;
class wxChoice;

class VeltamoModuleFader : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleFader);

public:
    // Only for the class-information factory: no window, not registered.
    VeltamoModuleFader();
    VeltamoModuleFader(wxWindow* parent, int id);
    ~VeltamoModuleFader() override;

    // Takes no commands.
    void OnRemoteCommand(RemoteCommand command) override;
    // Fills the list and binds the stored channel (by its identity, else by
    // its stored position in the list, else the first). Always true.
    bool LoadModuleData() override;
    bool SaveModuleData(bool removeOnly) override;

    // Brings the slider to the bound channel's volume without writing it
    // back; nothing without a (live) bound channel.
    void UpdateFader();
    // Refills the choice from the application's channels and binds its
    // selection: the bound channel where it is still listed; one that went
    // is awaited like a stored channel not there (bound again should it come
    // back), so the fader never moves a channel it was not set to.
    void UpdateChannelList();
    // The bound channel while the application still lists it; null else.
    mixerChannel* GetLiveChannel() const;

    void OnChannelChoice(wxCommandEvent& event);
    void OnSlider(wxCommandEvent& event);

    vltFader* slider = nullptr;
    wxChoice* channelChoice = nullptr;
    // The bound channel, not owned; compare it, use GetLiveChannel.
    mixerChannel* channel = nullptr;

    // What names a channel across a close and reopen of the show: a module's
    // output by the module, an input or the pre-listen by its place, the
    // others by their names. Empty for a channel not listed.
    static wxString ChannelIdentity(const mixerChannel* channel);

private:
    // Binds the item data of the choice's selection (none without one).
    void BindSelection();

    // The stored channel while it is not there (its module comes later in
    // the show, its card is missing): bound as soon as it appears; until
    // then the fader drives nothing and its list says so.
    wxString wantedId;
    wxString wantedName;
    // What the bound channel was when it was bound: a channel that has gone
    // can no longer be asked.
    wxString boundId;
    wxString boundName;
};

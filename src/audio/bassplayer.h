// The playback object for files and CD tracks. For now it carries what the
// application's player registry and stop-all work with: the owner window,
// whether stop-all may stop it, and its transport. Decoding, fades and the
// notifications to the owner arrive with the file player itself.
#pragma once

#include <wx/event.h>

class wxWindow;

class bassplayer : public wxEvtHandler
{
public:
    explicit bassplayer(wxWindow* owner);
    // Leaves the application's list of playing players.
    ~bassplayer() override;

    bassplayer(const bassplayer&) = delete;
    bassplayer& operator=(const bassplayer&) = delete;

    bool IsPlaying() const { return playing; }
    // Each lists or unlists the player with the application at once (no fade
    // is run yet).
    bool Play(int fadeMs);
    bool Pause(int fadeMs);
    bool Stop(int fadeMs);

    wxWindow* owner;
    bool canBeStopped = true;

private:
    bool playing = false;
};

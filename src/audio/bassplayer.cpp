#include "audio/bassplayer.h"

#include "app/VeltamoApp.h"

bassplayer::bassplayer(wxWindow* owner_) : owner(owner_) {}

bassplayer::~bassplayer()
{
    if (wxTheApp) wxGetApp().RemovePlayingPlayer(this);
}

bool bassplayer::Play(int)
{
    playing = true;
    wxGetApp().AddPlayingPlayer(this);
    return true;
}

bool bassplayer::Pause(int)
{
    playing = false;
    wxGetApp().RemovePlayingPlayer(this);
    return true;
}

bool bassplayer::Stop(int)
{
    playing = false;
    wxGetApp().RemovePlayingPlayer(this);
    return true;
}

#include "audio/VeltamoAudio.h"

wxDEFINE_EVENT(vltEVT_CHANNEL_VOLUME, wxCommandEvent);
wxDEFINE_EVENT(vltEVT_CHANNEL_CREATED, wxCommandEvent);
wxDEFINE_EVENT(vltEVT_CHANNEL_DESTROYED, wxCommandEvent);

bool InitAudioSystem()
{
    return true;
}

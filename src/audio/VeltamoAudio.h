// Start-up of the audio engine and the channel events it queues to the
// application object.
#pragma once

#include <wx/event.h>

// Sets up the audio library, the supported formats and the format plug-ins
// found beside the executable. Always true.
bool InitAudioSystem();

wxDECLARE_EVENT(vltEVT_CHANNEL_VOLUME, wxCommandEvent);
wxDECLARE_EVENT(vltEVT_CHANNEL_CREATED, wxCommandEvent);
wxDECLARE_EVENT(vltEVT_CHANNEL_DESTROYED, wxCommandEvent);

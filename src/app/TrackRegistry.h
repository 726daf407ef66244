// The application's side of a track record's lifetime: every live track is
// listed in VeltamoWXApp::tracks, and a track that goes is forgotten by
// everything that knows it by address. The engine's track record calls
// these; what else knows tracks is the application's business.
#pragma once

class vltAudioTrack;

// Both do nothing without an application object.
void RegisterTrack(vltAudioTrack* track);
void UnregisterTrack(vltAudioTrack* track);

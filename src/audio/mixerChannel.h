// Base of every audio channel of the sound path (hardware outputs, virtual
// outputs, inputs). Channels tell the application about themselves through
// the channel events of VeltamoAudio.h, whose object is the channel.
//
// For now only what the application and the modules compare and read; the
// streams, effects and recording arrive with the sound path itself.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

class mixerChannel : public wxEvtHandler
{
public:
    mixerChannel(const wxString& name, const wxString& deviceCaption);
    ~mixerChannel() override;

    mixerChannel(const mixerChannel&) = delete;
    mixerChannel& operator=(const mixerChannel&) = delete;

    int GetVolume() const { return volume; }
    wxString GetName() const { return name; }

    int volume = 100;
    bool muted = false;
    wxString channelMode = "stereo";
    wxString name;
    wxString deviceCaption;
};

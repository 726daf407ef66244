// A MIDI message bound to a command of a module or to a jingle button. The
// record lists itself in VeltamoWXApp::midiTriggers while it exists.
#pragma once

#include "remote/MidiMessage.h"

class VeltamoModule;
class vltButtonController;

class MidiTrigger
{
public:
    MidiTrigger(const MidiMessage& message, const wxString& name, VeltamoModule* module,
                vltButtonController* button);
    ~MidiTrigger();

    MidiTrigger(const MidiTrigger&) = delete;
    MidiTrigger& operator=(const MidiTrigger&) = delete;

    MidiMessage message;
    wxString name;
    VeltamoModule* module;
    vltButtonController* button;
};

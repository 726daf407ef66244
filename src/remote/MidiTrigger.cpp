/*
 * Each trigger enters the application's midiTriggers list when built and leaves it when destroyed,
 * so the list holds only live triggers.
 */
#include "remote/MidiTrigger.h"

#include "app/VeltamoApp.h"

MidiTrigger::MidiTrigger(const MidiMessage& message_, const wxString& name_,
                         VeltamoModule* module_, vltButtonController* button_)
    : message(message_), name(name_), module(module_), button(button_)
{
    wxGetApp().midiTriggers.push_back(this);
}

MidiTrigger::~MidiTrigger()
{
    wxGetApp().midiTriggers.remove(this);
}

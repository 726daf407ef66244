// Default remote services: nothing to press while no button class is built.
#include "remote/RemoteServices.h"

void (*RemoteServices::pressButton)(vltButtonController*, bool) = [](vltButtonController*, bool) {};
void (*RemoteServices::setLearnTrigger)(vltDialogMidiTriggerSelect*, const MidiMessage&) =
    [](vltDialogMidiTriggerSelect*, const MidiMessage&) {};

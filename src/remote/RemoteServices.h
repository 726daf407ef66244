// The two services of other parts that remote triggers call: pressing a
// jingle button and handing a note to the open MIDI-learn dialog. The button
// and dialog classes install their functions when they exist; until then the
// calls do nothing, and tests install stand-ins.
#pragma once

class MidiMessage;
class vltButtonController;
class vltDialogMidiTriggerSelect;

struct RemoteServices
{
    // vltButtonController::OnPress(shift)
    static void (*pressButton)(vltButtonController* button, bool shift);
    // vltDialogMidiTriggerSelect::SetTrigger(message)
    static void (*setLearnTrigger)(vltDialogMidiTriggerSelect* dialog, const MidiMessage& message);
};

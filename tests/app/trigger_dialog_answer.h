// A scripted answer for the hotkey and MIDI-trigger dialogs that modules open
// from their menus: sets the key (with the first modifier) or teaches the
// trigger, checks the learn target, and closes with the given result.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include <wx/dialog.h>

#include "app/VeltamoApp.h"
#include "controls/vltDialogHotkeySelect.h"
#include "controls/vltDialogMidiTriggerSelect.h"
#include "remote/MidiMessage.h"

namespace frametest {

// learnt: the trigger's text form ("" leaves the dialog without a trigger).
inline std::function<int(wxDialog&)> AnswerTriggerDialog(int keyCode, const char* learnt, int result)
{
    return [keyCode, learnt, result](wxDialog& dialog) {
        if (auto* hotkey = dynamic_cast<vltDialogHotkeySelect*>(&dialog)) {
            hotkey->keyCode = keyCode;
            hotkey->modifiers = 1;
        } else if (auto* learn = dynamic_cast<vltDialogMidiTriggerSelect*>(&dialog)) {
            EXPECT_EQ(wxGetApp().midiLearnTarget, learn);
            if (*learnt) {
                MidiMessage message;
                message.FromString(learnt);
                learn->SetTrigger(message);
            }
        }
        return result;
    };
}

} // namespace frametest

// The modal dialog in which the operator picks the device, logical input,
// channels, rate, type and caption of one hardware output or input. It only
// edits a record: the caller opens or reopens the channel with GetConfig.
#pragma once

#include <wx/dialog.h>

#include "audio/AudioChannelConfig.h"

class panelHardwareConfig;
class vltAudioInput;
class vltAudioOutput;

class vltAudioDialogConfigChannel : public wxDialog
{
public:
    // kind 0: output, 1: input. Shows the given channel's settings; with no
    // channel the panel keeps its defaults (a new channel). An output that
    // records gets the RecordingNote below the panel.
    vltAudioDialogConfigChannel(wxWindow* parent, int kind, vltAudioOutput* output, vltAudioInput* input);

    // The record as the controls stand; read it only after OK.
    AudioChannelConfig GetConfig() const;

    panelHardwareConfig* GetPanel() const { return panel; }

    // What the dialog says of an output that records: settings that open it
    // again interrupt the recording, which goes on in a new file.
    static wxString RecordingNote();

private:
    panelHardwareConfig* panel;
};

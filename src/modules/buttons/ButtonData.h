// What one jingle button is (file, label, own look, fades, points, trigger
// mode, hotkey, MIDI trigger, actions) and what a press does when it plays.
// Plain values: the button, the editor and the storage each keep a copy.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/string.h>

#include <cstdint>

#include "controls/ButtonLayout.h"

// Stored as an int; any other stored value behaves like Normal.
enum TriggerMode : int
{
    Normal = 0,   // a press on a playing button stops it with its fade-out
    Scratch = 1,  // a press on a playing button restarts it at its start point
    Punch = 2     // like Normal, and releasing the mouse stops it as well
};

// Menu text of a trigger mode; empty for a value outside the three modes, so
// a menu selects no item for it.
wxString TriggerModeMenuText(int mode);

// The record checks none of its values: whoever reads a field uses it as is.
// Field names are the column names of the showdeck's button table.
struct ButtonData
{
    // Every field at its default; the font is the system's default GUI font
    // as it is at the time of construction.
    ButtonData();

    wxString path;                 // empty: the button has no file
    bool shouldstopothers = false; // starting stops every stoppable player
    bool canbestopped = true;      // a stop-all without force spares it when false
    wxString description;          // label
    wxString comment;              // tooltip line under the label
    wxColour color{192, 192, 192}; // own layout: background
    wxColour colorlabel{0, 0, 0};  // own layout: label text
    int fadein = 0;                // ms
    int fadeout = 500;             // ms, for the button's own stop and pause
    bool loop = false;
    float gain = 1.0f;             // factor
    float tempo = 0.0f;            // percent change
    int64_t pointstart = 0;        // bytes of the decoded stream
    int64_t pointend = 0;          // bytes; 0 is the end of the file
    wxFont font;                   // own layout: label font
    bool customlayout = false;     // false: the group's layout is shown
    wxString hotkey;               // hotkey text; empty: none
    wxString midi_trigger;         // trigger text; empty: none
    wxString actions;              // action lines; empty: none
    int triggermode = Normal;
};

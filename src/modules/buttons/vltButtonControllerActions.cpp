// The jingle button's action lines: run with the button's window for boxes
// and OSC routing, and the application's MIDI port.
#include "modules/buttons/vltButtonController.h"

#include "app/VeltamoApp.h"
#include "modules/buttons/ButtonActions.h"

bool vltButtonController::ExecuteActions(int event, wxString& errors)
{
    return ExecuteActionLines(Sounding().actions, event, errors);
}

bool vltButtonController::ExecuteActionLines(const wxString& actions, int event, wxString& errors)
{
    // The sink watches the button: a box's modal loop may close the show and
    // delete it, and no line runs after that. The text is copied for the
    // same reason.
    ButtonActions::WindowSink sink(this, wxGetApp().midi);
    return ButtonActions::Execute(actions, event, sink, errors);
}

// Placeholder for the action lines until their runner is in.
#include "modules/buttons/vltButtonController.h"

bool vltButtonController::ExecuteActions(int, wxString&) { return true; }

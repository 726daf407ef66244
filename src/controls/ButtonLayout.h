// The look of a jingle button: label font, button colour and label colour.
// A plain value; copies share the toolkit's reference-counted font and
// colour data.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>

struct ButtonLayout
{
    wxFont font;
    wxColour color;
    wxColour labelcolor;
};

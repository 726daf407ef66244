// The volume slider: fixed style and tooltip.
#include "controls/vltFader.h"

#include <wx/intl.h>

vltFader::vltFader(wxWindow* parent, wxWindowID id, int value, int minValue, int maxValue, const wxPoint& pos,
                   const wxSize& size)
    : wxSlider(parent, id, value, minValue, maxValue, pos, size, wxSL_VERTICAL | wxSL_INVERSE | wxSL_VALUE_LABEL,
               wxDefaultValidator, "slider")
{
    // The tooltip is fixed, whatever the slider's range or use.
    SetToolTip(_("Change the volume of the channel"));
}

vltFader::~vltFader() = default;

void vltFader::SetValue(int value)
{
    // This passes straight to the slider, which sends no change event here, so a value set from
    // code is not reported as the operator's move.
    wxSlider::SetValue(value);
}

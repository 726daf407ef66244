// The vertical volume slider of the mixer strips, the fader module and the
// button editor: inverted so that the top is loud, with its value shown.
// GUI thread only; changes are reported by the slider's own events.
#pragma once

#include <wx/slider.h>

class vltFader : public wxSlider
{
public:
    vltFader(wxWindow* parent, wxWindowID id, int value, int minValue, int maxValue,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    ~vltFader() override;

    void SetValue(int value) override;
};

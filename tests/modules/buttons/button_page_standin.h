// A button group page as small as the jingle button needs: a grid of
// buttons, the group's layout, and the blink timer that ticks every loaded
// button every 500 ms with alternating phase.
#pragma once

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include "modules/buttons/vltButtonController.h"

class StandInPage : public wxPanel, public ButtonLayoutSource
{
public:
    explicit StandInPage(wxWindow* parent, int columns = 4)
        : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(200, 200), wxCLIP_CHILDREN, "panel")
    {
        const ButtonData defaults;
        layout = ButtonLayout{defaults.font, wxColour(10, 20, 30), wxColour(200, 210, 220)};
        grid = new wxGridSizer(columns);
        SetSizer(grid);
        blinkTimer.SetOwner(this);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Blink(); });
    }
    ~StandInPage() override { blinkTimer.Stop(); }

    ButtonLayout GetEffectiveButtonLayout() const override { return layout; }

    vltButtonController* Add(outputVirtual* output, const ButtonData& record)
    {
        auto* button = new vltButtonController(this, wxID_ANY, output);
        button->SetData(record);
        grid->Add(button, 1, wxEXPAND | wxALL, 5);
        button->Show();
        Layout();
        return button;
    }

    void StartBlinking() { blinkTimer.Start(500); }

    // One period of the blink timer.
    void Blink()
    {
        blinkPhase = 1 - blinkPhase;
        for (wxSizerItem* item : grid->GetChildren()) {
            auto* button = dynamic_cast<vltButtonController*>(item->GetWindow());
            if (button && button->IsLoaded()) button->Tick(blinkPhase);
        }
    }

    ButtonLayout layout;
    int blinkPhase = 0;

private:
    wxGridSizer* grid = nullptr;
    wxTimer blinkTimer;
};

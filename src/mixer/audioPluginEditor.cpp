// The editor pane a plug-in builds for itself: one control per shown
// parameter, the pane's caption, the control handlers and the sliders set
// again after a preset.
#include <wx/aui/framemanager.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "audio/mixerChannel.h"
#include "mixer/audioPlugin.h"

namespace {

// A slider position: value × factor to the nearest whole number. Values come
// from hand-editable files, so whatever is not a usable number lands on 0
// and the rest is kept within what a slider can hold.
int SliderPosition(double value)
{
    // NaN and infinities give 0. The limit is half the int range, so the rounded value always fits
    // an int. For example, 0.2 × 1000 gives 200, while 1e12 is held at about 1.07e9.
    if (!std::isfinite(value)) return 0;
    const double limit = std::numeric_limits<int>::max() / 2;
    return int(std::lround(std::fmax(-limit, std::fmin(limit, value))));
}

bool IsTopRowKey(const wxString& key)
{
    // These two parameters go in the editor's top row, and UpdateControls skips them.
    return key == "bypass" || key == "preset";
}

} // namespace

wxString audioPlugin::GetCaption(bool brief) const
{
    // Without a channel, the caption is the name alone even when brief is false.
    if (brief || !channel) return name;
    return channel->GetName() + ": " + name;
}

void audioPlugin::AddControl(audioPluginParam& param, wxWindow* parent, wxSizer* target)
{
    wxString text = param.label;
    // For example, the label reads "Delay (ms):", while a parameter without a unit reads "Ratio:".
    if (!param.unit.empty()) text += " (" + param.unit + ")";
    text += ":";
    target->Add(new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
                wxALL | wxALIGN_CENTER_VERTICAL, 2);

    switch (param.type) {
    case 0: {
        auto* box = new wxCheckBox(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "check");
        // Only exactly 1 shows as ticked; any other stored value shows as unticked.
        box->SetValue(param.value == 1.0f);
        // The id the toolkit gave the control is what ParamOfControl later matches against the
        // event's id to find this parameter.
        param.controlId = box->GetId();
        box->Bind(wxEVT_CHECKBOX, &audioPlugin::OnCheckBox, this);
        target->Add(box, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
        break;
    }
    case 2: {
        wxArrayString items;
        for (const wxString& c : param.choices) items.push_back(c);
        auto* choice = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, items, 0,
                                    wxDefaultValidator, "choice");
        // a stored index past the items (or no number at all) selects nothing
        const double index = std::isfinite(param.value) ? std::trunc(param.value) : -1;
        if (index >= 0 && index < double(items.size())) choice->SetSelection(int(index));
        param.controlId = choice->GetId();
        choice->Bind(wxEVT_CHOICE, &audioPlugin::OnChoice, this);
        target->Add(choice, 1, wxALL | wxALIGN_CENTER_VERTICAL, 2);
        break;
    }
    default: {
        // For example, vol gives low 0 × 100 = 0, high 2 × 100 = 200 and position 100. A max below
        // min leaves high equal to low, and the position is always held inside the range.
        const int low = SliderPosition(double(param.min) * param.factor);
        const int high = std::max(low, SliderPosition(double(param.max) * param.factor));
        const int position = std::clamp(SliderPosition(double(param.value) * param.factor), low, high);
        auto* slider = new wxSlider(parent, wxID_ANY, position, low, high, wxDefaultPosition, wxSize(150, -1),
                                    wxSL_HORIZONTAL | wxSL_VALUE_LABEL | wxSL_MIN_MAX_LABELS, wxDefaultValidator,
                                    "slider");
        param.controlId = slider->GetId();
        slider->Bind(wxEVT_SLIDER, &audioPlugin::OnSlider, this);
        // expanded, it fills its grid cell from top to bottom as well
        target->Add(slider, 0, wxALL | wxEXPAND, 2);
        break;
    }
    }
}

wxPanel* audioPlugin::GetPanel(bool create)
{
    // An existing editor is returned whatever create says; without one, and without create, the
    // answer is null.
    if (editor || !create) return editor;
    VeltamoWXframeMain* frame = wxTheApp ? wxGetApp().mainFrame : nullptr;
    // The panel needs the main frame's modulePanel as its parent; without it, nothing is built and
    // editor stays null.
    if (!frame || !frame->modulePanel) return nullptr;

    auto* panel =
        new wxPanel(frame->modulePanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                    "panel");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // A plug-in without parameters gets an empty panel.
    if (!params.empty()) {
        auto* top = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
        auto* topRow = new wxBoxSizer(wxHORIZONTAL);
        top->SetSizer(topRow);
        sizer->Add(top, 0, wxALL | wxEXPAND, 5);
        sizer->Add(new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                                    "staticLine"),
                   0, wxEXPAND);

        auto* scroll = new wxScrolledWindow(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                            wxHSCROLL | wxVSCROLL, "panel");
        scroll->SetScrollRate(10, 10);
        // Two columns, label and control, where only the control column grows with the pane's
        // width.
        auto* grid = new wxFlexGridSizer(2, 5, 2);
        grid->AddGrowableCol(1);
        scroll->SetSizer(grid);
        sizer->Add(scroll, 1, wxALL | wxEXPAND, 5);

        for (audioPluginParam& param : params) {
            // Hidden parameters get no control, so their controlId stays -1.
            if (param.type == 3) continue;
            if (IsTopRowKey(param.key)) {
                // the bypass pair and the preset pair stand apart
                if (topRow->GetItemCount() > 1) topRow->AddSpacer(10);
                AddControl(param, top, topRow);
            } else {
                AddControl(param, scroll, grid);
            }
        }
        grid->SetSizeHints(scroll);
    }
    panel->SetSizer(sizer);
    sizer->SetSizeHints(panel);
    panel->Layout();
    // editor is set before the pane is added, so a second GetPanel call returns this panel instead
    // of building another.
    editor = panel;

    // The pane floats and is captioned with the channel's name; this call does not update the
    // manager, so the pane shows on its next update.
    frame->dockManager.AddPane(panel, wxAuiPaneInfo()
                                          .DefaultPane()
                                          .Right()
                                          .Layer(1)
                                          .Float()
                                          .Resizable()
                                          .Gripper()
                                          .Caption(GetCaption(false)));
    return editor;
}

int audioPlugin::ParamOfControl(int id) const
{
    // The first parameter whose control has this id wins.
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].controlId == id) return int(i);
    return -1;
}

void audioPlugin::OnCheckBox(wxCommandEvent& event)
{
    const int index = ParamOfControl(event.GetId());
    if (index < 0) return;
    // A ticked box stores 1, an unticked one 0.
    params[size_t(index)].value = event.IsChecked() ? 1.0f : 0.0f;
    OnParamChanged(index);
}

void audioPlugin::OnSlider(wxCommandEvent& event)
{
    const int index = ParamOfControl(event.GetId());
    if (index < 0) return;
    audioPluginParam& param = params[size_t(index)];
    // A factor of 0 is taken as 1 so the division stays defined. For example, slider position 200
    // with factor 1000 stores a delay of 0.2.
    const float factor = param.factor != 0.0f ? param.factor : 1.0f;
    param.value = float(event.GetInt()) / factor;
    OnParamChanged(index);
}

void audioPlugin::OnChoice(wxCommandEvent& event)
{
    const int index = ParamOfControl(event.GetId());
    if (index < 0) return;
    // The selection index is stored as it stands: "Many Echoes" is item 2, and OnParamChanged maps
    // it to presets[1].
    params[size_t(index)].value = float(event.GetSelection());
    OnParamChanged(index);
    // This runs after OnParamChanged has copied the preset's values, so the sliders show the new
    // values.
    if (params[size_t(index)].refreshControls) UpdateControls();
}

void audioPlugin::UpdateControls()
{
    if (!editor) return;
    for (const audioPluginParam& param : params) {
        // Only the sliders are set again; check boxes and choices keep what they show.
        if (param.type != 1 || IsTopRowKey(param.key)) continue;
        // SetValue sends no slider event, so OnSlider does not run and the preset choice is not
        // reset to Custom.
        if (auto* slider = dynamic_cast<wxSlider*>(editor->FindWindow(param.controlId)))
            slider->SetValue(SliderPosition(double(param.value) * param.factor));
    }
}

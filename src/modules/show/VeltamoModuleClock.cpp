// The clock module: layout and the once-a-second refresh.
#include "modules/show/VeltamoModuleClock.h"

#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/vltPanelImage.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleClock, VeltamoModule);

wxBEGIN_EVENT_TABLE(VeltamoModuleClock, VeltamoModule)
    EVT_TIMER(wxID_ANY, VeltamoModuleClock::OnTimer)
wxEND_EVENT_TABLE()

namespace {

// How long after a full second a tick comes: enough that a timer firing a
// little early still lands in the new second.
constexpr int kTickLateMs = 20;

}  // namespace

VeltamoModuleClock::VeltamoModuleClock() = default;

VeltamoModuleClock::VeltamoModuleClock(wxWindow* parent, int id) : VeltamoModule(parent, id), timer(this, wxID_ANY)
{
    title = _("Clock");
    type = "clock";

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    dateLabel = new wxStaticText(this, wxID_ANY, "heute der xx.xx.2012", wxDefaultPosition, wxDefaultSize, 0,
                                 "staticText");
    timeLabel = new specialStaticText(this, wxID_ANY, "19:00:00", wxDefaultPosition, wxSize(-1, 20),
                                      wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxBORDER_NONE);
    sizer->Add(dateLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxLEFT | wxRIGHT, 5);
    sizer->Add(timeLabel, 1, wxEXPAND | wxBOTTOM | wxLEFT | wxRIGHT, 5);

    // The real time before the pane is first laid out: the placeholders are
    // never seen. This also starts the timer.
    wxTimerEvent first(timer);
    OnTimer(first);
    Layout();

    const wxSize best = GetBestSize();
    paneInfo = wxAuiPaneInfo()
                   .DefaultPane()
                   .Bottom()
                   .Position(0)
                   .Caption(title)
                   .CloseButton(true)
                   .MinSize(best)
                   .FloatingSize(best);
}

VeltamoModuleClock::~VeltamoModuleClock()
{
    timer.Stop();
}

void VeltamoModuleClock::OnRemoteCommand(RemoteCommand) {}

void VeltamoModuleClock::OnTimer(wxTimerEvent&)
{
    const wxDateTime moment = now();
    // A text set again unchanged would still be redrawn: the date changes
    // once a day, the time once a tick.
    const wxString date = moment.Format("%A, %d. %B %Y");
    if (dateLabel->GetLabel() != date) dateLabel->SetLabel(date);
    const wxString time = moment.Format("%X");
    if (timeLabel->GetLabel() != time) timeLabel->SetLabel(time);

    // A fixed period drifts against the wall clock and, with a late tick,
    // skips a second on the display; each tick instead aims just past the
    // next full second.
    timer.StartOnce(1000 - moment.GetMillisecond() + kTickLateMs);
}

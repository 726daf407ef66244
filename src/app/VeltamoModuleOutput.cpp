// What every module that plays into a virtual output of its own shares when
// that output reaches no open output: the watch, the check before every
// start, and the one line that says so.
#include "app/VeltamoModule.h"

#include <wx/infobar.h>
#include <wx/intl.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoLog.h"
#include "audio/outputVirtual.h"

namespace {

wxString NotOpenText(const wxString& whose)
{
    return wxString::Format(_("Could not start playing: the output of %s is not open."), whose);
}

}  // namespace

wxString VeltamoModule::OutputNotOpenText() const
{
    return NotOpenText(GetTitle());
}

void VeltamoModule::ShowOutputNotOpen() const
{
    // A status line: the information bar says it, an error box over the bar
    // would say it twice.
    wxGetApp().ShowInfoMessage(OutputNotOpenText());
}

void VeltamoModule::WithdrawOutputNotOpen() const
{
    // Only this module's own line: a later notice of anything else stays.
    VeltamoWXframeMain* frame = wxTheApp ? wxGetApp().mainFrame : nullptr;
    if (!frame || frame->shownInfoMessage != OutputNotOpenText()) return;
    frame->ShowInfoMessage(wxEmptyString);
    if (frame->infoBar) frame->infoBar->Dismiss();
}

VeltamoModule* VeltamoModule::Holding(wxWindow* window)
{
    for (; window; window = window->GetParent())
        if (auto* module = dynamic_cast<VeltamoModule*>(window)) return module;
    return nullptr;
}

bool VeltamoModule::MayStartSound(const VeltamoModule* module, const outputVirtual* output, const wxString& what)
{
    if (output && output->ReachesOpenOutput()) return true;
    Log(what + ": the output is not open", 0);
    if (module) module->ShowOutputNotOpen();
    return false;
}

bool VeltamoModule::MayStartSoundInto(const outputVirtual* output, const wxString& what)
{
    if (output && output->ReachesOpenOutput()) return true;
    ReportNotOpenInto(output, what);
    return false;
}

void VeltamoModule::ReportNotOpenInto(const outputVirtual* output, const wxString& what)
{
    Log(what + ": the output is not open", 0);
    wxGetApp().ShowInfoMessage(NotOpenText(output ? output->GetName() : wxString(_("Editor"))));
}

void VeltamoModule::WatchOutput(outputVirtual* output)
{
    watchedOutput = output;
    // Bound to methods of the module, so the bindings go with the module.
    if (!output) return;
    output->Bind(vltEVT_OUTPUT_NOT_OPEN, &VeltamoModule::OnOutputNotOpenEvent, this);
    output->Bind(vltEVT_OUTPUT_OPEN, &VeltamoModule::OnOutputOpenEvent, this);
}

void VeltamoModule::OnOutputNotOpenEvent(wxCommandEvent& event)
{
    event.Skip();
    OnOutputNotOpen();
}

void VeltamoModule::OnOutputOpenEvent(wxCommandEvent& event)
{
    event.Skip();
    // What the line said holds no more; what stood still stays where it is.
    WithdrawOutputNotOpen();
}

// The talkover module: the toggle with its lowering and fade, the blink, the
// context menu with its ticks, the label, the settings rows and the remote
// command "toggle_talkover".
#include "modules/show/VeltamoModuleTalkover.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdlib>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "audio/outputVirtual.h"
#include "controls/vltDialogHotkeySelect.h"
#include "controls/vltDialogMidiTriggerSelect.h"
#include "controls/vltFadeTimeChoice.h"
#include "remote/MidiTrigger.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleTalkover, VeltamoModule);

namespace {

// The one name shared by the remote command, the setting rows "hotkey_toggle_talkover" and
// "midi_trigger_toggle_talkover", the hotkey registration and the MIDI trigger.
const wxString kCommand = "toggle_talkover";
// Each timer tick swaps the background once, so one red-and-back cycle takes 1000 ms.
constexpr int kBlinkMs = 500;
// Item i lowers by (i + 1) * 10 percent, which gives 10 % to 90 %.
constexpr int kLoweringSteps = 9;
// Index i here matches FadeItemId(i). A time that std::find misses yields index 5, the "user
// defined ..." item, which is why kFadeItems is one more than this table.
const int kFadeItemTimes[] = {0, 50, 100, 500, 1000};
constexpr int kFadeItems = 6; // the five times and "user defined ..."

// Reserved once for the class, in the order lowering items, fade items,
// button.
struct ClassIds
{
    int lowering[kLoweringSteps];
    int fade[kFadeItems];
    int button;
    ClassIds()
    {
        for (int& id : lowering) id = wxWindow::NewControlId();
        for (int& id : fade) id = wxWindow::NewControlId();
        button = wxWindow::NewControlId();
    }
};

// The function-local static builds ClassIds on the first call, so every talkover module sees the
// same identifiers.
const ClassIds& Ids()
{
    static const ClassIds ids;
    return ids;
}

// A stored number as atoi reads it, kept within what the menus can set, so
// a damaged row neither raises a channel nor holds it low for hours.
int ReadNumber(const wxString& value, long low, long high)
{
    // strtol reads the leading digits: "30%" gives 30 and "abc" gives 0. The clamp then bounds the
    // result, so "250" read with 0..100 gives 100.
    return int(std::clamp(std::strtol(value.utf8_str().data(), nullptr, 10), low, high));
}

void Check(wxMenu& menu, int id, bool on)
{
    // An id with no item in the menu is passed over without an error.
    if (wxMenuItem* item = menu.FindItem(id)) item->Check(on);
}

} // namespace

int VeltamoModuleTalkover::LoweringItemId(int index)
{
    // index must be 0..8, which the callers keep by looping below kLoweringSteps.
    return Ids().lowering[index];
}

int VeltamoModuleTalkover::FadeItemId(int index)
{
    return Ids().fade[index];
}

int VeltamoModuleTalkover::ButtonId()
{
    return Ids().button;
}

VeltamoModuleTalkover::VeltamoModuleTalkover(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    // Unlike the shared ids, these two are drawn per module, so OnMenu can tell which module's
    // hotkey or trigger item was chosen.
    midiTriggerMenuId = NewControlId();
    hotkeyMenuId = NewControlId();
    type = "talkover";
    title = _("Talkover");

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    toggleButton = new wxButton(this, ButtonId(), _("Talkover"), wxDefaultPosition, wxSize(150, 60), 0,
                                wxDefaultValidator, "button");
    toggleButton->SetToolTip(
        _("Click to lower all (in mixer selected) channels for talkover, right click for options"));
    // The right click is bound on the button itself, because the button receives the mouse event.
    toggleButton->Bind(wxEVT_RIGHT_DOWN, &VeltamoModuleTalkover::OnRightDown, this);
    sizer->Add(toggleButton, 1, wxEXPAND | wxALL, 5);
    SetSizer(sizer);
    Fit();

    // The timer's events go to this window, where the wxEVT_TIMER binding below catches them.
    blinkTimer.SetOwner(this);

    // This is read after Fit, so the pane's minimum and floating sizes match the button.
    const wxSize best = GetBestSize();
    paneInfo = wxAuiPaneInfo()
                   .DefaultPane()
                   .Caption(title)
                   .Bottom()
                   .Position(1)
                   .CloseButton(true)
                   .MinSize(best)
                   .FloatingSize(best);

    wxMenu* loweringMenu = new wxMenu;
    for (int i = 0; i < kLoweringSteps; ++i)
        loweringMenu->AppendCheckItem(LoweringItemId(i), wxString::Format("%d%%", (i + 1) * 10));
    contextMenu.AppendSubMenu(loweringMenu, _("Lowering"));
    // This runs only after the submenu is appended, so Check can find the items to tick.
    SetLowering(50);
    wxMenu* fadeMenu = new wxMenu;
    for (int i = 0; i < kFadeItems - 1; ++i)
        fadeMenu->AppendCheckItem(FadeItemId(i), wxString::Format("%d ms", kFadeItemTimes[i]));
    fadeMenu->AppendCheckItem(FadeItemId(kFadeItems - 1), _("user defined ..."));
    contextMenu.AppendSubMenu(fadeMenu, _("Fade time"));
    contextMenu.Append(hotkeyMenuId, _("Select hotkey"));
    contextMenu.Append(midiTriggerMenuId, _("Select midi trigger"));
    // This also renews the label, which needs toggleButton to exist already.
    SetFadeTime(100);

    Bind(wxEVT_BUTTON, &VeltamoModuleTalkover::OnButton, this, ButtonId());
    // No id is given, so every menu event reaches OnMenu, which skips the ids it does not know.
    Bind(wxEVT_MENU, &VeltamoModuleTalkover::OnMenu, this);
    Bind(wxEVT_TIMER, &VeltamoModuleTalkover::OnTimer, this);
}

VeltamoModuleTalkover::~VeltamoModuleTalkover()
{
    // The timer stops first so no blink tick lands during destruction. The restore uses fade 0,
    // which puts levels back at once.
    blinkTimer.Stop();
    if (active) {
        active = false;
        RestoreChannels(0);
    }
    delete midiTrigger;
    midiTrigger = nullptr;
}

bool VeltamoModuleTalkover::Toggle()
{
    wxWindow* parent = GetParent();
    if (!active) {
        blinkTimer.Start(kBlinkMs, wxTIMER_CONTINUOUS);
        SetBackgroundColour(*wxRED);
        if (toggleButton) toggleButton->SetForegroundColour(*wxRED);
        active = true;
        Refresh(true);
        // The factor is the share of level that remains: lowering 50 gives 0.5, 30 gives 0.7, and
        // 100 (reachable through a loaded row) gives 0.
        const float factor = float(100 - lowering) / 100.0f;
        for (outputVirtual* channel : wxGetApp().virtualOutputs) {
            // Only channels flagged at switch-on are lowered. talkoverActive marks them so
            // RestoreChannels finds them later.
            if (!channel->talkoverEnabled) continue;
            channel->talkoverActive = true;
            channel->SetTalkoverLowering(factor, fadeTime);
        }
    } else {
        blinkTimer.Stop();
        if (parent) {
            SetBackgroundColour(parent->GetBackgroundColour());
            if (toggleButton) toggleButton->SetForegroundColour(parent->GetForegroundColour());
        }
        active = false;
        Refresh(true);
        // The fade used here is the one set now, which may differ from the fade used at switch-on.
        RestoreChannels(fadeTime);
    }
    return active;
}

void VeltamoModuleTalkover::RestoreChannels(int fadeMs)
{
    // wxGetApp needs an application object, and without one there are no channels to reach.
    if (!wxTheApp) return;
    // Every channel talkover lowered, also one whose flag was cleared
    // meanwhile; a channel that was never lowered keeps its level untouched.
    for (outputVirtual* channel : wxGetApp().virtualOutputs) {
        // A level of exactly 1.0 with no active mark means the channel was never lowered.
        if (!channel->talkoverActive && channel->GetTalkoverLowering() == 1.0f) continue;
        channel->talkoverActive = false;
        channel->SetTalkoverLowering(1.0f, fadeMs);
    }
}

void VeltamoModuleTalkover::SetLowering(int percent)
{
    for (int i = 0; i < kLoweringSteps; ++i) Check(contextMenu, LoweringItemId(i), false);
    lowering = percent;
    // For 30, item 2 (30 %) is ticked. For 35, 0 or 100, item 4 (50 %) is ticked, while lowering
    // keeps the given value.
    const bool ownItem = percent % 10 == 0 && percent >= 10 && percent <= 90;
    Check(contextMenu, LoweringItemId(ownItem ? percent / 10 - 1 : 4), true);
}

void VeltamoModuleTalkover::SetFadeTime(int ms)
{
    for (int i = 0; i < kFadeItems; ++i) Check(contextMenu, FadeItemId(i), false);
    fadeTime = ms;
    // For 500 the search finds index 3. For 250 it reaches end(), index 5, which ticks "user
    // defined ...".
    const int* item = std::find(std::begin(kFadeItemTimes), std::end(kFadeItemTimes), ms);
    Check(contextMenu, FadeItemId(int(item - std::begin(kFadeItemTimes))), true);
    UpdateLabel();
}

void VeltamoModuleTalkover::UpdateLabel()
{
    if (!toggleButton) return;
    // With no hotkey and no trigger, the label reads "Talkover\n(lowering 50%, fade time 100 ms)".
    wxString label = _("Talkover") + "\n(";
    wxString trigger = GetHotkeyText(kCommand);
    if (midiTrigger) {
        if (!trigger.empty()) trigger += " | ";
        trigger += midiTrigger->message.GetNoteName();
    }
    if (!trigger.empty()) label += trigger + ", ";
    // numbers appended, never formatted into the translated words
    label += _("lowering") + " " + wxString::Format("%d", lowering) + "%, ";
    label += _("fade time") + " " + wxString::Format("%d", fadeTime) + " ms)";
    // a hotkey text may hold '&', which is no mnemonic here
    toggleButton->SetLabelText(MakeLabel(label));
}

void VeltamoModuleTalkover::OnRemoteCommand(RemoteCommand command)
{
    // Only a press counts, so releasing a key or note does not toggle talkover back.
    if (command.command == kCommand && command.IsPress()) Toggle();
}

bool VeltamoModuleTalkover::LoadModuleData()
{
    VeltamoWXApp& app = wxGetApp();
    // With the database closed there are no rows, so the defaults stay and the label is still
    // renewed.
    const std::vector<ModuleSettingRow> rows =
        app.database.IsOpen() ? ReadSettingRows() : std::vector<ModuleSettingRow>();
    for (const ModuleSettingRow& row : rows) {
        if (row.name == "lowering")
            SetLowering(ReadNumber(row.value, 0, 100));
        else if (row.name == "fadetime")
            SetFadeTime(int(ReadFadeTime(row.value)));
        else if (row.name == "hotkey_" + kCommand)
            app.RegisterHotkey(kCommand, row.value, this);
        else if (row.name == "midi_trigger_" + kCommand && !row.value.empty())
            ReplaceTrigger(row.value);
    }
    UpdateLabel();
    return true;
}

bool VeltamoModuleTalkover::SaveModuleData(bool removeOnly)
{
    std::vector<ModuleSettingRow> rows;
    // The trigger row is written only when a trigger exists.
    if (midiTrigger) rows.push_back({"midi_trigger_" + kCommand, midiTrigger->message.ToString()});
    rows.push_back({"lowering", wxString::Format("%d", lowering)});
    rows.push_back({"fadetime", wxString::Format("%d", fadeTime)});
    WriteSettingRows(rows, removeOnly);
    return VeltamoModule::SaveModuleData(removeOnly);
}

void VeltamoModuleTalkover::ReplaceTrigger(const wxString& text)
{
    // The old trigger is deleted before the text is checked, so empty text leaves the module with
    // no trigger.
    delete midiTrigger;
    midiTrigger = nullptr;
    if (text.empty()) return;
    MidiMessage message;
    message.FromString(text);
    midiTrigger = new MidiTrigger(message, kCommand, this, nullptr);
}

void VeltamoModuleTalkover::OnButton(wxCommandEvent&)
{
    Toggle();
}

void VeltamoModuleTalkover::OnTimer(wxTimerEvent&)
{
    wxWindow* parent = GetParent();
    if (!parent) return;
    const wxColour own = parent->GetBackgroundColour();
    // The check compares with the parent's colour, so red becomes the parent's colour and anything
    // else becomes red. The first tick after switch-on therefore removes the red.
    SetBackgroundColour(GetBackgroundColour() == own ? *wxRED : own);
    Refresh(true);
}

void VeltamoModuleTalkover::OnRightDown(wxMouseEvent&)
{
    // the press stays here: the button is not pressed by a right click
    PopupMenu(&contextMenu);
}

void VeltamoModuleTalkover::OnMenu(wxCommandEvent& event)
{
    const int id = event.GetId();
    bool handled = false;
    // The handled flag stops every later loop and check once an item matches.
    for (int i = 0; i < kLoweringSteps && !handled; ++i)
        if (id == LoweringItemId(i)) {
            SetLowering((i + 1) * 10);
            handled = true;
        }
    for (int i = 0; i < kFadeItems - 1 && !handled; ++i)
        if (id == FadeItemId(i)) {
            SetFadeTime(kFadeItemTimes[i]);
            handled = true;
        }
    if (!handled && id == FadeItemId(kFadeItems - 1)) {
        // a cancelled prompt gives the current time back and its tick returns
        SetFadeTime(int(GetFadeTimeFromUser(unsigned(std::max(fadeTime, 0)))));
        handled = true;
    }
    if (!handled && id == hotkeyMenuId) {
        vltDialogHotkeySelect dialog(this);
        if (vltShowModal(dialog) == wxID_OK) wxGetApp().RegisterHotkey(kCommand, dialog.GetHotkeyText(), this);
        handled = true;
    }
    if (!handled && id == midiTriggerMenuId) {
        VeltamoWXApp& app = wxGetApp();
        vltDialogMidiTriggerSelect dialog(this);
        // The application points at the dialog only while the dialog is shown. The pointer is
        // reset before the dialog goes out of scope, so the application keeps no pointer to it.
        app.midiLearnTarget = &dialog;
        const int result = vltShowModal(dialog);
        app.midiLearnTarget = nullptr;
        if (result == wxID_OK) ReplaceTrigger(dialog.GetTriggerText());
        handled = true;
    }
    if (!handled) {
        // Skip passes ids that are not this module's on to further handlers.
        event.Skip();
        return;
    }
    // The label is renewed after every handled item, so a new hotkey or trigger shows at once.
    UpdateLabel();
}

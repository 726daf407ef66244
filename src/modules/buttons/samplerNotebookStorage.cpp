// The button player's groups and buttons in the showdeck: the notebook's
// pages and buttons mapped to and from the rows of ButtonRows.h. Everything
// is read before the first window is made, and written in one unit that
// joins the showdeck's save transaction.
#include "modules/buttons/samplerNotebook.h"

#include <wx/intl.h>
#include <wx/wxsqlite3.h>

#include "app/ShowFileIdentity.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoLog.h"
#include "controls/vltDialogProgress.h"
#include "modules/buttons/ButtonActions.h"
#include "modules/buttons/ButtonRows.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"

namespace
{
void ShowProgress(unsigned value, unsigned range, const wxString& text)
{
    if (vltDialogProgress* progress = wxGetApp().progressDialog) progress->UpdateProgress(value, range, text);
}

// A database failure's text without the code the library puts before it.
wxString WithoutErrorCode(const wxString& message)
{
    const size_t end = message.find("]: ");
    return end == wxString::npos ? message : message.substr(end + 3);
}
} // namespace

bool samplerNotebook::LoadSampleSet()
{
    VeltamoWXApp& app = wxGetApp();
    ButtonSet set;
    try {
        set = ReadButtonSet(app.database, moduleKey, app.showdeckPath);
    } catch (const wxSQLite3Exception& e) {
        Log("jplayer::LoadSampleSet: exception while loading buttons from file", 0);
        Log("jplayer::LoadSampleSet: " + e.GetMessage(), 0);
        // The rows may be whole and the failure passing (a lock, memory):
        // the saves leave them alone, and the next load tries them again.
        storedRowsUnread = true;
        storedRowsFile = app.showdeckPath;
        Log("'" + ModuleName() + "' " + _("could not be loaded; its stored buttons are kept as they are") + ".", 1);
        return false;
    }

    // Stored defaults replace the system's, part by part.
    if (set.defaults.color.IsOk()) defaultLayout.color = set.defaults.color;
    if (set.defaults.labelcolor.IsOk()) defaultLayout.labelcolor = set.defaults.labelcolor;
    if (set.defaults.font.IsOk()) defaultLayout.font = set.defaults.font;

    // Groups in their stored order, those without buttons too; of two rows
    // with one title the first counts, as the buttons can name only one.
    for (const ButtonGroupRow& group : set.groups) {
        if (FindGroup(group.title) != wxNOT_FOUND) continue;
        samplerPanelButtons* page = AddGroupPage(group.title, group.rows, group.cols);
        // Parts the row left empty come from the notebook's default: an
        // unset colour would never match what the button shows at rest.
        page->layout = WithUnsetPartsFrom(group.layout, defaultLayout);
        page->customlayout = group.customlayout;
    }

    const unsigned count = static_cast<unsigned>(set.buttons.size());
    wxString missing;
    for (unsigned i = 0; i < count; ++i) {
        const ButtonRow& row = set.buttons[i];
        ShowProgress(i, count, _("Loading jingles"));
        // A button of a group without a row makes that group, in the
        // notebook's default layout.
        int index = FindGroup(row.grouping);
        samplerPanelButtons* page =
            index == wxNOT_FOUND ? AddGroupPage(row.grouping, 3, 3) : GetGroupPage(static_cast<size_t>(index));
        Log("jplayer::LoadSampleSet: control panel initialized .. try load of sample " + row.data.path + " (" +
                row.data.description + ")",
            0);
        auto* button = new vltButtonController(page, wxID_ANY, output);
        button->SetData(row.data);
        page->AddButton(button);
        // A press on air would only flash: the operator learns of it now.
        if (button->LoadFailed())
            missing += (missing.empty() ? "" : "\n") + _("Could not open file") + " " + row.data.path + "!";
    }
    if (!missing.empty() && app.mainFrame) app.mainFrame->NoteLoadProblem(missing);

    if (GetPageCount() == 0) {
        samplerPanelButtons* page = AddGroupPage("Buttons", 4, 4);
        ButtonData greeting;
        greeting.description = _("Because nobody added a button, the software did it for you.");
        greeting.color = defaultLayout.color;
        greeting.colorlabel = defaultLayout.labelcolor;
        greeting.font = defaultLayout.font;
        greeting.customlayout = false;
        greeting.fadeout = 500;
        greeting.actions = ButtonActions::GreetingActions();
        auto* button = new vltButtonController(page, wxID_ANY, output);
        button->SetData(greeting);
        page->AddButton(button);
    }
    return true;
}

bool samplerNotebook::SaveSampleSet(bool removeOnly)
{
    VeltamoWXApp& app = wxGetApp();
    if (!app.database.IsOpen()) {
        Log("jplayer::SaveSampleSet: Could not save because database not open!", 0);
        return false;
    }
    if (removeOnly) {
        RemoveButtonSet(app.database, moduleKey);
        return true;
    }
    if (storedRowsUnread) {
        // Rows that were never in a file have nothing to carry either.
        if (storedRowsFile.empty() || SameShowFile(storedRowsFile, app.showdeckPath)) {
            Log("jplayer::SaveSampleSet: the stored buttons of " + moduleKey + " were not loaded; they stay as they are",
                0);
            return true;
        }
        // Saved into another file: the rows go along as they are stored, or
        // the save fails and says so; never a new file without them.
        const wxString from = AttachedSchemaOf(app.database, storedRowsFile);
        if (from.empty())
            throw wxSQLite3Exception(WXSQLITE_ERROR,
                                     wxString::Format(_("the stored buttons of '%s' could not be loaded and cannot "
                                                        "be copied from %s"),
                                                      ModuleName(), storedRowsFile));
        try {
            CarryButtonRows(app.database, from, storedRowsFile, app.showdeckPath, moduleKey);
        } catch (const wxSQLite3Exception& e) {
            throw wxSQLite3Exception(
                e.GetExtendedErrorCode(),
                wxString::Format(_("the stored buttons of '%s' could not be loaded and cannot be copied as they "
                                   "are from %s"),
                                 ModuleName(), storedRowsFile) +
                    ": " + WithoutErrorCode(e.GetMessage()));
        }
        Log("jplayer::SaveSampleSet: the stored buttons of " + moduleKey + " were not loaded; copied as they are from " +
                storedRowsFile,
            0);
        return true;
    }

    ButtonSet set;
    set.defaults = defaultLayout;
    const size_t pages = GetPageCount();
    for (size_t p = 0; p < pages; ++p) {
        samplerPanelButtons* page = GetGroupPage(p);
        if (!page) continue;
        const wxString title = GetPageText(p);
        Log("jplayer::SaveSampleSet: Saving buttons of group \"" + title + "\" in " + app.showdeckPath, 0);
        ShowProgress(static_cast<unsigned>(p), static_cast<unsigned>(pages), _("Saving Buttons"));
        set.groups.push_back(ButtonGroupRow{title, page->grid->GetCols(), page->grid->GetRows(),
                                            page->GetEffectiveButtonLayout(), page->customlayout});
        for (vltButtonController* button : page->GetButtons())
            set.buttons.push_back(ButtonRow{title, button->GetDataWithGain()});
    }
    WriteButtonSet(app.database, moduleKey, app.showdeckPath, set);
    return true;
}

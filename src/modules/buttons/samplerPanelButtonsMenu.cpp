// The group page's menu: grid size, tab height, renaming the group and the
// default-layout dialog with the reach of its answer.
#include "modules/buttons/samplerPanelButtons.h"

#include <wx/config.h>
#include <wx/intl.h>
#include <wx/radiobox.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoInteraction.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/vltModuleJinglePlayerDialogDefaultLayout.h"

void samplerPanelButtons::OnMenu(wxCommandEvent& event)
{
    const int id = event.GetId();
    // Zero rows is passed as the automatic row count, and the column count stays as it is.
    if (id == idRowsAuto) {
        SetGridSize(0, grid->GetCols());
        return;
    }
    // The item at index i sets a count of i + 1, so idRows[2] gives three rows and idCols[0] gives
    // one column.
    for (int i = 0; i < 5; ++i) {
        if (id == idRows[i]) {
            SetGridSize(i + 1, grid->GetCols());
            return;
        }
        if (id == idCols[i]) {
            SetGridSize(grid->GetRows(), i + 1);
            return;
        }
    }
    if (id == idTabDefault) {
        ApplyTabHeight(-1);
        return;
    }
    // idTab[i] maps to heights[i], so idTab[2] applies a tab height of 100.
    const int heights[] = {50, 80, 100, 120};
    for (int i = 0; i < 4; ++i) {
        if (id == idTab[i]) {
            ApplyTabHeight(heights[i]);
            return;
        }
    }
    if (id == idLayoutOptions)
        ShowLayoutDialog();
    else if (id == idRename)
        RenameGroup();
    else if (id == idCreateGroup)
        notebook->CreateGroup();
    else if (id == idAddEmpty)
        AddEmptyButton();
    else if (id == idAddFiles)
        ImportFiles(wxArrayString());
    else
        event.Skip();  // a button's own menu
}

void samplerPanelButtons::ApplyTabHeight(int height)
{
    // A height the notebook rejects, the default -1 included, changes neither the stored setting
    // nor the application's value.
    if (!samplerNotebook::IsValidTabHeight(height)) return;
    wxConfigBase* config = wxConfigBase::Get();
    if (config) {
        // Flush writes the setting to storage now rather than when the config object is destroyed.
        config->Write("/jplayer_tabheight", long(height));
        config->Flush();
    }
    // The application's value is set before the tab bitmaps are rebuilt.
    wxGetApp().jplayerTabHeight = height;
    notebook->UpdateTabBitmaps();
}

void samplerPanelButtons::RenameGroup()
{
    const int index = notebook->GetPageIndex(this);
    // A page that is not in the notebook cannot be renamed.
    if (index == wxNOT_FOUND) return;
    const wxString current = notebook->GetPageText(size_t(index));
    const wxString title = VeltamoInteraction::Get().GetTextFromUser(
        _("Please set an new name for this button group"), _("Rename button group ..."), current, nullptr);
    // An empty answer, whether cancelled or cleared, keeps the current name.
    if (title.empty()) return;
    // The title ties the stored buttons to their group.
    const int existing = notebook->FindGroup(title);
    // A match on this page's own index is allowed, so entering the current name again still
    // passes.
    if (existing != wxNOT_FOUND && existing != index) {
        vltMessageBox(_("It is not allowed to have more than one group with the same title."),
                      _("Group exists"), wxOK | wxICON_ERROR);
        return;
    }
    notebook->SetPageText(size_t(index), title);
}

void samplerPanelButtons::ShowLayoutDialog()
{
    wxWindow* parent = wxGetApp().mainFrame;
    // Without a main frame, the dialog is parented to this page's top-level window.
    vltModuleJinglePlayerDialogDefaultLayout dialog(parent ? parent : wxGetTopLevelParent(this), layout);
    dialog.Centre(wxBOTH);
    if (vltShowModal(dialog) != wxID_OK) return;
    ApplyDefaultLayout(dialog.GetLayout(), dialog.groupsRadioBox->GetSelection(),
                       dialog.buttonsRadioBox->GetSelection());
}

void samplerPanelButtons::ApplyDefaultLayout(const ButtonLayout& newLayout, int groupChoice, int buttonChoice)
{
    std::vector<samplerPanelButtons*> pages;
    // groupChoice 0 or less reaches only this page. Choice 1 adds every page that has no custom
    // layout, and choice 2 or more adds all pages.
    if (groupChoice <= 0) {
        pages.push_back(this);
    } else {
        for (size_t i = 0; i < notebook->GetPageCount(); ++i) {
            samplerPanelButtons* page = notebook->GetGroupPage(i);
            if (!page) continue;
            if (page == this || groupChoice >= 2 || !page->customlayout) pages.push_back(page);
        }
    }
    // This runs before the pages get the new layout, so GetEffectiveButtonLayout still returns the
    // old look that is frozen into each following button.
    if (buttonChoice <= 0) {
        // Buttons that follow their group keep the look they have now.
        for (samplerPanelButtons* page : pages) {
            const ButtonLayout shown = page->GetEffectiveButtonLayout();
            for (vltButtonController* button : page->GetButtons()) {
                if (button->data.customlayout) continue;
                button->data.color = shown.color;
                button->data.colorlabel = shown.labelcolor;
                button->data.font = shown.font;
                button->data.customlayout = true;
                button->ApplyLayout(false);
            }
        }
    }
    // The notebook default changes only when the answer reaches beyond this page.
    if (groupChoice >= 1) notebook->defaultLayout = newLayout;
    for (samplerPanelButtons* page : pages) {
        page->layout = newLayout;
        // A page counts as custom only when it alone was changed.
        page->customlayout = groupChoice <= 0;
    }
    // Choice 1 reapplies only buttons that follow their group. Choice 2 or more passes true, which
    // drops every button's own layout.
    if (buttonChoice >= 1) {
        for (samplerPanelButtons* page : pages)
            for (vltButtonController* button : page->GetButtons())
                if (buttonChoice >= 2 || !button->data.customlayout) button->ApplyLayout(buttonChoice >= 2);
    }
}

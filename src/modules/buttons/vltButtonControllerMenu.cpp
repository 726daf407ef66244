// The jingle button's context menu: building it on every right click and
// carrying out its items (file, trigger mode, flags, gain, deletion, moving
// to another group, copying a layout, the editor).
#include "modules/buttons/vltButtonController.h"

#include <wx/control.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#include "app/VeltamoInteraction.h"
#include "audio/bassplayer.h"
#include "modules/buttons/samplerEditorDialog.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"

samplerPanelButtons* vltButtonController::Page() const
{
    return dynamic_cast<samplerPanelButtons*>(GetParent());
}

samplerNotebook* vltButtonController::Notebook() const
{
    const samplerPanelButtons* page = Page();
    return page ? dynamic_cast<samplerNotebook*>(page->GetParent()) : nullptr;
}

void vltButtonController::ReleaseSubmenuIds()
{
    // The submenus' items take new ids on every build; they are given back
    // so that a long show does not run out of them.
    for (wxMenu* submenu : {moveMenu, copyLayoutMenu})
        if (submenu)
            for (wxMenuItem* item : submenu->GetMenuItems()) wxWindow::UnreserveControlId(item->GetId());
}

void vltButtonController::BuildContextMenu()
{
    ReleaseSubmenuIds();
    // Destroying an item destroys the submenu attached to it.
    while (contextMenu.GetMenuItemCount() > 0) contextMenu.Destroy(contextMenu.FindItemByPosition(0));
    moveMenu = copyLayoutMenu = triggerModeMenu = nullptr;

    moveMenu = new wxMenu;
    samplerPanelButtons* page = Page();
    if (samplerNotebook* notebook = Notebook()) {
        for (size_t i = 0; i < notebook->GetPageCount(); ++i) {
            wxMenuItem* item = moveMenu->Append(wxWindow::NewControlId(),
                                                  wxControl::EscapeMnemonics(notebook->GetPageText(i)));
            if (notebook->GetPage(i) == page) item->Enable(false);
        }
    }

    copyLayoutMenu = new wxMenu;
    if (page) {
        for (vltButtonController* button : page->GetButtons()) {
            const wxString text = button->data.description.empty() ? _("empty") : button->data.description;
            wxMenuItem* item = copyLayoutMenu->Append(wxWindow::NewControlId(), wxControl::EscapeMnemonics(text));
            if (button == this) item->Enable(false);
        }
    }

    contextMenu.Append(idSelectFile, _("Select file ..."));
    if (loaded) {
        contextMenu.AppendSeparator();
        triggerModeMenu = new wxMenu;
        triggerModeMenu->AppendRadioItem(idModeNormal, _("Normal (play/stop)"));
        triggerModeMenu->AppendRadioItem(idModeScratch, _("Scratch (play/play from start)"));
        triggerModeMenu->AppendRadioItem(idModePunch, _("Punch (play while pressed)"));
        const int modeIds[] = {idModeNormal, idModeScratch, idModePunch};
        if (data.triggermode >= Normal && data.triggermode <= Punch) triggerModeMenu->Check(modeIds[data.triggermode], true);
        contextMenu.AppendSubMenu(triggerModeMenu, _("Trigger mode"));
        contextMenu.AppendCheckItem(idStopOthers, _("Stop other sounds on play"));
        contextMenu.AppendCheckItem(idPreventStop, _("Prevent stopping by other sounds"));
        contextMenu.AppendSeparator();
        contextMenu.Append(idAutoGain, _("Apply auto gain"));
        contextMenu.Append(idResetGain, _("Reset gain"));
        contextMenu.Check(idStopOthers, data.shouldstopothers);
        contextMenu.Check(idPreventStop, !data.canbestopped);
    }
    contextMenu.AppendSeparator();
    contextMenu.AppendSubMenu(moveMenu, _("Move button to group"));
    contextMenu.Append(idDelete, _("Delete button") + " ...");
    contextMenu.AppendSeparator();
    contextMenu.AppendSubMenu(copyLayoutMenu, _("Copy layout from"));
    contextMenu.Append(idResetLayout, _("Reset layout to groups default"));
    contextMenu.AppendSeparator();
    contextMenu.Append(idEdit, _("Edit") + " ...");

    // Every item changes the stored record or the group.
    if (samplerNotebook* notebook = Notebook(); notebook && !notebook->TakesChanges())
        for (wxMenuItem* item : contextMenu.GetMenuItems())
            if (!item->IsSeparator()) item->Enable(false);
}

void vltButtonController::OnRightDown(wxMouseEvent&)
{
    if (moving || deleteAsked) return;
    BuildContextMenu();
    // The items arrive as menu events while the popup runs; a deletion
    // chosen there waits until the popup is gone.
    wxWeakRef<vltButtonController> alive(this);
    inPopup = true;
    VeltamoInteraction::Get().PopupMenu(*this, contextMenu, wxDefaultPosition);
    // A modal loop of an item (a question, the editor) may have closed the
    // show with the button.
    if (!alive) return;
    inPopup = false;
    if (deleteAsked) CallAfter(&vltButtonController::DestroyNow);
}

void vltButtonController::OnMenu(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == idSelectFile) {
        SelectFile();
    } else if (id == idModeNormal || id == idModeScratch || id == idModePunch) {
        // The player may hold a gain the record has not seen yet (auto gain);
        // setting the record again must not throw it away.
        ButtonData record = GetDataWithGain();
        record.triggermode = id == idModeNormal ? Normal : id == idModeScratch ? Scratch : Punch;
        SetData(record);
    } else if (id == idStopOthers) {
        ButtonData record = GetDataWithGain();
        record.shouldstopothers = !record.shouldstopothers;
        SetData(record);
    } else if (id == idPreventStop) {
        ButtonData record = GetDataWithGain();
        record.canbestopped = !record.canbestopped;
        SetData(record);
    } else if (id == idAutoGain) {
        // The player takes the result itself; the record reads it with
        // GetDataWithGain when it is saved, moved or edited.
        if (loaded) player->StartAutoGain(false);
    } else if (id == idResetGain) {
        data.gain = 1.0f;
        player->SetGain(1.0f);
    } else if (id == idDelete) {
        AskDelete();
    } else if (id == idResetLayout) {
        ApplyLayout(true);
    } else if (id == idEdit) {
        OpenEditor();
    } else if (moveMenu && moveMenu->FindChildItem(id)) {
        size_t position = 0;
        moveMenu->FindChildItem(id, &position);
        MoveToGroup(position);
    } else if (copyLayoutMenu && copyLayoutMenu->FindChildItem(id)) {
        size_t position = 0;
        copyLayoutMenu->FindChildItem(id, &position);
        CopyLayoutFrom(position);
    } else {
        event.Skip();
    }
}

void vltButtonController::AskDelete()
{
    if (deleteAsked) return;
    wxWeakRef<vltButtonController> alive(this);
    const int answer = vltMessageBox(_("Do you really want to delete the jingle button") + "?", _("Delete jingle ..."),
                                     wxYES_NO | wxICON_QUESTION, this);
    // The question's modal loop may have closed the show and the button.
    if (!alive || answer != wxYES) return;
    deleteAsked = true;
    // Never destroyed inside its own handler: the menu that sent the item,
    // and the toolkit code around it, still run on this window.
    if (!inPopup) CallAfter(&vltButtonController::DestroyNow);
}

void vltButtonController::DestroyNow()
{
    wxWindow* page = GetParent();
    // The destructor takes the player, the hotkey and the MIDI trigger with
    // it; the window leaves its page's grid.
    Destroy();
    if (page) page->Layout();
}

void vltButtonController::MoveToGroup(size_t pageIndex)
{
    samplerNotebook* notebook = Notebook();
    samplerPanelButtons* from = Page();
    if (!notebook || pageIndex >= notebook->GetPageCount()) return;
    samplerPanelButtons* to = notebook->GetGroupPage(pageIndex);
    if (!to || to == from) return;
    // A notebook is only found through a page, so the button has one.
    from->DetachButton(this);
    Reparent(to);
    // The page makes room in a full grid before it takes the button.
    to->AddButton(this);
    // The new group's layout shows on a button without its own.
    ApplyLayout(false);
    notebook->SetSelection(pageIndex);
}

void vltButtonController::CopyLayoutFrom(size_t buttonIndex)
{
    samplerPanelButtons* page = Page();
    if (!page) return;
    const std::vector<vltButtonController*> buttons = page->GetButtons();
    if (buttonIndex >= buttons.size()) return;
    const vltButtonController* source = buttons[buttonIndex];
    if (!source->data.customlayout) {
        vltMessageBox(_("Choosen source") + " \"" + source->data.description + "\" " + _("has no custom layout") + ".\n" +
                          _("So we cannot copy it."),
                      "Message", wxOK, this);
        return;
    }
    data.customlayout = true;
    data.colorlabel = source->data.colorlabel;
    data.color = source->data.color;
    data.font = source->data.font;
    ApplyLayout(false);
}

void vltButtonController::OpenEditor()
{
    const ButtonData record = GetDataWithGain();
    wxWindow* parent = Notebook();
    if (!parent) parent = this;
    wxWeakRef<vltButtonController> alive(this);
    ButtonData edited;
    bool accepted = false;
    {
        samplerEditorDialog editor(record, parent, EditorForButton);
        editor.CentreOnParent();
        if (vltShowModal(editor) == wxID_OK) {
            accepted = true;
            edited = editor.GetData();
        }
    }
    if (alive && accepted) SetData(edited);
}

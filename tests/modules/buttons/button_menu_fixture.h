// The fixture of the jingle button's menu tests: a main frame with a fresh
// showdeck, a group notebook on a virtual output, generated tones, and
// helpers that make groups and buttons, choose menu items and list what was
// shown.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "player_support.h"
#include "remote/Hotkey.h"
#include "remote/MidiTrigger.h"

namespace buttonmenutest {

using namespace playertest;

inline std::string S(const wxString& text)
{
    return text.ToStdString(wxConvUTF8);
}

// The items of a menu: "-" for a separator, "[x] " before a checked check
// or radio item, " (off)" after a disabled one, ">" after a submenu.
inline std::vector<std::string> Items(wxMenu* menu)
{
    std::vector<std::string> items;
    if (!menu) return items;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) {
            items.push_back("-");
            continue;
        }
        std::string text = S(item->GetItemLabelText());
        if (item->IsCheckable() && item->IsChecked()) text = "[x] " + text;
        if (item->GetSubMenu()) text += ">";
        if (!item->IsEnabled()) text += " (off)";
        items.push_back(text);
    }
    return items;
}

class ButtonMenu : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        tone = Tone("menu_jingle", 0.5f, 10.0);
        other = Tone("other_jingle", 0.25f, 2.0);
    }

    void SetUp() override
    {
        Scripted().Reset();
        // A button starts only into an output that reaches an open one.
        out.Reach();
        // A showdeck of its own, so that the notebook reads its (absent) rows.
        wxGetApp().database.Open(
            CreateShowdeckFile(wxString::FromUTF8(fixtures::dir() + "/menu" + std::to_string(++runs))));
        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        wxGetApp().mainFrame = frame;
        frame->showdeckLoaded = true;
        frame->SetSize(900, 700);
        notebook = new samplerNotebook(frame->modulePanel, out.output, "jplayer_menu_test");
        notebook->SetSize(frame->modulePanel->GetClientSize());
        // Whatever the notebook found stored, the tests make their own groups.
        while (notebook->GetPageCount() > 0) notebook->DeletePage(0);
        frame->Show();
        Scripted().Reset();
    }

    void TearDown() override
    {
        frame->showdeckLoaded = false;
        frame->Destroy();
        ProcessEvents();
        wxGetApp().mainFrame = nullptr;
        if (wxGetApp().database.IsOpen()) wxGetApp().database.Close();
        Scripted().Reset();
    }

    samplerPanelButtons* Group(const wxString& title, int rows = 0, int cols = 2)
    {
        samplerPanelButtons* page = notebook->AddGroupPage(title, rows, cols);
        page->SetSize(notebook->GetClientSize());
        return page;
    }

    vltButtonController* Add(samplerPanelButtons* page, const ButtonData& record)
    {
        auto* button = new vltButtonController(page, wxID_ANY, out.output);
        button->SetData(record);
        page->AddButton(button);
        return button;
    }

    static ButtonData Loaded(const wxString& description = "jingle")
    {
        ButtonData record;
        record.path = tone;
        record.description = description;
        record.hotkey = "65,1,0,0";
        record.midi_trigger = "note_on;1;60";
        return record;
    }

    static ButtonData Empty(const wxString& description)
    {
        ButtonData record;
        record.description = description;
        return record;
    }

    // A right click on the button (or one of its child windows) that
    // chooses the item the callback picks from the menu shown.
    static void RightClick(wxWindow* target, const std::function<int(vltButtonController&, wxMenu&)>& pick)
    {
        Scripted().onPopupMenu = [&pick](wxWindow& window, wxMenu& menu) {
            auto& button = dynamic_cast<vltButtonController&>(window);
            const int id = pick(button, menu);
            if (id != wxNOT_FOUND) ScriptedInteraction::ChooseItem(window, id);
        };
        wxMouseEvent event(wxEVT_RIGHT_DOWN);
        event.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(event);
        Scripted().onPopupMenu = nullptr;
    }

    static void Choose(vltButtonController* button, const wxString& label)
    {
        RightClick(button, [&label](vltButtonController&, wxMenu& menu) {
            const int id = menu.FindItem(label);
            EXPECT_NE(id, wxNOT_FOUND) << S(label);
            return id;
        });
    }

    static void ChooseAt(vltButtonController* button, wxMenu* (vltButtonController::*submenu)() const, size_t position)
    {
        RightClick(button, [&](vltButtonController& b, wxMenu&) {
            wxMenu* menu = (b.*submenu)();
            EXPECT_LT(position, menu->GetMenuItemCount());
            return position < menu->GetMenuItemCount() ? menu->FindItemByPosition(position)->GetId() : wxNOT_FOUND;
        });
    }

    // One file dropped on a loaded button, its question answered Yes, and
    // the new record applied once the toolkit's drop handling has returned.
    static void DropWithYes(vltButtonController* button, const wxString& file)
    {
        Scripted().Reset();
        Scripted().messageBoxAnswers = {wxYES};
        wxArrayString files;
        files.Add(file);
        auto* target = dynamic_cast<vltButtonControllerDropTarget*>(button->GetDropTarget());
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->OnDropFiles(1, 1, files));
        ASSERT_TRUE(RunUntil([&] { return button->data.path == file; }));
    }

    static std::vector<std::string> Boxes()
    {
        std::vector<std::string> boxes;
        for (const RecordedInteraction& call : Scripted().calls)
            if (call.kind == "MessageBox") boxes.push_back(S(call.caption + ": " + call.message));
        return boxes;
    }

    static size_t RegisteredHotkeys(vltButtonController* button)
    {
        size_t n = 0;
        for (Hotkey* hotkey : wxGetApp().hotkeys) n += hotkey->button == button;
        return n;
    }

    static size_t RegisteredTriggers(vltButtonController* button)
    {
        size_t n = 0;
        for (MidiTrigger* trigger : wxGetApp().midiTriggers) n += trigger->button == button;
        return n;
    }

    static std::string tone;
    static std::string other;
    static int runs;
    Output out;
    VeltamoWXframeMain* frame = nullptr;
    samplerNotebook* notebook = nullptr;
};

inline std::string ButtonMenu::tone;
inline std::string ButtonMenu::other;
inline int ButtonMenu::runs = 0;

}  // namespace buttonmenutest

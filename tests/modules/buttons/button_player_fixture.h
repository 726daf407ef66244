// The button player tests' fixture: a main frame with a fresh showdeck, a
// notebook of groups on a virtual output the test can pull, and helpers
// that make groups and buttons.
#pragma once

#include <gtest/gtest.h>

#include <wx/config.h>

#include <string>

#include "ArtTestSupport.h"
#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "audio/VeltamoAudio.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "player_support.h"

namespace buttonplayertest {

class ButtonPlayer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        // The tabs and buttons show the program's art.
        InstallArtProviders(BuildDir() + "/res/std.art#zip:");
        tone = playertest::Tone("button_player_tone", 0.5f, 5.0);
    }

    static void TearDownTestSuite() { RemoveArtProviders(); }

    void SetUp() override
    {
        Scripted().Reset();
        // A button starts only into an output that reaches an open one; a
        // module made later is routed to the same.
        out.Reach();
        VeltamoWXApp& app = wxGetApp();
        app.jplayerTabHeight = -1;
        app.database.Open(
            CreateShowdeckFile(wxString::FromUTF8(fixtures::dir() + "/bp" + std::to_string(++runs))));
        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        app.mainFrame = frame;
        frame->SetSize(900, 700);
        notebook = new samplerNotebook(frame->modulePanel, out.output, "jplayer_1");
        notebook->SetSize(frame->modulePanel->GetClientSize());
        frame->Show();
        ProcessEvents();
        Scripted().Reset();
    }

    void TearDown() override
    {
        // The buttons' players go before the output they mix into.
        notebook->Destroy();
        frame->Destroy();
        ProcessEvents();
        VeltamoWXApp& app = wxGetApp();
        app.mainFrame = nullptr;
        app.database.Close();
        app.jplayerTabHeight = -1;
        Scripted().Reset();
    }

    // A notebook holding only the given groups, in this order.
    void OnlyGroups(std::initializer_list<const char*> titles)
    {
        notebook->DeleteAllPages();
        for (const char* title : titles) notebook->AddGroupPage(title);
    }

    samplerPanelButtons* Page(size_t index) { return notebook->GetGroupPage(index); }

    vltButtonController* AddButton(samplerPanelButtons* page, const wxString& description,
                                   bool withFile = false)
    {
        ButtonData record;
        record.description = description;
        if (withFile) record.path = wxString::FromUTF8(tone);
        auto* button = new vltButtonController(page, wxID_ANY, out.output);
        button->SetData(record);
        page->AddButton(button);
        return button;
    }

    static size_t Count(const std::string& kind, const wxString& caption)
    {
        size_t n = 0;
        for (const RecordedInteraction& call : Scripted().calls)
            if (call.kind == kind && call.caption == caption) ++n;
        return n;
    }

    static std::string tone;
    static int runs;
    playertest::Output out;
    VeltamoWXframeMain* frame = nullptr;
    samplerNotebook* notebook = nullptr;
};

inline std::string ButtonPlayer::tone;
inline int ButtonPlayer::runs = 0;

}  // namespace buttonplayertest

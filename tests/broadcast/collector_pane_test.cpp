// The metadata collector's pane and settings: its controls, the cover
// fitted to the panel (rule and on screen), the default art, the labels,
// the stored rows and the settings dialog through the modal seam.
#include <gtest/gtest.h>

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <fstream>
#include <map>

#include "ArtTestSupport.h"
#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "broadcast/CoverFit.h"
#include "broadcast/VeltamoModuleCaster.h"
#include "broadcast/VeltamoModuleMetaCollector.h"

namespace {

// Checks FitCoverInto: AsIs when the picture fits, Scaled by the smaller of the two ratios, Keep
// when a panel side is 10 or less or a picture side is not positive. For example, 400x200 into
// 100x80 has ratios 0.25 and 0.4, so the width decides and gives 100x50.
TEST(CoverFitRule, NeverEnlargesKeepsTheAspectAndNeverVanishes)
{
    struct Case
    {
        const char* what;
        int panelW, panelH, imageW, imageH;
        CoverFit::Kind kind;
        int w, h;
    };
    // For the half case, 40x13 into 20x80 scales by 0.5 to 20x6.5, which rounds to 7; a 1000x1
    // line scaled by 0.1 would drop to 0 height but keeps 1.
    const Case cases[] = {
        {"smaller than the panel", 100, 80, 40, 30, CoverFit::AsIs, 40, 30},
        {"exactly the panel", 100, 80, 100, 80, CoverFit::AsIs, 100, 80},
        {"too wide", 100, 80, 400, 200, CoverFit::Scaled, 100, 50},
        {"too high", 100, 80, 100, 160, CoverFit::Scaled, 50, 80},
        {"too wide and too high, height decides", 100, 50, 200, 200, CoverFit::Scaled, 50, 50},
        {"too wide and too high, width decides", 50, 100, 200, 200, CoverFit::Scaled, 50, 50},
        {"a half rounds away from zero", 20, 80, 40, 13, CoverFit::Scaled, 20, 7},
        {"a thin line keeps one pixel of height", 100, 100, 1000, 1, CoverFit::Scaled, 100, 1},
        {"a thin column keeps one pixel of width", 50, 50, 1, 1000, CoverFit::Scaled, 1, 50},
        {"one pixel", 11, 11, 1, 1, CoverFit::AsIs, 1, 1},
        {"panel 11 pixels is laid out", 11, 11, 22, 22, CoverFit::Scaled, 11, 11},
        {"panel 10 pixels wide", 10, 80, 40, 30, CoverFit::Keep, 0, 0},
        {"panel 10 pixels high", 100, 10, 40, 30, CoverFit::Keep, 0, 0},
        {"panel of nothing", 0, 0, 40, 30, CoverFit::Keep, 0, 0},
        {"panel of a negative size", -1, -1, 40, 30, CoverFit::Keep, 0, 0},
        {"picture without width", 100, 80, 0, 30, CoverFit::Keep, 0, 0},
        {"picture without height", 100, 80, 40, 0, CoverFit::Keep, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CoverFit fit = FitCoverInto(c.panelW, c.panelH, c.imageW, c.imageH);
        EXPECT_EQ(fit.kind, c.kind);
        // A Keep result carries no size to compare.
        if (c.kind == CoverFit::Keep) continue;
        EXPECT_EQ(fit.width, c.w);
        EXPECT_EQ(fit.height, c.h);
        // Whatever the panel, the fitted size never exceeds the picture.
        EXPECT_LE(fit.width, c.imageW);
        EXPECT_LE(fit.height, c.imageH);
    }
}

// A solid picture whose red channel marks it, so a test can tell which picture the pane is
// showing.
wxImage Picture(int w, int h, unsigned char red)
{
    wxImage picture(w, h);
    picture.SetRGB(wxRect(0, 0, w, h), red, 20, 30);
    return picture;
}

class CollectorPane : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InstallArtProviders(BuildDir() + "/res/std.art#zip:"); }
    static void TearDownTestSuite() { RemoveArtProviders(); }

    void SetUp() override
    {
        // Reset clears the scripted modal answers and their counts left by earlier tests.
        Scripted().Reset();
        static int counter = 0;
        // Each test opens its own new database file through the counter, so stored rows never
        // carry over between tests.
        wxGetApp().database.Open(CreateShowdeckFile(wxGetHomeDir() + wxString::Format("/collector%d", ++counter)));
        frame = new wxFrame(nullptr, wxID_ANY, "collector", wxDefaultPosition, wxSize(400, 300));
        collector = new VeltamoModuleMetaCollector(frame, 1);
        // With the lookup off, nothing in these tests searches online.
        collector->useItunes = false;
        frame->Show();
        ProcessEvents();
    }
    void TearDown() override
    {
        frame->Destroy();
        ProcessEvents();
        wxGetApp().database.Close();
        wxGetApp().metaCollector = nullptr;
    }

    // The module fills the frame; its cover panel follows the sizers.
    wxSize ResizeTo(const wxSize& size)
    {
        frame->SetClientSize(size);
        collector->SetSize(frame->GetClientSize());
        collector->Layout();
        ProcessEvents();
        return CoverPanel()->GetClientSize();
    }
    // dynamic_cast yields null if the cover bitmap's parent is not a wxPanel.
    wxPanel* CoverPanel() const { return dynamic_cast<wxPanel*>(collector->coverBitmap->GetParent()); }
    wxSize Shown() const
    {
        const wxBitmap& shown = collector->coverBitmap->GetBitmap();
        // An invalid bitmap counts as an empty size, so a check can compare against wxSize().
        return shown.IsOk() ? shown.GetSize() : wxSize();
    }
    // Delivers a button event with the given id to the collector as if a button had been pressed
    // there.
    void PressSettings(int id)
    {
        wxCommandEvent press(wxEVT_BUTTON, id);
        collector->ProcessWindowEvent(press);
    }

    wxFrame* frame = nullptr;
    VeltamoModuleMetaCollector* collector = nullptr;
};

TEST_F(CollectorPane, LoadedPaneShowsNoDataYetWithTheDefaultArt)
{
    EXPECT_EQ(collector->GetModuleKey(), "metacollector_1");
    EXPECT_EQ(collector->GetTitle(), "Meta data collector");
    auto* box = dynamic_cast<wxStaticBox*>(collector->labelTitle->GetParent());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetLabel(), "Current data");
    EXPECT_EQ(CoverPanel()->GetParent(), box);
    EXPECT_TRUE(collector->labelTitle->GetFont().GetWeight() >= wxFONTWEIGHT_BOLD);
    EXPECT_FALSE(collector->labelArtist->GetFont().GetWeight() >= wxFONTWEIGHT_BOLD);
    auto* settings = dynamic_cast<wxBitmapButton*>(collector->FindWindow(collector->settingsButtonId));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->GetToolTip(), nullptr);
    EXPECT_EQ(settings->GetToolTip()->GetTip(), "Change the settings here");

    // The pane starts hidden and docked right, with its minimum and floating sizes and its dock
    // proportion all taken from the module's minimum size.
    const wxAuiPaneInfo pane = collector->GetPaneInfo();
    EXPECT_FALSE(pane.IsShown());
    EXPECT_EQ(pane.dock_direction, wxAUI_DOCK_RIGHT);
    EXPECT_EQ(pane.dock_pos, 0);
    EXPECT_EQ(pane.caption, "Meta data collector");
    EXPECT_TRUE(pane.HasCloseButton());
    EXPECT_EQ(pane.min_size, collector->GetMinSize());
    EXPECT_EQ(pane.floating_size, collector->GetMinSize());
    EXPECT_EQ(pane.dock_proportion, collector->GetMinSize().y);

    // A broadcaster registered before the load hears nothing of it.
    wxGetApp().metaCollector = collector;
    auto* caster = new VeltamoModuleCaster(frame, 2);
    caster->LoadModuleData();
    // The layout runs before the load so the cover panel already has a size when the default art
    // is fitted.
    ResizeTo(wxSize(400, 300));
    EXPECT_TRUE(collector->LoadModuleData());
    ProcessEvents();
    // no file source: nothing to poll
    EXPECT_FALSE(collector->pollTimer.IsRunning());
    EXPECT_EQ(collector->labelTitle->GetLabelText(), "Got no data yet.");
    EXPECT_EQ(collector->labelArtist->GetLabelText(), "");
    EXPECT_EQ(collector->labelAlbum->GetLabelText(), "");
    const wxImage art = wxArtProvider::GetBitmap("audio-card-2_128", wxART_OTHER).ConvertToImage();
    ASSERT_TRUE(art.IsOk());
    // The record holds the default art itself, compared pixel by pixel.
    EXPECT_TRUE(SamePixels(collector->metaData.cover, art));
    EXPECT_TRUE(caster->metaData.title.empty());
    EXPECT_FALSE(caster->metaData.cover.IsOk());
}

TEST_F(CollectorPane, ShowDataFitsTheCoverAndKeepsItWhole)
{
    // Both sides must exceed 10 pixels, or FitCover would keep the old picture and the checks
    // below would mean nothing.
    const wxSize panel = ResizeTo(wxSize(260, 140));
    ASSERT_GT(panel.x, 10);
    ASSERT_GT(panel.y, 10);

    // A small cover at its own size.
    collector->metaData.title = "Rock & Roll";
    collector->metaData.artist = "A & B";
    collector->metaData.album = "Live";
    collector->metaData.cover = Picture(8, 6, 200);
    collector->ShowData();
    EXPECT_EQ(collector->labelTitle->GetLabelText(), "Rock & Roll");
    EXPECT_EQ(collector->labelArtist->GetLabelText(), "A & B");
    EXPECT_EQ(collector->labelAlbum->GetLabelText(), "Live");
    // 8x6 fits the panel, so it is shown at its own size.
    EXPECT_EQ(Shown(), wxSize(8, 6));

    // A large one shrunk with its aspect kept; the record keeps it whole.
    collector->metaData.cover = Picture(4000, 1000, 100);
    collector->ShowData();
    // The expected size comes from the rule rather than fixed numbers, since the panel's size
    // follows the sizers.
    const CoverFit expected = FitCoverInto(panel.x, panel.y, 4000, 1000);
    EXPECT_EQ(expected.kind, CoverFit::Scaled);
    EXPECT_EQ(Shown(), wxSize(expected.width, expected.height));
    EXPECT_EQ(collector->metaData.cover.GetSize(), wxSize(4000, 1000));
    // A red value of 100 proves the new picture replaced the 200-red one on screen.
    EXPECT_EQ(collector->coverBitmap->GetBitmap().ConvertToImage().GetRed(0, 0), 100);

    // The panel grows or shrinks: the cover follows without a new track.
    const wxSize larger = ResizeTo(wxSize(400, 300));
    ASSERT_GT(larger.x, panel.x);
    const CoverFit grown = FitCoverInto(larger.x, larger.y, 4000, 1000);
    EXPECT_EQ(Shown(), wxSize(grown.width, grown.height));
    const wxSize smaller = ResizeTo(wxSize(200, 120));
    ASSERT_LT(smaller.x, larger.x);
    const CoverFit shrunk = FitCoverInto(smaller.x, smaller.y, 4000, 1000);
    EXPECT_EQ(Shown(), wxSize(shrunk.width, shrunk.height));

    // No valid picture: the default art goes into the record and is shown.
    collector->metaData.cover = wxImage();
    // An invalid cover is replaced in the record by the 128x128 default art before fitting.
    collector->ShowData();
    ASSERT_TRUE(collector->metaData.cover.IsOk());
    EXPECT_EQ(collector->metaData.cover.GetSize(), wxSize(128, 128));
    const CoverFit art = FitCoverInto(smaller.x, smaller.y, 128, 128);
    EXPECT_EQ(Shown(), wxSize(art.width, art.height));

    // A panel of 10 pixels or less keeps the picture it showed.
    CoverPanel()->SetSize(wxSize(10, 200));
    collector->metaData.cover = Picture(30, 30, 50);
    collector->FitCover();
    EXPECT_EQ(Shown(), wxSize(art.width, art.height));
}

// Rows are written straight to the database and read by a fresh collector. Missing rows leave
// useFile off, useItunes on, no path and "$|$" as separator; " 2x" loads as on and "junk" as off;
// the unknown "other" row is dropped.
TEST_F(CollectorPane, StoredRowsComeBack)
{
    struct Case
    {
        const char* what;
        std::vector<ModuleSettingRow> rows;
        bool useFile, useItunes;
        const char* path;
        const char* separator;
    };
    const Case cases[] = {
        {"no rows", {}, false, true, "", "$|$"},
        {"all rows",
         {{"use_file", "1"}, {"use_itunes", "0"}, {"filepath", "/tmp/it's.txt"}, {"devider", " - "}},
         true,
         false,
         "/tmp/it's.txt",
         " - "},
        {"numbers as read", {{"use_file", " 2x"}, {"use_itunes", "junk"}, {"other", "1"}}, true, false, "", "$|$"},
        {"an empty separator stays empty", {{"devider", ""}}, false, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VeltamoModule::WriteSettingRows(wxGetApp().database, "metacollector_1", c.rows, false);
        auto* loaded = new VeltamoModuleMetaCollector(frame, 1);
        loaded->LoadModuleData();
        EXPECT_EQ(loaded->useFile, c.useFile);
        EXPECT_EQ(loaded->useItunes, c.useItunes);
        EXPECT_EQ(loaded->filePath, c.path);
        EXPECT_EQ(loaded->separator, c.separator);
        // and written back as they came
        loaded->SaveModuleData(false);
        std::map<wxString, wxString> stored;
        for (const ModuleSettingRow& r : loaded->ReadSettingRows()) stored[r.name] = r.value;
        const std::map<wxString, wxString> expected = {{"use_file", c.useFile ? "1" : "0"},
                                                       {"use_itunes", c.useItunes ? "1" : "0"},
                                                       {"filepath", c.path},
                                                       {"devider", c.separator}};
        EXPECT_EQ(stored, expected);
        loaded->SaveModuleData(true);
        EXPECT_TRUE(loaded->ReadSettingRows().empty());
        // Each loaded instance is destroyed so the next case starts with a fresh one.
        loaded->Destroy();
        ProcessEvents();
    }
}

TEST_F(CollectorPane, SettingsDialogTakesItsAnswersOnlyOnOk)
{
    const std::string path = std::string(wxGetHomeDir().utf8_str()) + "/np-dialog.txt";
    // A file source with one line, used later as the path chosen in the dialog.
    std::ofstream(path) << "Song$|$Band\n";
    collector->useFile = false;
    collector->filePath = "";
    collector->separator = "$|$";
    // With useFile off, watching the file starts no poll timer.
    collector->WatchTextFile();
    EXPECT_FALSE(collector->pollTimer.IsRunning());

    // Another button id opens nothing.
    PressSettings(collector->settingsButtonId + 1000);
    EXPECT_EQ(Scripted().Count("ShowModal"), 0u);

    // OK through the dialog's real modal run, after changing every control.
    std::map<std::string, bool> ticked;
    wxString shownSeparator, title;
    // The next ShowModal takes this answer, which runs the dialog's own modal loop and the inner
    // steps while it is up.
    Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
        return ScriptedInteraction::RunModal(dialog, [&](wxDialog& d) {
            title = d.GetTitle();
            // The tick states are recorded before they are changed, to show the dialog opens with
            // the current settings.
            ticked["itunes"] = collector->checkUseItunes->GetValue();
            ticked["file"] = collector->checkUseFile->GetValue();
            EXPECT_EQ(collector->checkUseItunes->GetLabel(), "Use iTunes to complete and correct meta data");
            EXPECT_EQ(collector->checkUseFile->GetLabel(), "Use text file to update meta data");
            EXPECT_EQ(collector->filePicker->GetParent(), &d);
            shownSeparator = collector->separatorText->GetValue();
            collector->checkUseItunes->SetValue(true);
            collector->checkUseFile->SetValue(true);
            collector->filePicker->SetPath(path);
            // ChangeValue sets the separator text without sending a text event.
            collector->separatorText->ChangeValue(" - ");
            ScriptedInteraction::PressButton(d, wxID_OK);
        });
    });
    PressSettings(collector->settingsButtonId);
    EXPECT_EQ(title, "Meta data collector settings");
    EXPECT_EQ(ticked, (std::map<std::string, bool>{{"itunes", false}, {"file", false}}));
    EXPECT_EQ(shownSeparator, "$|$");
    EXPECT_TRUE(collector->useItunes);
    EXPECT_TRUE(collector->useFile);
    EXPECT_EQ(collector->filePath, path);
    EXPECT_EQ(collector->separator, " - ");
    EXPECT_TRUE(collector->pollTimer.IsRunning()) << "the file source now set is polled";
    // Once the dialog is closed, the collector's pointers to its controls are cleared.
    EXPECT_EQ(collector->checkUseFile, nullptr);
    EXPECT_EQ(collector->filePicker, nullptr);
    // nothing was read or stored by the dialog itself
    EXPECT_EQ(collector->metaData.title, "");
    EXPECT_FALSE(collector->lastModified.seen);
    EXPECT_TRUE(collector->ReadSettingRows().empty());

    // Cancel after changing everything changes nothing.
    Scripted().modalAnswers.push_back([&](wxDialog&) {
        EXPECT_EQ(collector->filePicker->GetPath(), path);
        EXPECT_EQ(collector->separatorText->GetValue(), " - ");
        collector->checkUseItunes->SetValue(false);
        collector->checkUseFile->SetValue(false);
        collector->separatorText->ChangeValue("#");
        return int(wxID_CANCEL);
    });
    PressSettings(collector->settingsButtonId);
    EXPECT_TRUE(collector->useItunes);
    EXPECT_TRUE(collector->useFile);
    EXPECT_EQ(collector->separator, " - ");
    // Two runs in all: the press with the other id opened nothing.
    EXPECT_EQ(Scripted().Count("ShowModal"), 2u);
}

} // namespace

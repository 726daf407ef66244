// The General and OSC preference pages against a temporary configuration:
// the bitrate table, the port, and the host lists with their rows.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/dataview.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/spinctrl.h>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "remote/preferencesPanelGeneral.h"
#include "remote/preferencesPanelOSC.h"

namespace {

template <class T> T* Find(wxWindow* root)
{
    for (wxWindow* child : root->GetChildren()) {
        if (auto* hit = dynamic_cast<T*>(child)) return hit;
        if (T* deeper = Find<T>(child)) return deeper;
    }
    return nullptr;
}

class PagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const wxString file = wxFileName::GetHomeDir() + "/pages.ini";
        wxRemoveFile(file);
        delete wxConfigBase::Set(new wxFileConfig("pages", "", file, "", wxCONFIG_USE_LOCAL_FILE));
        frame = new wxFrame(nullptr, wxID_ANY, "host");
        VeltamoWXApp& app = wxGetApp();
        app.oscEnabled = false;
        app.oscPort = 8000;
        app.oscInputFilters.clear();
        app.oscTargets.clear();
    }
    void TearDown() override
    {
        wxGetApp().StopOSCServer();
        frame->Destroy();
        ProcessEvents();
        delete wxConfigBase::Set(nullptr);
    }
    wxFrame* frame = nullptr;
};

} // namespace

TEST_F(PagesTest, BitrateTable)
{
    struct Row {
        const char* stored;
        const char* shown;
    };
    const Row rows[] = {{"64", "64"}, {"128", "128"}, {"320", "320"}, {"999", "192"}, {"", "192"}};
    for (const Row& row : rows) {
        wxGetApp().recordingBitrate = row.stored;
        auto* page = new preferencesPanelGeneral(frame);
        auto* choice = Find<wxChoice>(page);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->GetStringSelection(), row.shown) << row.stored;
        choice->SetStringSelection("256");
        ASSERT_TRUE(page->TransferDataFromWindow());
        EXPECT_EQ(wxGetApp().recordingBitrate, "256");
        EXPECT_EQ(wxConfigBase::Get()->Read("/recording_mp3_bitrate", ""), "256");
        page->Destroy();
    }
}

TEST_F(PagesTest, PortOutsideTheRangeChangesNothing)
{
    VeltamoWXApp& app = wxGetApp();
    app.oscPort = 70000; // from a hand-edited configuration
    preferencesPanelOSC page(frame);
    auto* port = Find<wxSpinCtrl>(&page);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->GetValue(), 8000);
    for (int bad : {0, -1, 65536}) {
        port->SetValue(bad); // clamped by the control to 1..65535
        EXPECT_GE(port->GetValue(), 1);
        EXPECT_LE(port->GetValue(), 65535);
    }
    port->SetValue(9000);
    ASSERT_TRUE(page.TransferDataFromWindow());
    EXPECT_EQ(app.oscPort, 9000u);
    EXPECT_EQ(wxConfigBase::Get()->ReadLong("/osc_port", 0), 9000);
}

TEST_F(PagesTest, HostListsShowGrowAndRebuild)
{
    VeltamoWXApp& app = wxGetApp();
    app.oscInputFilters = {{"localhost", 0, true}, {"10.0.0.2", 0, false}, {"10.0.0.3", 0, true}};
    for (int i = 0; i < 6; ++i) app.oscTargets.push_back({wxString::Format("h%d", i), 9000 + i, true});
    preferencesPanelOSC page(frame);
    // Five rows at least, always one empty row after the entries.
    EXPECT_EQ(page.allowedHostsList->GetItemCount(), 5);
    EXPECT_EQ(page.targetsList->GetItemCount(), 7);
    EXPECT_EQ(page.allowedHostsList->GetTextValue(1, 1), "10.0.0.2");
    EXPECT_FALSE(page.allowedHostsList->GetToggleValue(1, 0));

    // Filling the last empty row adds another: the list grows past five.
    wxDataViewListCtrl* allowed = page.allowedHostsList;
    for (int n = 3; n < 7; ++n) {
        allowed->SetTextValue(wxString::Format("10.0.1.%d", n), unsigned(allowed->GetItemCount() - 1), 1);
        wxDataViewEvent edited(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, allowed, allowed->RowToItem(allowed->GetItemCount() - 1));
        edited.SetEventObject(allowed);
        allowed->ProcessWindowEvent(edited);
    }
    EXPECT_EQ(allowed->GetItemCount(), 9); // the fourth row stays empty in between

    // Rows the lists take and drop.
    wxDataViewListCtrl* targets = page.targetsList;
    targets->SetTextValue("abc", 0, 2);  // host with a port that is no number: port 0
    targets->SetTextValue("", 1, 2);     // no port: dropped
    targets->SetTextValue("", 2, 1);     // no host: dropped
    targets->SetTextValue("   ", 3, 1);  // blanks are a host
    allowed->SetTextValue("", 0, 1);
    ASSERT_TRUE(page.TransferDataFromWindow());
    ASSERT_EQ(app.oscTargets.size(), 4u);
    EXPECT_EQ(app.oscTargets[0].host, "h0");
    EXPECT_EQ(app.oscTargets[0].port, 0);
    EXPECT_EQ(app.oscTargets[1].host, "   ");
    EXPECT_EQ(app.oscTargets[2].host, "h4");
    EXPECT_EQ(app.oscTargets[2].port, 9004);
    ASSERT_EQ(app.oscInputFilters.size(), 6u);
    EXPECT_EQ(app.oscInputFilters[0].host, "10.0.0.2");
    EXPECT_FALSE(app.oscInputFilters[0].active);
    EXPECT_EQ(app.oscInputFilters[5].host, "10.0.1.6");
}

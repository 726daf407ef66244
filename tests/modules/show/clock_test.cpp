// The clock module in a shown frame: the real time at once, one refresh a
// second and no work in between, a time font that grows with the pane, and
// nothing stored or taken by remote.
#include <gtest/gtest.h>

#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wxsqlite3.h>

#include <string>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "controls/vltPanelImage.h"
#include "modules/show/VeltamoModuleClock.h"

namespace {

std::string S(const wxString& text) { return std::string(text.utf8_str()); }

class ClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Scripted().Reset();
        frame = new wxFrame(nullptr, wxID_ANY, "clock", wxPoint(10, 10), wxSize(400, 200));
        frame->SetSizer(new wxBoxSizer(wxVERTICAL));
        clock = Make();
        frame->Show();
        ProcessEvents();
    }

    void TearDown() override
    {
        frame->Destroy();
        ProcessEvents();
        if (wxGetApp().database.IsOpen()) wxGetApp().database.Close();
    }

    VeltamoModuleClock* Make()
    {
        auto* module = new VeltamoModuleClock(frame, -1);
        // a module waits hidden until its pane is shown
        module->Show();
        frame->GetSizer()->Add(module, 1, wxEXPAND);
        frame->Layout();
        return module;
    }

    // The date and the time line as a moment formats them.
    static std::string Date(const wxDateTime& t) { return S(t.Format("%A, %d. %B %Y")); }
    static std::string Time(const wxDateTime& t) { return S(t.Format("%X")); }

    wxFrame* frame = nullptr;
    VeltamoModuleClock* clock = nullptr;
    std::vector<std::string> shown;
    int ticks = 0, paints = 0, refits = 0;
};

TEST_F(ClockTest, ShowsTheRealTimeFromTheStart)
{
    const wxDateTime before = wxDateTime::Now();
    VeltamoModuleClock* fresh = Make();
    const wxDateTime after = wxDateTime::Now();
    // Straight from the constructor, before any layout or event.
    const std::string time = S(fresh->timeLabel->GetLabel());
    EXPECT_TRUE(time == Time(before) || time == Time(after)) << time;
    const std::string date = S(fresh->dateLabel->GetLabel());
    EXPECT_TRUE(date == Date(before) || date == Date(after)) << date;
    EXPECT_EQ(S(fresh->type), "clock");
    EXPECT_EQ(S(fresh->GetTitle()), "Clock");
    EXPECT_TRUE(fresh->timer.IsRunning());
}

// Over four ticks each shows the next second and nothing else happens in
// the pane: no tick in between, no refit of the time font, and no more
// redraws than ticks.
TEST_F(ClockTest, RedrawsOnceASecondAndDoesNothingInBetween)
{
    // members: the handlers may still run while the frame goes
    clock->Bind(wxEVT_TIMER, [this](wxTimerEvent& event) {
        ++ticks;
        event.Skip();
        // after the module's own handler has run
        clock->CallAfter([this] { shown.push_back(S(clock->timeLabel->GetLabel())); });
    });
    clock->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    });
    clock->timeLabel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        ++refits;
        event.Skip();
    });
    // a second clock runs its own timer alongside and shows the same time
    VeltamoModuleClock* other = Make();
    // Each size the X server confirms for the frame lays the panes out
    // again, and on a busy machine the confirmations can still be on their
    // way: the counts start once the layout has held still for 300 ms.
    int refitsBefore = -1;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (refits == refitsBefore) return true;
            refitsBefore = refits;
            ProcessEventsFor(300);
            return false;
        }))
        << refits << " refits";
    ticks = paints = refits = 0;
    shown.clear();

    // however late the ticks come, no more of them than seconds passed
    // (that none is lost is judged in simulated time below)
    const wxDateTime from = wxDateTime::UNow();
    ASSERT_TRUE(RunUntil([&] { return ticks >= 4; }));
    const long seconds = long((wxDateTime::UNow() - from).GetSeconds().ToLong());
    EXPECT_LE(ticks, seconds + 1);
    EXPECT_LE(paints, ticks + 1);
    EXPECT_EQ(refits, 0);
    ASSERT_GE(shown.size(), 2u);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i], shown[i - 1]) << "tick " << i;
    // Each tick lands just after a full second, so it shows the second that
    // has just begun.
    const int seen = ticks;
    ASSERT_TRUE(RunUntil([&] { return ticks > seen; }));
    EXPECT_EQ(S(clock->timeLabel->GetLabel()), Time(wxDateTime::Now()));
    ProcessEventsFor(100);
    EXPECT_EQ(S(other->timeLabel->GetLabel()), S(clock->timeLabel->GetLabel()));
}

// On a clock the test moves: each tick, however late or a little early its
// timer fires, shows the second after the one before, none skipped and none
// twice, as long as no tick is a whole second late.
TEST_F(ClockTest, EachTickShowsTheNextSecondHoweverLateItsTimerFires)
{
    wxDateTime moment(31, wxDateTime::Dec, 2025, 23, 59, 58, 950);
    clock->now = [&moment] { return moment; };
    wxTimerEvent tick(clock->timer);
    clock->OnTimer(tick);
    EXPECT_EQ(S(clock->timeLabel->GetLabel()), Time(moment));
    // how late each timer fires, in ms; a timer may fire a little early
    const int late[] = {0, -19, 3, 250, 600, 979, -10, 40, 0, 500, 979, 979, 1, -19, 700, 20};
    wxDateTime shown = moment;
    for (int round = 0; round < 3; ++round)
        for (int ms : late) {
            SCOPED_TRACE(S(moment.Format("%H:%M:%S.%l")) + " then " + std::to_string(ms) + " ms late");
            moment += wxTimeSpan::Milliseconds(clock->timer.GetInterval() + ms);
            clock->OnTimer(tick);
            shown += wxTimeSpan::Seconds(1);
            EXPECT_EQ(S(clock->timeLabel->GetLabel()), Time(shown));
            EXPECT_EQ(S(clock->dateLabel->GetLabel()), Date(shown));
        }
    clock->now = [] { return wxDateTime::UNow(); };
    clock->OnTimer(tick);
}

TEST_F(ClockTest, TallerPaneEnlargesOnlyTheTime)
{
    // The X server confirms a new size when it gets to it, and on a busy
    // machine the confirmation of an earlier size can still be on its way:
    // the pane is measured once it has held the size asked for.
    const auto resize = [&](int height) {
        frame->SetClientSize(400, height);
        const auto settled = [&] {
            frame->Layout();
            return clock->GetSize().y == height;
        };
        ASSERT_TRUE(RunUntil(settled)) << "pane height " << height;
        ProcessEventsFor(150);
        ASSERT_TRUE(RunUntil(settled)) << "pane height " << height;
    };
    resize(120);
    const int smallTime = clock->timeLabel->GetFont().GetPointSize();
    const wxFont date = clock->dateLabel->GetFont();

    resize(400);
    EXPECT_GT(clock->timeLabel->GetFont().GetPointSize(), smallTime);
    EXPECT_EQ(clock->dateLabel->GetFont(), date);
}

TEST_F(ClockTest, TakesNoCommandsAndStoresNoRows)
{
    VeltamoWXApp& app = wxGetApp();
    app.database.Open(CreateShowdeckFile(wxGetHomeDir() + "/clockshow"));
    const std::string time = S(clock->timeLabel->GetLabel());
    for (const char* name : {"stopall", "toggle_talkover", "next", ""}) {
        RemoteCommand command;
        command.command = name;
        command.intValue = 1;
        clock->OnRemoteCommand(command);
    }
    EXPECT_TRUE(clock->timer.IsRunning());
    EXPECT_TRUE(clock->LoadModuleData());
    EXPECT_TRUE(clock->SaveModuleData(false));
    wxSQLite3Statement count = app.database.PrepareStatement("SELECT COUNT(*) FROM variables WHERE module=?;");
    count.Bind(1, clock->GetModuleKey());
    EXPECT_EQ(count.ExecuteScalar(), 0);
    EXPECT_EQ(Scripted().calls.size(), 0u);
}

}  // namespace

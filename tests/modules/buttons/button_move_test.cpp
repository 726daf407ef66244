// The jingle button's moves inside its page: Ctrl and the left button take
// it to another cell while its player sounds on, on buttons in a page of a
// real group notebook, with the real pointer of the test's display.
#include "button_menu_fixture.h"

#include <vector>

#include "modules/buttons/ButtonRows.h"

using namespace buttonmenutest;

namespace {

// What the toolkit does when another window takes the pointer.
struct CaptureLoss : wxWindow
{
    using wxWindowBase::NotifyCaptureLost;
};

// Ctrl and the left button move a button inside its page; the pointer is
// the real one of the test's display.
class ButtonMove : public ButtonMenu
{
protected:
    void SetUp() override
    {
        ButtonMenu::SetUp();
        page = Group("A");
        for (const char* name : {"one", "two", "three"}) buttons.push_back(Add(page, Loaded(name)));
        notebook->SetSelection(0);
        ProcessEventsFor(100);
    }

    // Puts the pointer at a point of the page (may be outside it) and lets
    // the moving button see it.
    void PointerAt(vltButtonController* button, wxPoint at)
    {
        page->WarpPointer(at.x, at.y);
        ProcessEventsFor(20);
        wxMouseEvent motion(wxEVT_MOTION);
        motion.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(motion);
    }

    static void Mouse(vltButtonController* button, wxEventType type, bool ctrl)
    {
        wxMouseEvent event(type);
        event.SetEventObject(button);
        event.SetControlDown(ctrl);
        button->GetEventHandler()->ProcessEvent(event);
    }

    samplerPanelButtons* page = nullptr;
    std::vector<vltButtonController*> buttons;
};

TEST_F(ButtonMove, ToTheFirstCellAndKeptInsideThePage)
{
    vltButtonController* last = buttons[2];
    Mouse(last, wxEVT_LEFT_DOWN, true);
    ASSERT_TRUE(last->IsMoving());
    EXPECT_FALSE(last->player->IsPlaying());
    EXPECT_TRUE(page->placeholder->IsShown());
    // Still one of the page's, in the cell it holds for now.
    EXPECT_EQ(page->GetButtons(), (std::vector<vltButtonController*>{buttons[0], buttons[1], last}));

    const wxSize area = page->GetClientSize();
    const wxSize size = last->GetSize();
    PointerAt(last, wxPoint(area.x + 300, area.y + 300));
    EXPECT_EQ(last->GetPosition(), wxPoint(area.x - size.x, area.y - size.y));
    PointerAt(last, wxPoint(-300, -300));
    EXPECT_EQ(last->GetPosition(), wxPoint(0, 0));
    PointerAt(last, wxPoint(-300, -300));  // the page tracks where it is now

    Mouse(last, wxEVT_LEFT_UP, false);
    EXPECT_FALSE(last->IsMoving());
    EXPECT_FALSE(last->HasCapture());
    EXPECT_FALSE(page->placeholder->IsShown());
    // No Punch release, no press: the button-up ended the move only.
    EXPECT_FALSE(last->player->IsPlaying());
    EXPECT_EQ(page->GetButtons(), (std::vector<vltButtonController*>{last, buttons[0], buttons[1]}));
}

// One tick of a timer, as its owner gets it.
void Tick(wxEvtHandler* owner, wxTimer& timer)
{
    wxTimerEvent event(timer);
    owner->ProcessEvent(event);
}

// A playing button moved with Ctrl and the mouse stays one of its page's
// while it moves and after it is dropped: its time goes on, it blinks, its
// group's tab shows a player, the page's and the tab's watches go on, and a
// save meanwhile keeps it.
TEST_F(ButtonMove, APlayingButtonKeepsCountingThroughIt)
{
    samplerPanelButtons* other = Group("B");
    notebook->SetSelection(0);
    vltButtonController* button = buttons[1];
    ASSERT_TRUE(button->Play());
    out.Pull(100);
    Tick(page, page->blinkTimer);
    const wxString before = button->GetTimeText();

    // Every way the page and the tab look at it, one step of 1.5 s each.
    auto expectFollowed = [&](const char* when) {
        SCOPED_TRACE(when);
        const wxString last = button->GetTimeText();
        out.Pull(1500);
        std::vector<wxColour> shown;
        for (int i = 0; i < 2; ++i) {
            Tick(page, page->blinkTimer);
            Tick(notebook, notebook->tabTimer);
            shown.push_back(button->GetBackgroundColour());
        }
        EXPECT_NE(S(button->GetTimeText()), S(last));
        EXPECT_NE(shown[0], shown[1]);
        EXPECT_TRUE(page->blinkTimer.IsRunning());
        EXPECT_TRUE(notebook->tabTimer.IsRunning());
        EXPECT_TRUE(page->IsAnyPlaying());
        EXPECT_FALSE(other->IsAnyPlaying());
        EXPECT_TRUE(notebook->GetPageBitmap(0).IsSameAs(notebook->playBitmap));
        const std::vector<vltButtonController*> buttons = page->GetButtons();
        EXPECT_NE(std::find(buttons.begin(), buttons.end(), button), buttons.end());
        ASSERT_TRUE(notebook->SaveSampleSet(false));
        std::vector<std::string> stored;
        for (const ButtonRow& row : ReadButtonSet(wxGetApp().database, "jplayer_menu_test", "").buttons)
            stored.push_back(S(row.data.description));
        EXPECT_EQ(stored.size(), 3u);
        EXPECT_NE(std::find(stored.begin(), stored.end(), "two"), stored.end());
    };
    Mouse(button, wxEVT_LEFT_DOWN, true);
    ASSERT_TRUE(button->IsMoving());
    expectFollowed("while it moves");
    Mouse(button, wxEVT_LEFT_UP, false);
    ASSERT_FALSE(button->IsMoving());
    expectFollowed("once it is dropped");
    EXPECT_NE(S(button->GetTimeText()), S(before));
    button->Stop(0);
}

// A Ctrl-click that never moves the pointer leaves every button where it
// was, and so the numbers the remote trigger and the showdeck know them by.
TEST_F(ButtonMove, ACtrlClickWithoutMovingLeavesTheButtonInItsCell)
{
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(i);
        Mouse(buttons[i], wxEVT_LEFT_DOWN, true);
        ASSERT_TRUE(buttons[i]->IsMoving());
        Mouse(buttons[i], wxEVT_LEFT_UP, true);
        EXPECT_FALSE(buttons[i]->IsMoving());
        EXPECT_EQ(page->GetButtons(), buttons);
        EXPECT_FALSE(buttons[i]->player->IsPlaying());
    }
}

TEST_F(ButtonMove, WhereNoCellMatchesTheButtonGoesLast)
{
    // Three buttons in two columns leave the bottom right cell free.
    vltButtonController* first = buttons[0];
    Mouse(first, wxEVT_LEFT_DOWN, true);
    const wxSize area = page->GetClientSize();
    PointerAt(first, wxPoint(area.x, area.y));
    PointerAt(first, wxPoint(area.x, area.y));
    Mouse(first, wxEVT_LEFT_UP, false);
    EXPECT_EQ(page->GetButtons(), (std::vector<vltButtonController*>{buttons[1], buttons[2], first}));
}

TEST_F(ButtonMove, ALostCaptureEndsTheMoveAtTheLastTrackedCell)
{
    vltButtonController* middle = buttons[1];
    Mouse(middle, wxEVT_LEFT_DOWN, true);
    PointerAt(middle, wxPoint(0, 0));
    PointerAt(middle, wxPoint(0, 0));
    CaptureLoss::NotifyCaptureLost();
    EXPECT_FALSE(middle->IsMoving());
    EXPECT_FALSE(page->placeholder->IsShown());
    EXPECT_EQ(page->GetButtons(), (std::vector<vltButtonController*>{middle, buttons[0], buttons[2]}));
    // A click after it is a press again.
    Mouse(middle, wxEVT_LEFT_DOWN, false);
    EXPECT_TRUE(middle->player->IsPlaying());
    middle->Stop(0);
}

}  // namespace

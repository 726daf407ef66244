// The fade-time list over sequences of set times and user entries, the
// number prompt behind "user defined ...", and what the owner's selection
// handler reads.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include <climits>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "controls/vltFadeTimeChoice.h"

namespace {

// The items of a fresh control: seven set times, then the prompt item, which stays last even when
// a custom time is added above them.
const std::vector<wxString> fixedItems = {"0 ms",    "100 ms",  "250 ms",  "500 ms",
                                          "1000 ms", "2000 ms", "4000 ms", "user defined ..."};

std::vector<wxString> Items(const wxChoice& choice)
{
    std::vector<wxString> items;
    for (unsigned int i = 0; i < choice.GetCount(); ++i) items.push_back(choice.GetString(i));
    return items;
}

// A custom time sits above the fixed items, so "750 ms" gives nine items with "750 ms" at index 0;
// an empty string means no custom item.
std::vector<wxString> WithCustom(const wxString& custom)
{
    std::vector<wxString> items = fixedItems;
    if (!custom.empty()) items.insert(items.begin(), custom);
    return items;
}

class FadeTimeChoiceTest : public ::testing::Test
{
protected:
    // Resetting the scripted interaction first means prompt counts and queued answers left over
    // from an earlier test cannot leak into this one.
    void SetUp() override
    {
        Scripted().Reset();
        seen.clear();
        read.clear();
        frame = new wxFrame(nullptr, wxID_ANY, "fade", wxPoint(40, 40), wxSize(300, 120));
        auto* page = new wxPanel(frame);
        choice = new vltFadeTimeChoice(page, wxID_ANY);
        // Owners listen on the control itself or further up; both must see
        // a real time, never the prompt item.
        auto record = [this](wxCommandEvent& event) {
            // The text and the time are read inside the handler, so they show what an owner sees
            // at that moment; Skip lets the event climb from the control to the page, so each pick
            // records two entries.
            seen.push_back(choice->GetStringSelection());
            read.push_back(choice->GetFadeTime());
            event.Skip();
        };
        choice->Bind(wxEVT_CHOICE, record);
        page->Bind(wxEVT_CHOICE, record);
        frame->Show();
        ProcessEvents();
    }
    void TearDown() override
    {
        frame->Destroy();
        ProcessEvents();
        Scripted().Reset();
    }

    // What the toolkit does when the user picks an item from the list.
    void Pick(int index)
    {
        // The selection changes before the event is sent, as it has when the toolkit reports a
        // real pick.
        choice->SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(index);
        event.SetString(choice->GetString(index));
        // Sent through the control's handler chain, where the control can swap the prompt item for
        // the entered time before the owners' listeners read it.
        choice->ProcessWindowEvent(event);
    }

    void PickUserDefined(long answer)
    {
        // The answer is queued before the pick so that the scripted number prompt returns it; -1
        // acts as a cancelled prompt.
        Scripted().numberAnswers.push_back(answer);
        // The last index is always the prompt item, whether or not a custom item sits on top.
        Pick(static_cast<int>(choice->GetCount()) - 1);
    }

    wxFrame* frame = nullptr;
    vltFadeTimeChoice* choice = nullptr;
    std::vector<wxString> seen;
    std::vector<unsigned int> read;
};

// One step: a time the owner sets, or a "user defined ..." pick answered
// with a number (-1: cancelled).
struct Step
{
    // Set passes value to SetFadeTime; User picks the prompt item and answers it with value.
    enum Kind { Set, User } kind;
    long value;
};

} // namespace

TEST_F(FadeTimeChoiceTest, ItemsAndSelectionAfterSequences)
{
    // UINT_MAX shows that a time past the int range is kept and printed unsigned, as "4294967295
    // ms".
    const unsigned int huge = UINT_MAX;
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        wxString custom; // empty: no custom item
        wxString selected;
        unsigned int time;
    };
    // Entries are accepted from 0 to 60000, and 60001 leaves the earlier selection in place. An
    // entered time that is already listed, such as 3000 or 4000, is selected as it is and removes
    // any custom item.
    const Case cases[] = {
        {"a listed time", {{Step::Set, 500}}, "", "500 ms", 500},
        {"zero is its own item", {{Step::Set, 0}}, "", "0 ms", 0},
        {"an unlisted time goes to the top", {{Step::Set, 750}}, "750 ms", "750 ms", 750},
        {"a new unlisted time replaces the old one",
         {{Step::Set, 750}, {Step::Set, 1200}}, "1200 ms", "1200 ms", 1200},
        {"a listed time keeps the custom item", {{Step::Set, 750}, {Step::Set, 500}}, "750 ms",
         "500 ms", 500},
        {"setting the custom time again keeps one item",
         {{Step::Set, 750}, {Step::Set, 500}, {Step::Set, 750}}, "750 ms", "750 ms", 750},
        {"a time beyond the int range", {{Step::Set, long(huge)}}, "4294967295 ms",
         "4294967295 ms", huge},
        {"an entered listed time drops the custom item", {{Step::Set, 750}, {Step::User, 250}},
         "", "250 ms", 250},
        {"a cancelled entry keeps the custom time", {{Step::Set, 750}, {Step::User, -1}},
         "750 ms", "750 ms", 750},
        {"a cancelled entry keeps a listed time", {{Step::Set, 100}, {Step::User, -1}}, "",
         "100 ms", 100},
        {"the largest entry", {{Step::Set, 500}, {Step::User, 60000}}, "60000 ms", "60000 ms",
         60000},
        {"an entry of zero", {{Step::Set, 750}, {Step::User, 0}}, "", "0 ms", 0},
        {"an entry above the range changes nothing", {{Step::Set, 500}, {Step::User, 60001}},
         "", "500 ms", 500},
        {"two entries in a row",
         {{Step::Set, 500}, {Step::User, 3000}, {Step::User, 4000}}, "", "4000 ms", 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's own SetUp has already run once, and its TearDown runs again at the end, so
        // each case gets a new control without leaking a frame.
        TearDown(); // a fresh control for each sequence
        SetUp();
        for (const Step& step : c.steps) {
            if (step.kind == Step::Set) choice->SetFadeTime(static_cast<unsigned int>(step.value));
            else PickUserDefined(step.value);
        }
        EXPECT_EQ(Items(*choice), WithCustom(c.custom));
        EXPECT_EQ(choice->GetStringSelection(), c.selected);
        EXPECT_EQ(choice->GetFadeTime(), c.time);
        // Neither listener ever sees the prompt item's text, in any sequence.
        for (const wxString& text : seen) EXPECT_NE(text, "user defined ...");
    }
}

TEST_F(FadeTimeChoiceTest, OwnerHandlersReadTheEnteredTime)
{
    choice->SetFadeTime(750);
    PickUserDefined(1500);
    // The control's own listener and the page's each ran once.
    EXPECT_EQ(seen, (std::vector<wxString>{"1500 ms", "1500 ms"}));
    EXPECT_EQ(read, (std::vector<unsigned int>{1500, 1500}));

    seen.clear();
    read.clear();
    // A cancelled prompt still reaches both owners, and they read the previous time, 1500.
    PickUserDefined(-1);
    EXPECT_EQ(seen, (std::vector<wxString>{"1500 ms", "1500 ms"}));
    EXPECT_EQ(read, (std::vector<unsigned int>{1500, 1500}));

    // An ordinary item goes to the owner as it is, without a prompt.
    seen.clear();
    Scripted().Reset();
    // After the entry of 1500, "1500 ms" is at index 0 and "0 ms" at 1, so index 2 is "100 ms".
    Pick(2); // "100 ms" below the custom item
    EXPECT_EQ(seen, (std::vector<wxString>{"100 ms", "100 ms"}));
    EXPECT_EQ(Scripted().Count("GetNumberFromUser"), 0u);
}

TEST_F(FadeTimeChoiceTest, PromptOffersTheLastTimeWithinItsRange)
{
    choice->SetFadeTime(2000);
    PickUserDefined(-1);
    choice->SetFadeTime(800);
    PickUserDefined(300);
    PickUserDefined(-1);

    // Three prompts were shown, one for each pick of the prompt item; the Set calls add none.
    ASSERT_EQ(Scripted().Count("GetNumberFromUser"), 3u);
    const std::vector<long> defaults = {2000, 800, 300};
    for (size_t i = 0; i < 3; ++i) {
        const RecordedInteraction& call = Scripted().calls[i];
        EXPECT_EQ(call.message, "Please give a time for the fade in ms:");
        EXPECT_EQ(call.caption, "Set fade time");
        // The default offered is the current time: 2000, then 800 after SetFadeTime, then 300
        // taken from the accepted entry; the range 0 to 60000 follows it.
        EXPECT_EQ(call.numbers, (std::vector<long>{defaults[i], 0, 60000}));
    }
}

TEST_F(FadeTimeChoiceTest, NothingSelectedBeforeTheFirstTime)
{
    EXPECT_EQ(Items(*choice), fixedItems);
    EXPECT_EQ(choice->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(choice->GetName(), "choice");
    // Negative times return 0 and leave the items as they were; 1000 returns 4, the index of "1000
    // ms", while 1234 is inserted as a custom item and returns 0.
    EXPECT_EQ(choice->FillItems(-1), 0);
    EXPECT_EQ(choice->FillItems(-5), 0);
    EXPECT_EQ(Items(*choice), fixedItems);
    EXPECT_EQ(choice->FillItems(1000), 4);
    EXPECT_EQ(choice->FillItems(1234), 0);
    EXPECT_EQ(choice->GetString(0), "1234 ms");
}

TEST(FadeTimeFromUser, AnswerOrCurrentTime)
{
    struct Case
    {
        long answer;
        unsigned int expected;
    };
    // A cancel (-1) and an answer out of range (60001) both give back the current time of 900;
    // both ends of the range, 0 and 60000, are accepted.
    const Case cases[] = {{-1, 900}, {0, 0}, {60000, 60000}, {60001, 900}, {1234, 1234}};
    for (const Case& c : cases) {
        Scripted().Reset();
        Scripted().numberAnswers.push_back(c.answer);
        EXPECT_EQ(GetFadeTimeFromUser(900), c.expected) << c.answer;
    }
    Scripted().Reset();
}

// What a show's close takes with it: the information bar's lines about the
// show that goes, whatever opens next.
#include "frame_fixture.h"

#include <string>

#include "ScriptedInteraction.h"
#include "audio/VeltamoAudio.h"

using namespace frametest;

namespace {

class ShowdeckClose : public FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        LookUpTracksOnlyHere();
    }
    static void TearDownTestSuite() { LookUpTracksAsConfigured(); }

    // A show whose button player holds one button of a file that is not
    // there (none without missing).
    static wxString ShowMissing(const char* missing)
    {
        const wxString path = CreateShowdeckFile(NewShowdeckPath());
        std::string sql = "DELETE FROM modules;"
                          "INSERT INTO modules (type, path, title) VALUES ('jplayer', '1', 'Jingles');"
                          "INSERT INTO jinglegroups (type, groupname) VALUES ('jplayer_1', 'Intro');";
        if (missing)
            sql += std::string("INSERT INTO jingles (type, grouping, grouppos, path, description) VALUES "
                               "('jplayer_1', 'Intro', 0, '/nonexistent/") +
                   missing + "', 'gone');";
        wxSQLite3Database db;
        db.Open(path);
        db.ExecuteUpdate(wxString::FromUTF8(sql.c_str()));
        return path;
    }
};

// The bar names the first show's missing file; the next show opened shows
// its own problems only, and nothing when it has none.
TEST_F(ShowdeckClose, TheBarKeepsNoProblemOfAShowClosed)
{
    struct Case
    {
        const char* name;
        const char* nextMissing;  // null: the next show loads cleanly
    };
    const Case cases[] = {
        {"a clean show opened next", nullptr},
        {"a show with a problem of its own opened next", "next.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFrame(false);
        frame->Show();
        ASSERT_TRUE(frame->LoadShowdeck(ShowMissing("first.wav")));
        ProcessEvents();
        ASSERT_TRUE(frame->infoBar->IsShown());
        ASSERT_TRUE(frame->shownInfoMessage.Contains("first.wav")) << S(frame->shownInfoMessage);

        OpenShow(ShowMissing(c.nextMissing));
        EXPECT_FALSE(frame->shownInfoMessage.Contains("first.wav")) << S(frame->shownInfoMessage);
        EXPECT_EQ(frame->infoBar->IsShown(), c.nextMissing != nullptr);
        if (c.nextMissing) {
            EXPECT_TRUE(frame->shownInfoMessage.Contains(c.nextMissing)) << S(frame->shownInfoMessage);
        }
        DropFrame();
    }
}

} // namespace

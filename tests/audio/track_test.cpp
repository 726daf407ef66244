// The track record: descriptions from tags and names, the problem texts,
// lengths from points and tempo, and the application's track list.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/Track.h"
#include "player_support.h"

using namespace playertest;

namespace {

class Track : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }
    void SetUp() override { Scripted().Reset(); }
    static bool Listed(const vltAudioTrack* t)
    {
        // The application's track list holds non-const pointers, so the lookup casts the constness
        // away; a count of exactly 1 means the track registered itself on construction.
        return wxGetApp().tracks.count(const_cast<vltAudioTrack*>(t)) == 1;
    }
};

TEST_F(Track, DescriptionComesFromTheCallerTagsOrFileName)
{
    // 88200 interleaved samples at 44100 Hz stereo make one second of a constant quarter-scale
    // signal, hence the expected length near 1.0.
    const std::vector<float> tone(44100 * 2, 0.25f);
    struct Case
    {
        const char* file;
        const char* lame;
        const char* given;
        const char* description;
        const char* comment;
    };
    // Expected: artist and title join as "A - T", either alone stands by itself, and with no tags
    // the file name is used. A non-empty given description wins over the tags, while the comment
    // tag is still read.
    const Case cases[] = {
        {"both", "--ta A --tt T --tc Note", "", "A - T", "Note"},
        {"title", "--tt T", "", "T", ""},
        {"artist", "--ta A", "", "A", ""},
        {"Song One", "", "", "Song One", ""},
        {"given", "--ta A --tt T --tc Kept", "Mine", "Mine", "Kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = fixtures::write(c.file, fixtures::Format::Mp3, tone, 2, 44100, c.lame);
        wxString errors;
        vltAudioTrack track(wxString::FromUTF8(path.c_str()), c.given, &errors, true);
        EXPECT_TRUE(track.valid);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(track.description, c.description);
        EXPECT_EQ(track.comment, c.comment);
        EXPECT_NEAR(track.length, 1.0, 0.06);  // the encoder pads a little
        EXPECT_TRUE(Listed(&track));
    }
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(Track, ProblemsAreCollectedOrShown)
{
    struct Case
    {
        const char* path;
        const char* given;
        bool check;
        const char* description;
        const char* problem;
    };
    // The same bad-extension and unopenable-file problems are expected with checking on or off;
    // when no description is given, the unopenable "/x/a.mp3" takes "a" from its file name.
    const Case cases[] = {
        {"/x/notes.txt", "", true, "", "Not supported file extension at /x/notes.txt"},
        {"/x/notes.txt", "Given", true, "Given", "Not supported file extension at /x/notes.txt"},
        {"/x/a.mp3", "", false, "a", "Could not open file /x/a.mp3!"},
        {"/x/a.mp3", "", true, "a", "Could not open file /x/a.mp3!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        wxString errors;
        vltAudioTrack track(c.path, c.given, &errors, c.check);
        EXPECT_FALSE(track.valid);
        EXPECT_EQ(track.description, c.description);
        EXPECT_EQ(track.length, 0.0);
        EXPECT_EQ(errors, c.problem);
        EXPECT_TRUE(Listed(&track));  // an invalid track is listed too until deleted

        // An error string that already holds text gets the new problem appended after a newline.
        wxString collected = "first line";
        vltAudioTrack again(c.path, c.given, &collected, c.check);
        EXPECT_EQ(collected, wxString("first line\n") + c.problem);
    }
    {
        // With no error string, the problem is shown in a message box captioned "Error" instead of
        // being collected.
        vltAudioTrack shown("/x/a.mp3", "", nullptr, false);
        ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
        EXPECT_EQ(Scripted().calls[0].message, "Could not open file /x/a.mp3!");
        EXPECT_EQ(Scripted().calls[0].caption, "Error");
    }
    // Every track made above has been destroyed by now, and the list is empty again, so
    // destruction removes a track from it.
    EXPECT_TRUE(wxGetApp().tracks.empty());
}

TEST_F(Track, LengthFollowsPointsAndTempo)
{
    const std::string path = Tone("len", 0.5f, 4.0);  // 44100 Hz stereo float
    // One second in bytes: 44100 frames times 2 channels times 4 bytes per float sample.
    const uint64_t second = 352800;
    vltAudioTrack track(wxString::FromUTF8(path.c_str()), "", nullptr, false);
    struct Case
    {
        const char* name;
        uint64_t start, end;
        float tempo;
        double length;
    };
    // Tempo is a percentage change: +100 plays twice as fast, so the 2 s span gives 1.0; -50 plays
    // at half speed, so the 4 s file gives 8.0.
    const Case cases[] = {
        {"whole file", 0, 0, 0.0f, 4.0},
        {"one second in", second, 0, 0.0f, 3.0},
        {"to an end point", second, 3 * second, 0.0f, 2.0},
        {"faster", second, 3 * second, 100.0f, 1.0},
        {"slower", 0, 0, -50.0f, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track.SetStartPosition(c.start);
        track.SetEndPosition(c.end);
        track.SetTempo(c.tempo);
        EXPECT_NEAR(track.length, c.length, 0.01);
    }
    // a file that no longer opens keeps the length
    track.SetPath("/gone/away.wav");
    const double kept = track.length;
    track.SetStartPosition(0);
    EXPECT_EQ(track.length, kept);
}

TEST_F(Track, CopiesAndCdTracks)
{
    const size_t before = wxGetApp().tracks.size();
    // This constructor builds a CD track whose length is passed in, not measured, and it is kept
    // out of the track list.
    vltAudioTrack cd(0, 3, "Track 4", 181.0);
    EXPECT_EQ(wxGetApp().tracks.size(), before);  // CD tracks are not listed
    EXPECT_TRUE(cd.valid);
    EXPECT_EQ(cd.length, 181.0);
    cd.SetStartPosition(1000);  // never measured
    EXPECT_EQ(cd.length, 181.0);
    cd.SetDragMarker(true);
    {
        // A copy takes the CD number and description but not the drag marker, and unlike its
        // source it is listed.
        vltAudioTrack copy(cd);
        EXPECT_FALSE(copy.dragged);
        EXPECT_EQ(copy.cdTrack, 3);
        EXPECT_EQ(copy.description, "Track 4");
        EXPECT_TRUE(Listed(&copy));
    }
    // Destroying the copy takes it off the list again.
    EXPECT_EQ(wxGetApp().tracks.size(), before);
}

}  // namespace

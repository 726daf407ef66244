// The names a show file goes by, as the file commands take them: the
// extension a new file gets, in the scripted and in the toolkit's own save
// dialog, and the open show known by any name that leads to its file or is
// the name its saves write.
#include "frame_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScriptedInteraction.h"
#include "app/Playlist.h"
#include "other_copy.h"
#include "test_files.h"

using namespace frametest;

namespace {

class ShowdeckNames : public FrameTest
{
};

std::vector<std::string> PlaylistNames()
{
    std::vector<std::string> names;
    for (Playlist* playlist : wxGetApp().playlists) names.push_back(S(playlist->name));
    return names;
}

// Every command that makes a show file gives the name the extension once:
// added where the name lacks it (compared with case), and not again where
// the name was typed with it. The save dialog shows an offered name with its
// extension and selects only the part before it, so a name typed over that
// with its extension comes back with the extension twice. Where the file
// made is not the one the dialog asked about, and one is there, the command
// asks before it replaces it.
TEST_F(ShowdeckNames, ANewShowFileTakesItsExtensionOnce)
{
    struct Command
    {
        const char* name;
        long VeltamoWXframeMain::*id;
    };
    const Command commands[] = {
        {"new", &VeltamoWXframeMain::idNewShowdeck},
        {"save as", &VeltamoWXframeMain::idSaveShowdeckAs},
        {"save with audio", &VeltamoWXframeMain::idSaveShowdeckWithAudio},
    };
    struct Answer
    {
        const char* dialog;  // what the dialog gave
        const char* made;
    };
    const Answer answers[] = {
        {"ro", "ro.showdeck"},
        {"ro.showdeck", "ro.showdeck"},
        {"ro.showdeck.showdeck", "ro.showdeck"},
        {"ro.SHOWDECK", "ro.SHOWDECK.showdeck"},
    };
    MakeFrame(true);
    for (const Command& command : commands)
    for (const Answer& answer : answers) {
        SCOPED_TRACE(std::string(command.name) + ", " + answer.dialog);
        TempFolder folder;
        Scripted().Reset();
        Scripted().fileAnswers.push_back(folder.Path(answer.dialog));
        ASSERT_TRUE(Choose(frame->*command.id));
        ProcessEvents();
        EXPECT_EQ(ShownErrors(), std::vector<std::string>{});
        EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
        EXPECT_EQ(S(wxGetApp().showdeckPath), S(folder.Path(answer.made)));
        EXPECT_EQ(S(frame->GetTitle()), S("Veltamo | " + wxString(answer.made)));
        EXPECT_EQ(FileDigests(folder).count(answer.made), 1u);
        // The running show goes on from a file of its own.
        Scripted().Reset();
        Scripted().fileAnswers.push_back(showdeck);
        ASSERT_TRUE(Choose(frame->idOpenShowdeck));
        ProcessEvents();
        ASSERT_EQ(S(wxGetApp().showdeckPath), S(showdeck));
    }

    // A show at the name made, which the dialog did not ask about: asked,
    // and kept as it is on No.
    for (const Command& command : commands)
    for (const char* dialog : {"ro", "ro.showdeck.showdeck"}) {
        SCOPED_TRACE(std::string(command.name) + ", over a show, " + dialog);
        TempFolder folder;
        const wxString there = folder.Path("ro.showdeck");
        AddShow(there, "there");
        const std::map<std::string, std::string> before = FileDigests(folder);
        Scripted().Reset();
        Scripted().fileAnswers.push_back(folder.Path(dialog));
        Scripted().messageBoxAnswers.push_back(wxNO);
        ASSERT_TRUE(Choose(frame->*command.id));
        ProcessEvents();
        ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
        EXPECT_EQ(S(Scripted().calls.back().message),
                  "The file ro.showdeck exists already.\nDo you want to replace it?");
        EXPECT_EQ(S(wxGetApp().showdeckPath), S(showdeck));
        EXPECT_EQ(FileDigests(folder), before);
    }
}

// The same in the toolkit's own save dialog, typed as an operator types:
// the offered name's stem is selected, and "ro.showdeck" typed over it.
TEST_F(ShowdeckNames, ANameTypedWithItsExtensionInTheSaveDialogIsTakenAsTyped)
{
    struct ToolkitFileDialog : ScriptedInteraction
    {
        wxString FileSelector(const wxString& message, const wxString& defaultPath, const wxString& defaultFile,
                              const wxString& defaultExtension, const wxString& wildcard, int flags,
                              wxWindow* parent) override
        {
            return VeltamoInteraction::FileSelector(message, defaultPath, defaultFile, defaultExtension, wildcard,
                                                    flags, parent);
        }
    };
    MakeFrame(false);
    TempFolder folder;
    const wxString path = folder.Path("show.showdeck");
    AddShow(path, "kept");
    OpenShow(path);

    // Types once the dialog is up; gives up only where nothing but a hang
    // takes so long, and then closes whatever holds the keyboard.
    std::thread typist([] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string window;
        while (window.empty() && std::chrono::steady_clock::now() < giveUp) {
            FILE* found = popen("xdotool search --onlyvisible --name '^Save showdeck as' 2>/dev/null", "r");
            char line[64] = {};
            if (found && std::fgets(line, sizeof line, found)) window = std::string(line, std::strcspn(line, "\n"));
            if (found) pclose(found);
            if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (window.empty()) {
            (void)!std::system("xdotool key Escape");
            return;
        }
        (void)!std::system(("xdotool windowactivate --sync " + window + " 2>/dev/null").c_str());
        (void)!std::system("xdotool type --delay 20 ro.showdeck");
        (void)!std::system("xdotool key Return");
    });
    VeltamoInteraction* scripted = VeltamoInteraction::Set(new ToolkitFileDialog);
    Choose(frame->idSaveShowdeckAs);
    delete VeltamoInteraction::Set(scripted);
    typist.join();
    ProcessEvents();

    EXPECT_EQ(S(wxGetApp().showdeckPath), S(folder.Path("ro.showdeck")));
    EXPECT_EQ(S(frame->GetTitle()), "Veltamo | ro.showdeck");
    EXPECT_EQ(FileDigests(folder).count("ro.showdeck"), 1u);
}

// Whatever name leads to the open show's file (its own, a hard link, a
// symlink, the name the file was moved to while open) or is the name its
// saves write (another show moved there), every command takes it for the
// open show: Open opens it and never refuses it as held by another copy,
// New will not write over it, Save as writes the show there; and another
// copy is refused it.
TEST_F(ShowdeckNames, EveryCommandKnowsTheOpenShowByAnyNameOfIt)
{
    struct Relation
    {
        const char* name;
        std::function<wxString(const wxString& show, const TempFolder& place)> make;  // the name given
        bool savedInPlace;  // Save as writes the open file itself
        const char* opened;  // the show Open finds there
    };
    // As mv moves it: over whatever is at the name.
    const auto moved = [](const wxString& from, const wxString& to) {
        EXPECT_EQ(rename(S(from).c_str(), S(to).c_str()), 0);
        return to;
    };
    const Relation relations[] = {
        {"the same name", [](const wxString& show, const TempFolder&) { return show; }, true, "rep"},
        {"a hard link",
         [](const wxString& show, const TempFolder& place) {
             EXPECT_EQ(link(S(show).c_str(), S(place.Path("hl.showdeck")).c_str()), 0);
             return place.Path("hl.showdeck");
         },
         true, "rep"},
        {"a symlink",
         [](const wxString& show, const TempFolder& place) {
             EXPECT_EQ(symlink(S(show).c_str(), S(place.Path("sl.showdeck")).c_str()), 0);
             return place.Path("sl.showdeck");
         },
         true, "rep"},
        {"the name it was moved to",
         [&](const wxString& show, const TempFolder& place) { return moved(show, place.Path("moved.showdeck")); },
         false, "rep"},
        {"its name, another show moved there",
         [&](const wxString& show, const TempFolder& place) {
             AddShow(place.Path("other.showdeck"), "other");
             return moved(place.Path("other.showdeck"), show);
         },
         false, "other"},
    };
    enum class Command { Open, New, SaveAs };
    const std::pair<Command, const char*> commands[] = {
        {Command::Open, "open"}, {Command::New, "new"}, {Command::SaveAs, "save as"}};
    const auto playlistsOf = [](const wxString& path) {
        std::vector<std::string> names;
        wxSQLite3Database db;
        db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
        wxSQLite3ResultSet rows = db.ExecuteQuery("SELECT groupname FROM jinglegroups WHERE type='pplayer';");
        while (rows.NextRow()) names.push_back(S(rows.GetAsString(0)));
        return names;
    };

    MakeFrame(false);
    OtherCopy other;
    for (const Relation& relation : relations)
    for (const auto& [command, commandName] : commands) {
        SCOPED_TRACE(std::string(relation.name) + ", " + commandName);
        TempFolder place;
        const wxString show = place.Path("rep.showdeck");
        AddShow(show, "rep");
        OpenShow(show);
        const wxString given = relation.make(show, place);
        const std::map<std::string, std::string> before = Listing(place.Path(""));

        Scripted().Reset();
        // The close before Open asks where the show's file is not at its
        // name any more: it is let go.
        Scripted().messageBoxAnswers.push_back(wxYES);
        Scripted().fileAnswers.push_back(given);
        ASSERT_TRUE(Choose(command == Command::Open     ? frame->idOpenShowdeck
                           : command == Command::New    ? frame->idNewShowdeck
                                                        : frame->idSaveShowdeckAs));
        ProcessEvents();
        for (const std::string& error : ShownErrors())
            EXPECT_EQ(error.find("another running copy"), std::string::npos) << error;
        switch (command) {
        case Command::Open:
            EXPECT_EQ(ShownErrors(), std::vector<std::string>{});
            EXPECT_EQ(S(wxGetApp().showdeckPath), S(given));
            EXPECT_EQ(PlaylistNames(), std::vector<std::string>{relation.opened});
            break;
        case Command::New:
            EXPECT_EQ(Scripted().Count("MessageBox"), 1u);
            EXPECT_EQ(S(Scripted().calls.back().caption), "Not allowed!");
            EXPECT_EQ(S(wxGetApp().showdeckPath), S(show));
            EXPECT_EQ(Listing(place.Path("")), before);
            break;
        case Command::SaveAs:
            EXPECT_EQ(ShownErrors(), std::vector<std::string>{});
            EXPECT_EQ(S(wxGetApp().showdeckPath), S(relation.savedInPlace ? show : given));
            EXPECT_EQ(playlistsOf(given), std::vector<std::string>{"rep"});
            break;
        }
        EXPECT_TRUE(frame->showdeckLoaded);
        EXPECT_FALSE(other.CouldTake(given)) << "another copy takes the show this one holds";
        Scripted().Reset();
        Scripted().messageBoxAnswers.push_back(wxYES);
        frame->closeShowdeck();
    }
}

} // namespace

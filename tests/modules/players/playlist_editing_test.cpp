// Editing playlists from a playlist player: create, rename, delete, the
// track and end-action menus, moving, shuffling, the track editor, and the
// M3U export read back through the import.
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>

#include <fstream>
#include <sstream>

#include "app/VeltamoFrameMain.h"
#include "audio/AudioImport.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/bassplayer.h"
#include "audio_fixtures.h"
#include "modules/buttons/samplerEditorAudio.h"
#include "modules/buttons/samplerEditorData.h"
#include "modules/buttons/samplerEditorDialog.h"
#include "playlist_fixture.h"
#include "vltaudio.h"

using namespace playlisttest;

namespace {

// Reads the whole file in binary mode, so the bytes compare exactly as written, with no line-end
// translation.
std::string ReadFile(const wxString& path)
{
    std::ifstream in(std::string(path.fn_str()), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Item texts of a menu, submenus as "text>[items]", disabled items with "-".
std::string Items(const wxMenu* menu)
{
    // Builds one string for a whole menu, so that a test checks a menu's layout in one comparison.
    // For example, "Edit|-Title|---|Move>[A|B]" is an enabled item, a disabled item, a separator,
    // and an item with a submenu of two entries.
    std::string out;
    for (const wxMenuItem* item : menu->GetMenuItems()) {
        if (!out.empty()) out += "|";
        if (item->IsSeparator()) {
            out += "---";
            continue;
        }
        if (!item->IsEnabled()) out += "-";
        out += S(item->GetItemLabelText());
        // Recurses into submenus, so nested menus are flattened into the same string, with each
        // submenu bracketed after its parent's text.
        if (item->GetSubMenu()) out += ">[" + Items(item->GetSubMenu()) + "]";
    }
    return out;
}

// The id of the submenu item with that text.
int SubItem(const wxMenu* menu, const char* text)
{
    // Searches only one level of submenus and returns the first entry whose label matches. It
    // returns wxID_NONE when nothing matches, and RunListMenuCommand then gets an id it does not
    // know.
    for (const wxMenuItem* item : menu->GetMenuItems())
        if (const wxMenu* sub = item->GetSubMenu())
            for (const wxMenuItem* entry : sub->GetMenuItems())
                if (S(entry->GetItemLabelText()) == text) return entry->GetId();
    return wxID_NONE;
}

// Adds to the playlist fixture the helpers these editing tests read results through: the names in
// a player's playlist choice, the message boxes that were shown, and the preview output for the
// track editor.
class PlaylistEditing : public PlaylistFixture
{
protected:
    void TearDown() override
    {
        // The app's pflOutput is cleared before the preview is deleted, so the app holds no
        // pointer to a freed output while the rest of the teardown runs. Deleting a null preview
        // is harmless in tests that never made one.
        wxGetApp().pflOutput = nullptr;
        delete preview;
        PlaylistFixture::TearDown();
    }
    std::vector<std::string> Choices(const VeltamoModulePlaylistPlayer* player)
    {
        std::vector<std::string> names;
        // Returns the names in the order the choice control holds them, so the tests see both
        // which playlists exist and how they are sorted.
        for (const wxString& name : player->playlistChoice->GetStrings()) names.push_back(S(name));
        return names;
    }
    std::vector<std::string> Messages()
    {
        std::vector<std::string> texts;
        for (const RecordedInteraction& call : Scripted().calls)
            if (call.kind == "MessageBox") texts.push_back(S(call.caption + ": " + call.message));
        return texts;
    }
    // Owned by the test. It is created only by the track-editor test and deleted in TearDown.
    outputVirtual* preview = nullptr;
};

TEST_F(PlaylistEditing, CreateRenameAndDelete)
{
    Playlist* pop = AddPlaylist("Pop");
    Playlist* zulu = AddPlaylist("Zulu");
    // onEnd is an index into app.playlists. Here Pop is 0 and Zulu is 1, so 1 points at Zulu.
    pop->onEnd = 1;  // Zulu
    VeltamoModulePlaylistPlayer* player = Player(pop);
    VeltamoModulePlaylistPlayer* other = Player(zulu);

    std::unique_ptr<wxMenu> options(player->MakeOptionsMenu());
    EXPECT_EQ(Items(options.get()), "Create new playlist|Delete \"Pop\"|Rename \"Pop\"|Export \"Pop\" to m3u file");

    // The three answers feed three create commands in turn: "Rock" is created, "Pop" is refused
    // because it exists, and the empty answer cancels.
    Scripted().textAnswers = {"Rock", "Pop", ""};
    player->RunListMenuCommand(player->listMenuIds.createPlaylist);
    // Both players list the new playlist in sorted order, including the player that did not create
    // it.
    EXPECT_EQ(Choices(other), (std::vector<std::string>{"Pop", "Rock", "Zulu"}));
    EXPECT_EQ(Choices(player), (std::vector<std::string>{"Pop", "Rock", "Zulu"}));
    EXPECT_EQ(S(player->shownPlaylist->name), "Rock");
    // The creating player now shows Rock at index 1. The other player still shows Zulu, which has
    // moved to index 2.
    EXPECT_EQ(player->playlistChoice->GetSelection(), 1);
    EXPECT_EQ(other->playlistChoice->GetSelection(), 2);
    // Inserting Rock in sorted order moves Zulu from index 1 to index 2. Pop's end action must
    // have been shifted with it to still name Zulu.
    EXPECT_EQ(S(app.playlists[pop->onEnd]->name), "Zulu");
    player->RunListMenuCommand(player->listMenuIds.createPlaylist);  // exists
    player->RunListMenuCommand(player->listMenuIds.createPlaylist);  // cancelled
    EXPECT_EQ(app.playlists.size(), 3u);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Message: Cannot create playlist because a playlist with the given name exists!"}));
    EXPECT_EQ(Scripted().calls[0].caption, "Input playlist name");
    EXPECT_EQ(Scripted().calls[0].message, "Please give a name for the new playlist!");

    // Renaming: its own name counts as taken; a new name is not re-sorted.
    Scripted().Reset();
    // The player shows Rock, so the first answer, "Rock", is refused as already taken. The second
    // answer, "Alpha", succeeds.
    Scripted().textAnswers = {"Rock", "Alpha"};
    player->RunListMenuCommand(player->listMenuIds.renamePlaylist);
    player->RunListMenuCommand(player->listMenuIds.renamePlaylist);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Message: Cannot rename playlist because a playlist with the given name exists!"}));
    EXPECT_EQ(Choices(other), (std::vector<std::string>{"Pop", "Alpha", "Zulu"}));

    // Deleting asks first.
    Scripted().Reset();
    // The first question is answered No and nothing is deleted. The second is answered Yes and
    // Alpha goes.
    Scripted().messageBoxAnswers = {wxNO, wxYES};
    player->RunListMenuCommand(player->listMenuIds.deletePlaylist);
    EXPECT_EQ(app.playlists.size(), 3u);
    player->RunListMenuCommand(player->listMenuIds.deletePlaylist);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Really?: Do you really want to delete playlist \"Alpha\"?",
                                                    "Really?: Do you really want to delete playlist \"Alpha\"?"}));
    EXPECT_EQ(Choices(other), (std::vector<std::string>{"Pop", "Zulu"}));
    // Once its playlist is deleted, the player falls back to showing Pop.
    EXPECT_EQ(player->shownPlaylist, pop);
}

TEST_F(PlaylistEditing, TrackAndEndMenus)
{
    Playlist* shown = AddPlaylist("Shown", {"a", "b", "c"});
    AddPlaylist("Other");
    AddPlaylist("CD drive 1", {}, 0);
    VeltamoModulePlaylistPlayer* player = Player(shown);
    playlistCtrl* list = player->listCtrl;

    Select(list, {});
    // With no row selected there is no track menu at all. The caller gets null, not an empty menu.
    EXPECT_EQ(player->MakeTrackMenu(), nullptr);
    Select(list, {1});
    std::unique_ptr<wxMenu> menu(player->MakeTrackMenu());
    EXPECT_EQ(Items(menu.get()), "Preload as next track|Edit track|Delete track from playlist|"
                                 "Move to playlist>[-Shown|Other]|---|Randomly sort playlist");
    player->ReleasePlaylistMenuIds();
    // With two rows selected, Preload and Edit drop out, because they act on one track only.
    Select(list, {0, 2});
    menu.reset(player->MakeTrackMenu());
    EXPECT_EQ(Items(menu.get()), "Delete track from playlist|Move to playlist>[-Shown|Other]|---|"
                                 "Randomly sort playlist");

    // CD mode: preloading one track, nothing else.
    player->cdMode = list->cdMode = 1;
    menu.reset(player->MakeTrackMenu());
    EXPECT_EQ(menu.get(), nullptr);
    Select(list, {0});
    menu.reset(player->MakeTrackMenu());
    EXPECT_EQ(Items(menu.get()), "Preload as next track");
    player->cdMode = list->cdMode = 0;

    menu.reset(player->MakeEndMenu());
    // The heading is a disabled item. Unlike the move submenu, the switch submenu also lists the
    // CD drive playlist, and the shown playlist is disabled.
    EXPECT_EQ(Items(menu.get()),
              "-What to do at end of the playlist?|---|Start from beginning|"
              "Switch to playlist>[-Shown|Other|CD drive 1]");
    // RunListMenuCommand returns true for an id it handled. The chosen playlist's index in
    // app.playlists becomes onEnd: Shown is 0, Other is 1 and CD drive 1 is 2.
    EXPECT_TRUE(player->RunListMenuCommand(SubItem(menu.get(), "Other")));
    EXPECT_EQ(shown->onEnd, 1);
    // The row after the last track shows the end action as text.
    EXPECT_EQ(S(list->OnGetItemText(list->GetItemCount() - 1, 1)), "At end: Switch to playlist 'Other'");
    EXPECT_TRUE(player->RunListMenuCommand(player->listMenuIds.startFromBeginning));
    // Starting from the beginning is stored as -1.
    EXPECT_EQ(shown->onEnd, -1);

    // A CD drive's playlist is not kept in the showdeck: the end action
    // that names one is refused with a line rather than lost at the next load.
    auto* main = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = main;
    // onEnd is set to Other first, so the check below can tell that the CD choice left it
    // unchanged.
    EXPECT_TRUE(player->RunListMenuCommand(SubItem(menu.get(), "Other")));
    EXPECT_TRUE(player->RunListMenuCommand(SubItem(menu.get(), "CD drive 1")));
    EXPECT_EQ(shown->onEnd, 1) << "the end action became one the showdeck cannot keep";
    // With a main frame present, the refusal is shown as the frame's info message and not as a
    // message box.
    EXPECT_EQ(S(main->shownInfoMessage),
              "The end of a playlist cannot switch to CD drive 1: a CD drive's playlist is not kept in the showdeck.");
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
    app.mainFrame = nullptr;
    main->Destroy();

    player->ReleasePlaylistMenuIds();
    // An id that no menu handed out is not handled, and the command returns false.
    EXPECT_FALSE(player->RunListMenuCommand(wxID_HIGHEST + 999));
}

TEST_F(PlaylistEditing, MoveToPlaylistMovesTheTracksThemselves)
{
    InitAudioSystem();
    Playlist* shown = AddPlaylist("Shown", {"a", "b"});
    // c and d open, a and b have no file behind them
    for (const char* name : {"c", "d"}) {
        // c and d are real WAV files of 4410 samples at 44100 Hz, which is 0.1 seconds each.
        const std::string file =
            fixtures::write(name, fixtures::Format::Wav16, std::vector<float>(4410, 0.2f), 1, 44100);
        wxString errors;
        auto* track = new vltAudioTrack(wxString::FromUTF8(file.c_str()), name, &errors, true);
        ASSERT_TRUE(track->valid) << S(errors);
        shown->tracks.push_back(track);
    }
    Playlist* other = AddPlaylist("Other", {"x"});
    VeltamoModulePlaylistPlayer* player = Player(shown);
    VeltamoModulePlaylistPlayer* watcher = Player(other);
    const std::vector<vltAudioTrack*> originals = shown->tracks;
    // Index 2 is c, the first track that has a file behind it.
    player->PreloadTrack(2);
    ASSERT_EQ(player->preloadedTrack, originals[2]);
    ASSERT_NE(player->preloadedPlayer, nullptr);

    // The rows are a, b, c, d and then the end row at 4. Rows 0 and 2 are a and c.
    Select(player->listCtrl, {0, 2, 4});  // the end row is left out
    std::unique_ptr<wxMenu> menu(player->MakeTrackMenu());
    ASSERT_TRUE(player->RunListMenuCommand(SubItem(menu.get(), "Other")));
    player->ReleasePlaylistMenuIds();
    EXPECT_EQ(Names(shown), (std::vector<std::string>{"b", "d"}));
    // The same track objects are appended after x in their list order. The tracks are moved, not
    // copied.
    EXPECT_EQ(other->tracks, (std::vector<vltAudioTrack*>{other->tracks[0], originals[0], originals[2]}));
    // The next track went with them: what plays next is preloaded again
    // from the list shown.
    EXPECT_EQ(player->preloadedTrack, originals[3]);
    EXPECT_NE(player->preloadedPlayer, nullptr);
    // Each list shows its tracks plus the end row: 3 + 1 for Other and 2 + 1 for the shown list.
    EXPECT_EQ(watcher->listCtrl->GetItemCount(), 4);
    EXPECT_EQ(player->listCtrl->GetItemCount(), 3);
}

TEST_F(PlaylistEditing, ShuffleGivesTheSamePermutationForTheSameCount)
{
    // Reference permutations of the minimal standard generator's shuffle.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "0"},
        {"2", "0", "4", "5", "1", "3"},
        {"7", "6", "4", "5", "1", "3", "9", "2", "0", "8"},
    };
    for (const std::vector<std::string>& order : expected) {
        std::vector<std::string> names;
        for (size_t i = 0; i < order.size(); ++i) names.push_back(std::to_string(i));
        // Each round starts from an empty set of playlists, so the round's playlist is the only
        // one.
        app.DeleteAllPlaylists();
        Playlist* playlist = AddPlaylist("P", names);
        VeltamoModulePlaylistPlayer* player = Player(playlist);
        // The preloaded and current tracks are set by pointer. The checks after the shuffle show
        // that they still refer to the same tracks, wherever those tracks now sit.
        player->preloadedTrack = playlist->tracks[1];
        player->currentTrack = playlist->tracks[0];
        player->RunListMenuCommand(player->listMenuIds.shufflePlaylist);
        EXPECT_EQ(Names(playlist), order);
        EXPECT_EQ(S(player->preloadedTrack->description), "1");
        EXPECT_EQ(S(player->currentTrack->description), "0");
        // Again from the same order: the same result.
        for (size_t i = 0; i < names.size(); ++i) playlist->tracks[i]->description = wxString(names[i]);
        player->ShufflePlaylist();
        EXPECT_EQ(Names(playlist), order);
        // Each round's player is destroyed before the next round deletes its playlist.
        player->Destroy();
    }
}

TEST_F(PlaylistEditing, EditTrackThroughTheButtonEditor)
{
    InitAudioSystem();
    // The track editor's preview goes through this virtual output, set as the app's pflOutput.
    preview = new outputVirtual("Preview");
    app.pflOutput = preview;
    // The file is 88200 samples at 44100 Hz, which is 2 seconds.
    const std::string file = fixtures::write("edit me", fixtures::Format::Wav16, std::vector<float>(44100 * 2, 0.2f), 1, 44100);
    Playlist* playlist = AddPlaylist("P");
    wxString errors;
    auto* track = new vltAudioTrack(wxString::FromUTF8(file.c_str()), "Before", &errors, true);
    ASSERT_TRUE(track->valid) << S(errors);
    // The second track is marked as not opened, for the refusal below.
    playlist->tracks = {track, Track("broken", 1.0, false)};
    VeltamoModulePlaylistPlayer* player = Player(playlist);
    // The file is opened as a float decode stream only to convert 0.5 seconds into a byte
    // position. The stream is freed at once.
    const HSTREAM probe = OpenAudioFile(track->path, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    const uint64_t half = BASS_ChannelSeconds2Bytes(probe, 0.5);
    BASS_StreamFree(probe);

    // No track selected, and a track that did not open: refused.
    Select(player->listCtrl, {2});
    player->RunListMenuCommand(player->listMenuIds.editTrack);
    Select(player->listCtrl, {1});
    player->RunListMenuCommand(player->listMenuIds.editTrack);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Error: No track selected for editor.",
                                                    "Error: Track not succesfully loaded. Cannot edit."}));
    EXPECT_EQ(Scripted().Count("ShowModal"), 0u);

    // Cancel changes nothing; OK takes points, texts and tempo, and the
    // playing track is told about.
    Select(player->listCtrl, {0});
    ButtonData given;
    Scripted().Reset();
    // Modal answers are used in order, one per dialog shown. This first one records the data the
    // editor received, types a label, and cancels.
    Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
        given = static_cast<samplerEditorDialog&>(dialog).data;
        static_cast<samplerEditorDialog&>(dialog).dataPage->labelText->SetValue("Never");
        return int(wxID_CANCEL);
    });
    Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
        auto& editor = static_cast<samplerEditorDialog&>(dialog);
        editor.dataPage->labelText->SetValue("After");
        editor.dataPage->commentText->SetValue("Note");
        editor.audioPage->player->SetStartPosition(half);
        return int(wxID_OK);
    });
    player->RunListMenuCommand(player->listMenuIds.editTrack);
    EXPECT_EQ(S(given.path), file);
    EXPECT_EQ(S(given.description), "Before");
    // The expected red colour and 1.0 gain are what the editor receives for this track.
    EXPECT_EQ(given.color, wxColour(255, 0, 0));
    EXPECT_EQ(given.gain, 1.0f);
    // The label typed before Cancel did not reach the track.
    EXPECT_EQ(S(track->description), "Before");
    EXPECT_EQ(track->pointstart, 0u);

    // Playing and waiting as next: told about, and loaded again to wait.
    player->currentTrack = track;
    ASSERT_EQ(player->preloadedTrack, track);
    const bassplayer* waiting = player->preloadedPlayer;
    ASSERT_NE(waiting, nullptr);
    player->RunListMenuCommand(player->listMenuIds.editTrack);
    EXPECT_EQ(player->preloadedTrack, track);
    // The waiting player was replaced, and the new one starts at the edited start point.
    EXPECT_NE(player->preloadedPlayer, waiting);
    ASSERT_NE(player->preloadedPlayer, nullptr);
    EXPECT_EQ(player->preloadedPlayer->GetStartPosition(), half);
    EXPECT_EQ(S(track->description), "After");
    EXPECT_EQ(S(track->comment), "Note");
    EXPECT_EQ(track->pointstart, half);
    // Starting at 0.5 seconds into the 2-second file leaves a length of 1.5 seconds.
    EXPECT_NEAR(track->length, 1.5, 0.01);
    EXPECT_EQ(S(player->listCtrl->OnGetItemText(0, 1)), "After");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Message: The edited item is playing right now.\n"
                                                    "Changes will be applied next time you load the track for "
                                                    "playing."}));

    // Edited in a second player on the list: every player that has it as
    // next loads it again as edited, the first one too.
    VeltamoModulePlaylistPlayer* second = Player(playlist);
    ASSERT_EQ(second->preloadedTrack, track);
    const bassplayer* firstWaiting = player->preloadedPlayer;
    const bassplayer* secondWaiting = second->preloadedPlayer;
    Select(second->listCtrl, {0});
    // Only the tempo changes in this edit. The editor page's tempo value is what is expected on
    // the track and on both waiting players.
    Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
        static_cast<samplerEditorDialog&>(dialog).audioPage->player->SetTempo(74.0f);
        return int(wxID_OK);
    });
    second->RunListMenuCommand(second->listMenuIds.editTrack);
    EXPECT_EQ(track->GetTempo(), 74.0f);
    for (VeltamoModulePlaylistPlayer* each : {player, second}) {
        SCOPED_TRACE(each == player ? "the first player" : "the editing player");
        EXPECT_EQ(each->preloadedTrack, track);
        ASSERT_NE(each->preloadedPlayer, nullptr);
        EXPECT_NE(each->preloadedPlayer, each == player ? firstWaiting : secondWaiting) << "not loaded again";
        EXPECT_EQ(each->preloadedPlayer->GetTempo(), 74.0f);
    }
}

TEST_F(PlaylistEditing, ExportReadsBackThroughTheImport)
{
    InitAudioSystem();
    const std::string music = fixtures::dir() + "/music";
    // The export directory's name contains a non-ASCII character, so paths are written and read
    // back through UTF-8.
    const std::string lists = fixtures::dir() + "/lists é";
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(music.c_str()), 0755, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(lists.c_str()), 0755, wxPATH_MKDIR_FULL));
    wxArrayString files;
    // The names cover a non-ASCII letter, a subdirectory, a comma and a leading '#'. A '#' line
    // could be taken as an M3U comment on import.
    const char* names[] = {"Zoë", "Ünter/two", "three, comma", "#four", "five"};
    for (size_t i = 0; i < 5; ++i) {
        const std::string name = std::string("music/") + names[i];
        // Creates any subdirectory that a name contains, such as the one in the second name.
        wxFileName::Mkdir(wxFileName(wxString::FromUTF8((fixtures::dir() + "/" + name).c_str())).GetPath(), 0755,
                          wxPATH_MKDIR_FULL);
        // Track i lasts i + 1 seconds, so the EXTINF lengths run from 1 to 5.
        const std::vector<float> tone(size_t(44100 * (1 + i)), 0.1f);
        files.Add(wxString::FromUTF8(fixtures::write(name, fixtures::Format::Wav16, tone, 1, 44100).c_str()));
    }
    Playlist* playlist = AddPlaylist("Show list");
    playlist->tracks = ImportAudioFiles(files, false, true);
    ASSERT_EQ(playlist->tracks.size(), 5u);
    // A description with a line break. The export writes it as one line with a space.
    playlist->tracks[1]->description = "two\r\nlines";
    VeltamoModulePlaylistPlayer* player = Player(playlist);

    // Fewer than two tracks: refused.
    Playlist* single = AddPlaylist("Single", {"only"});
    // "Single" has one track. The export is refused before any file selector opens.
    player->SelectPlaylistByName("Single");
    Scripted().Reset();
    player->RunListMenuCommand(player->listMenuIds.exportPlaylist);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Message: You can only save playlist files with more than one item!"}));
    EXPECT_EQ(Scripted().Count("FileSelector"), 0u);
    (void)single;

    player->SelectPlaylistByName("Show list");
    const wxString target = wxString::FromUTF8((lists + "/Liste").c_str());
    Scripted().Reset();
    // The answer has no extension, and ".m3u" is added to it. The Yes answers the question that
    // follows, about relative paths.
    Scripted().fileAnswers = {target};
    Scripted().messageBoxAnswers = {wxYES};
    player->RunListMenuCommand(player->listMenuIds.exportPlaylist);
    EXPECT_EQ(S(Scripted().calls[0].message), "Save playlist file");
    EXPECT_EQ(Scripted().calls[0].style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(S(Scripted().calls[0].wildcard), "Playlist files (*.m3u)|*.m3u");
    EXPECT_EQ(Scripted().calls[1].style & (wxYES_NO | wxICON_QUESTION), wxYES_NO | wxICON_QUESTION);
    ASSERT_EQ(Scripted().Count("Progress"), 1u);
    EXPECT_EQ(S(Scripted().calls[2].caption), "Please wait");
    EXPECT_EQ(S(Scripted().calls[2].message), "Saving playlist file Liste.m3u");
    // The progress range is the track count, 5.
    EXPECT_EQ(Scripted().calls[2].value, 5);
    std::vector<int> updates;
    for (const RecordedInteraction& call : Scripted().calls)
        if (call.kind == "ProgressUpdate") updates.push_back(call.value);
    EXPECT_EQ(updates, (std::vector<int>{2, 4}));

    const wxString written = target + ".m3u";
    const std::string text = ReadFile(written);
    // The first 26 bytes cover the header, the first EXTINF line with its 1-second length and the
    // track's name, and the "../" that starts a path relative to the list's directory.
    EXPECT_EQ(text.substr(0, 26), "#EXTM3U\n#EXTINF:1,Zo\xC3\xAB\n../");
    EXPECT_NE(text.find("#EXTINF:2,two lines\n../music/\xC3\x9Cnter/two.wav\n"), std::string::npos) << text;
    // The '#' file is written as a path line, and the import below reads it back as a track,
    // giving 5 tracks.
    EXPECT_NE(text.find("\n../music/#four.wav\n"), std::string::npos) << text;

    const std::vector<vltAudioTrack*> back = ImportAudioFiles(wxArrayString(1, &written), false, true);
    ASSERT_EQ(back.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(S(back[i]->path), S(playlist->tracks[i]->path));
        EXPECT_EQ(back[i]->length, playlist->tracks[i]->length);
        // The description with the line break comes back as "two lines". The other descriptions
        // come back unchanged.
        EXPECT_EQ(S(back[i]->description), i == 1 ? "two lines" : S(playlist->tracks[i]->description));
    }
    for (vltAudioTrack* track : back) delete track;

    // An upper-case extension is not ours; absolute paths on No.
    Scripted().Reset();
    // ".M3U" does not count as the extension, so ".m3u" is added to it. The No answer writes
    // absolute paths.
    Scripted().fileAnswers = {wxString::FromUTF8((lists + "/list.M3U").c_str())};
    Scripted().messageBoxAnswers = {wxNO};
    player->RunListMenuCommand(player->listMenuIds.exportPlaylist);
    const std::string absolute = ReadFile(wxString::FromUTF8((lists + "/list.M3U.m3u").c_str()));
    // An absolute path stands on its own line, exactly as the import received it.
    EXPECT_NE(absolute.find("\n" + std::string(files[0].utf8_str()) + "\n"), std::string::npos) << absolute;

    // A failed write is reported and leaves the old list as it was.
    Scripted().Reset();
    // The first answer names a directory that does not exist, so the write fails. The empty second
    // answer cancels the next export.
    Scripted().fileAnswers = {wxString::FromUTF8((lists + "/missing/x.m3u").c_str()), wxString()};
    player->RunListMenuCommand(player->listMenuIds.exportPlaylist);
    // Flushing makes the logged write error reach the recorded interactions before it is counted.
    wxLog::FlushActive();
    EXPECT_EQ(Scripted().Count("LogMessage") + Scripted().Count("LogMessages"), 1u);
    player->RunListMenuCommand(player->listMenuIds.exportPlaylist);  // cancelled
    EXPECT_EQ(Scripted().Count("Progress"), 1u);
    // Neither the failed write nor the cancel touched the list written earlier.
    EXPECT_EQ(ReadFile(written), text);
}

// The name offered carries the extension; a name the program completes
// itself to that of an existing list replaces it only after a Yes. A CD
// playlist has no files to list and is refused.
TEST_F(PlaylistEditing, ExportNeverReplacesAListUnasked)
{
    const std::string lists = fixtures::dir() + "/replace";
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(lists.c_str()), 0755, wxPATH_MKDIR_FULL));
    const wxString old = wxString::FromUTF8((lists + "/Pop.m3u").c_str());
    {
        // The list that the export below must not replace without asking.
        std::ofstream out(std::string(old.fn_str()), std::ios::binary);
        out << "#EXTM3U\nold\n";
    }
    VeltamoModulePlaylistPlayer* player = Player(AddPlaylist("Pop", {"a", "b"}));

    Scripted().Reset();
    // "Pop" without an extension is completed to Pop.m3u, which already exists, so the program
    // asks before replacing it.
    Scripted().fileAnswers = {wxString::FromUTF8((lists + "/Pop").c_str())};
    Scripted().messageBoxAnswers = {wxNO};
    player->RunListMenuCommand(player->listMenuIds.exportPlaylist);
    ASSERT_EQ(Scripted().Count("FileSelector"), 1u);
    EXPECT_EQ(S(Scripted().calls[0].defaultFile), "Pop.m3u");
    // After No, the program neither asks about paths nor writes anything.
    ASSERT_EQ(Scripted().Count("MessageBox"), 1u) << "one question, and nothing more after a No";
    EXPECT_NE(S(Scripted().calls[1].message).find("Pop.m3u"), std::string::npos) << S(Scripted().calls[1].message);
    EXPECT_EQ(Scripted().calls[1].style & wxYES_NO, wxYES_NO);
    EXPECT_EQ(ReadFile(old), "#EXTM3U\nold\n");

    // Yes: replaced, after the question of relative paths.
    Scripted().Reset();
    Scripted().fileAnswers = {wxString::FromUTF8((lists + "/Pop").c_str())};
    // Yes replaces the list. The No to the path question writes absolute paths, which are the
    // fixture's "/music/….mp3" paths.
    Scripted().messageBoxAnswers = {wxYES, wxNO};
    player->RunListMenuCommand(player->listMenuIds.exportPlaylist);
    EXPECT_EQ(Scripted().Count("MessageBox"), 2u);
    EXPECT_EQ(ReadFile(old).substr(0, 8), "#EXTM3U\n");
    EXPECT_NE(ReadFile(old).find("/music/a.mp3"), std::string::npos);

    // Passing 0 makes this the playlist of CD drive 1. Its export is refused before any file
    // selector opens.
    Playlist* cd = AddPlaylist("CD drive 1", {"t1", "t2"}, 0);
    player->shownPlaylist = cd;
    player->cdMode = player->listCtrl->cdMode = 1;
    Scripted().Reset();
    player->RunListMenuCommand(player->listMenuIds.exportPlaylist);
    EXPECT_EQ(Scripted().Count("FileSelector"), 0u);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Message: A CD playlist cannot be saved as a playlist file."}));
}

}  // namespace

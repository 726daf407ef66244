// Shared by the playlist list and editing tests: playlists of tracks made
// without files, playlist players in a shown frame, and the list's rows.
#pragma once

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>

#include <string>
#include <vector>

#include "GuiTest.h"
#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "audio/Track.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/playlistCtrl.h"

namespace playlisttest {

inline std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

class PlaylistFixture : public ::testing::Test
{
protected:
    VeltamoWXApp& app = wxGetApp();
    wxFrame* frame = nullptr;
    wxBoxSizer* row = nullptr;

    void SetUp() override
    {
        Scripted().Reset();
        frame = new wxFrame(nullptr, wxID_ANY, "playlists", wxPoint(20, 20), wxSize(900, 700));
        row = new wxBoxSizer(wxHORIZONTAL);
        frame->SetSizer(row);
        frame->Show();
        ProcessEvents();
    }

    void TearDown() override
    {
        frame->Destroy();
        ProcessEvents();
        app.draggedTracks.clear();
        app.DeleteAllPlaylists();
        EXPECT_TRUE(app.tracks.empty()) << "tracks outlived their playlists";
        Scripted().Reset();
    }

    // A file track that opened: description, length, valid, no file behind it.
    static vltAudioTrack* Track(const std::string& description, double length = 60.0, bool valid = true)
    {
        wxString errors;
        auto* track = new vltAudioTrack(wxString::FromUTF8(("/music/" + description + ".mp3").c_str()),
                                        wxString::FromUTF8(description.c_str()), &errors, false);
        track->valid = valid;
        track->length = length;
        return track;
    }

    Playlist* AddPlaylist(const std::string& name, const std::vector<std::string>& tracks = {}, int cdDrive = -1)
    {
        auto* playlist = new Playlist;
        playlist->name = wxString::FromUTF8(name.c_str());
        playlist->cdDrive = cdDrive;
        for (const std::string& description : tracks) playlist->tracks.push_back(Track(description));
        app.playlists.push_back(playlist);
        return playlist;
    }

    // A player side by side with the others, showing that playlist.
    VeltamoModulePlaylistPlayer* Player(Playlist* shown)
    {
        auto* player = new VeltamoModulePlaylistPlayer(frame, -1);
        row->Add(player, 1, wxEXPAND);
        frame->Layout();
        player->SelectPlaylistByName(shown->name);
        ProcessEvents();
        return player;
    }

    static std::vector<std::string> Names(const Playlist* playlist)
    {
        std::vector<std::string> names;
        for (const vltAudioTrack* track : playlist->tracks) names.push_back(S(track->description));
        return names;
    }

    static void Select(playlistCtrl* list, const std::vector<long>& rows)
    {
        for (long r = 0; r < list->GetItemCount(); ++r) list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
        for (long r : rows) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }

    // The middle of a row in the list's client coordinates (what a drop
    // target is handed).
    static wxPoint RowPoint(playlistCtrl* list, long row)
    {
        wxRect rect;
        EXPECT_TRUE(list->GetItemRect(row, rect)) << "row " << row;
        return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
    }

    static vltPlaylistCtrlDropTarget* Target(playlistCtrl* list)
    {
        return static_cast<vltPlaylistCtrlDropTarget*>(list->GetDropTarget());
    }
};

}  // namespace playlisttest

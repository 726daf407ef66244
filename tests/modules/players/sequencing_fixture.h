// The playlist player on real players and its own virtual output, routed
// to an open output that the test pulls in real time 10 ms at a time:
// generated tracks and discs, a module as the frame makes one, and the
// tracks it starts in order.
#pragma once

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/infobar.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "GuiTest.h"
#include "PulledOutput.h"
#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "cd_drive.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "vltaudio.h"

namespace sequencingtest {


inline std::string S(const wxString& s) { return s.utf8_string(); }

// A stereo file of constant sample values: left and right level as given.
inline std::string Level(const std::string& name, float left, float right, double seconds, int rate = 44100)
{
    std::vector<float> v(size_t(seconds * rate) * 2);
    for (size_t i = 0; i < v.size(); i += 2) {
        v[i] = left;
        v[i + 1] = right;
    }
    return fixtures::write(name, fixtures::Format::WavFloat, v, 2, rate);
}

// A disc image of audio tracks whose samples are all 1000 (never silent).
inline std::string WriteDisc(const std::string& name, const std::vector<int>& sectors)
{
    constexpr int kSector = 2352;
    const std::string base = fixtures::dir() + "/" + name;
    std::ofstream bin(base + ".bin", std::ios::binary);
    std::ofstream cue(base + ".cue");
    cue << "FILE \"" << name << ".bin\" BINARY\n";
    std::vector<int16_t> sector(kSector / 2, 1000);
    int at = 0;
    for (size_t t = 0; t < sectors.size(); ++t) {
        for (int s = 0; s < sectors[t]; ++s) bin.write(reinterpret_cast<const char*>(sector.data()), kSector);
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n", int(t) + 1);
        cue << line << "    TITLE \"T" << t + 1 << "\"\n";
        std::snprintf(line, sizeof line, "    INDEX 01 %02d:%02d:%02d\n", at / 75 / 60, at / 75 % 60, at % 75);
        cue << line;
        at += sectors[t];
    }
    return base + ".cue";
}

// Counts the files the program begins to load while it is the log target,
// passing every record on to the target before it.
class FilesLoaded : public wxLog
{
public:
    FilesLoaded() : previous(wxLog::SetActiveTarget(this)) {}
    ~FilesLoaded() override { wxLog::SetActiveTarget(previous); }
    int count = 0;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override
    {
        if (message.Contains("try to load file in player")) ++count;
        if (previous) previous->LogRecord(level, message, info);
    }

private:
    wxLog* previous;
};

class Sequencing : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }

    void SetUp() override
    {
        app.database.Open(CreateShowdeckFile(wxString::FromUTF8(fixtures::dir() + "/show" + std::to_string(++runs))));
        parent = new wxFrame(nullptr, wxID_ANY, "players");
        device = AddPulledOutput("Main out");
    }

    void DeleteDevices()
    {
        DeletePulledOutputs();
        device = nullptr;
    }

    void TearDown() override
    {
        delete module;
        module = nullptr;
        DeleteDevices();
        EXPECT_TRUE(app.players.empty()) << "a player outlived its module";
        EXPECT_TRUE(app.playingPlayers.empty());
        parent->Destroy();
        ProcessEvents();
        app.DeleteAllPlaylists();
        app.database.Close();
        vlt::setCdDriveImages({});
    }

    // A file playlist of (description, path) entries.
    Playlist* AddPlaylist(const char* name, const std::vector<std::pair<std::string, std::string>>& entries,
                          int onEnd = -1)
    {
        auto* playlist = new Playlist;
        playlist->name = name;
        playlist->onEnd = onEnd;
        for (const auto& entry : entries) {
            wxString errors;
            playlist->tracks.push_back(new vltAudioTrack(wxString::FromUTF8(entry.second),
                                                         wxString::FromUTF8(entry.first), &errors, false));
        }
        app.playlists.push_back(playlist);
        return playlist;
    }

    // A module as the frame makes one, showing the first playlist, recording
    // what its players tell it.
    void MakeModule(bool autoDJ, int fade)
    {
        module = new VeltamoModulePlaylistPlayer(parent, 0);
        module->Bind(vltEVT_PLAYER, [this](wxCommandEvent& e) {
            const wxObject* object = e.GetEventObject();
            const std::string who = bassplayer::IsListed(object)
                                        ? S(static_cast<const bassplayer*>(object)->GetDisplayName())
                                        : "?";
            if (e.GetString() == "stop" || e.GetString() == "end" || e.GetString() == "pause")
                notes.push_back(who + ":" + S(e.GetString()));
            e.Skip();
        });
        ASSERT_TRUE(module->LoadModuleData());
        module->autoDJCheck->SetValue(autoDJ);
        module->fadeTime = fade;
    }

    std::vector<float> Pull(int ms)
    {
        std::vector<float> block(size_t(outputVirtual::kRate / 1000 * ms) * 2);
        const DWORD got = BASS_ChannelGetData(device->outStream, block.data(), DWORD(block.size() * 4));
        block.resize(got == DWORD(-1) ? 0 : got / 4);
        return block;
    }

    // Pulls in real time, 10 ms a block, handling events in between, and
    // notes every track that becomes current and when each block was
    // pulled. Gives the mean left and right level of each block.
    std::vector<std::pair<float, float>> Run(int ms)
    {
        std::vector<std::pair<float, float>> levels;
        for (int t = 0; t < ms; t += 10) {
            const auto from = Clock::now();
            const std::vector<float> b = Pull(10);
            pulls.push_back({from, Clock::now()});
            double l = 0, r = 0;
            for (size_t i = 0; i + 1 < b.size(); i += 2) {
                l += b[i];
                r += b[i + 1];
            }
            const double frames = b.empty() ? 1.0 : double(b.size() / 2);
            levels.emplace_back(float(l / frames), float(r / frames));
            ProcessEventsFor(10);
            NoteStart();
        }
        return levels;
    }

    void NoteStart()
    {
        if (module->currentPlayer && module->currentTrack != lastStarted) {
            lastStarted = module->currentTrack;
            started.push_back(lastStarted ? S(lastStarted->description) : "?");
        }
    }

    void Next()
    {
        module->PlayNext();
        NoteStart();
    }

    // Once the output is back a press plays: the line of the refused start
    // has gone, the track's time runs and it is heard.
    void ExpectAPressPlaysAgain(VeltamoWXframeMain& main)
    {
        Next();
        ASSERT_NE(module->currentPlayer, nullptr);
        ProcessEvents();
        EXPECT_EQ(S(main.shownInfoMessage), "") << "the line stays while a track plays";
        EXPECT_FALSE(main.infoBar->IsShown());
        const double left = module->currentPlayer->GetRemainingSeconds();
        const std::vector<std::pair<float, float>> levels = Run(300);
        ASSERT_NE(module->currentPlayer, nullptr);
        EXPECT_LT(module->currentPlayer->GetRemainingSeconds(), left - 0.2) << "its time stands still";
        EXPECT_GT(levels.back().first, 0.05f) << "not heard on the output";
    }

    // The pulled output is deleted as the mixer deletes one, every route to
    // it first; a "Booth" output, routed to nothing, is left.
    void DeleteTheOutput() { device = DeleteAsTheMixerDoes(device, "Booth"); }

    // The next case of a table starts with no module on a fresh output.
    void StartAfresh()
    {
        delete module;
        module = nullptr;
        DeleteDevices();
        device = AddPulledOutput("Main out");
    }

    using Clock = std::chrono::steady_clock;
    // When a block's pull began and ended: what the mix made of it was
    // made in between.
    struct Pulled {
        Clock::time_point from, to;
    };

    VeltamoWXApp& app = wxGetApp();
    wxFrame* parent = nullptr;
    VeltamoModulePlaylistPlayer* module = nullptr;
    vltAudioOutput* device = nullptr;
    std::vector<std::string> started;
    std::vector<std::string> notes;
    std::vector<Pulled> pulls;
    const vltAudioTrack* lastStarted = nullptr;
    static int runs;
};
inline int Sequencing::runs = 0;

} // namespace sequencingtest

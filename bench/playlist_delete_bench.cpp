// Deleting many tracks from a list shown by a list player: every other track
// of a 30,000-track list deleted (the lists' refresh and the player's next
// track included), against a baseline in the same run: as many records of
// a track's kind taken out of a plain vector of 30,000 and freed. The cost
// must grow with the number of tracks deleted, not with its square; goal:
// under 100 ms. Measured twice: with the rows known, and as the command
// "Delete track from playlist" runs, which first reads the selected rows
// back from the list (the toolkit's store finds a row by walking every
// selected one, so that read grows with rows times selected rows). A smoke
// run deletes 300 of 600.
// Needs a display: tests/support/run-isolated --display build/bench/bench_playlist_delete
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/memconf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "bench_common.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/playlistCtrl.h"

namespace {

size_t trackCount = 30000;

std::string dir;
std::map<std::string, std::vector<double>> results;
VeltamoModulePlaylistPlayer* player = nullptr;
Playlist* playlist = nullptr;
vltAudioTrack* model = nullptr;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The list full again, every other row selected.
void Refill()
{
    while (playlist->tracks.size() < trackCount) playlist->tracks.push_back(new vltAudioTrack(*model));
    wxGetApp().RefreshPlaylistViews(playlist);
    playlistCtrl* list = player->listCtrl;
    for (long row = 0; row < static_cast<long>(trackCount); row += 2)
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

// The command as the operator gives it: the selected rows read back from
// the list, the tracks deleted.
void DeleteTheSelection(benchmark::State& state)
{
    for (auto _ : state) {
        Refill();
        const auto t0 = std::chrono::steady_clock::now();
        player->DeleteSelectedTracks();
        const double s = Seconds(t0);
        state.SetIterationTime(s);
        results["command"].push_back(s);
        if (playlist->tracks.size() != trackCount / 2) state.SkipWithError("not every other track went");
    }
}

// The deletion itself, its rows known: the tracks out of the list and the
// registry, the lists of every player recounted, the next track settled.
void DeleteTheRows(benchmark::State& state)
{
    std::vector<size_t> rows;
    for (size_t row = 0; row < trackCount; row += 2) rows.push_back(row);
    for (auto _ : state) {
        Refill();
        const auto t0 = std::chrono::steady_clock::now();
        player->DeleteTracks(rows);
        const double s = Seconds(t0);
        state.SetIterationTime(s);
        results["delete"].push_back(s);
        if (playlist->tracks.size() != trackCount / 2) state.SkipWithError("not every other track went");
    }
}

// What a track holds, without the program around it.
struct PlainTrack
{
    wxString path, description, comment;
    double length = 0.0;
    unsigned long long pointstart = 0, pointend = 0;
    float tempo = 0.0f;
    bool valid = true;
};

void DeleteFromAPlainVector(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<PlainTrack*> tracks;
        tracks.reserve(trackCount);
        for (size_t i = 0; i < trackCount; ++i)
            tracks.push_back(new PlainTrack{model->path, model->description, model->comment, model->length,
                                            model->pointstart, model->pointend, model->tempo, model->valid});
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<PlainTrack*> kept;
        kept.reserve(tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (i % 2 == 0)
                delete tracks[i];
            else
                kept.push_back(tracks[i]);
        }
        tracks.swap(kept);
        benchmark::DoNotOptimize(tracks.data());
        const double s = Seconds(t0);
        state.SetIterationTime(s);
        results["plain"].push_back(s);
        for (PlainTrack* track : tracks) delete track;
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The ratio over every pair of runs (interleaved at random, so no pairing
// by order means more than another): median, and the 10th to 90th
// percentile as the spread.
void Report(const char* what, const std::string& ours)
{
    const std::vector<double>& a = results[ours];
    const std::vector<double>& b = results["plain"];
    std::vector<double> ratios;
    for (double x : a)
        for (double y : b) ratios.push_back(x / y);
    std::sort(ratios.begin(), ratios.end());
    auto at = [&ratios](double q) { return ratios.empty() ? 0.0 : ratios[static_cast<size_t>(q * (ratios.size() - 1))]; };
    std::printf("%s, %zu of %zu tracks: %.1f ms, baseline %.2f ms (medians of %zu and %zu runs); ratio median "
                "%.1f, spread %.1f .. %.1f\n",
                what, trackCount / 2, trackCount, Median(a) * 1000.0, Median(b) * 1000.0, a.size(), b.size(),
                at(0.5), at(0.1), at(0.9));
}

}  // namespace

int main(int argc, char** argv)
{
    if (bench::takeSmokeFlag(argc, argv)) trackCount = 600;
    dir = bench::makeScratchDir("veltamo-playlist-delete-bench");
    wxApp::SetInstance(new VeltamoWXApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "bench_playlist_delete: the toolkit did not start (run it with a display)\n");
        return 2;
    }
    delete wxConfigBase::Set(new wxMemoryConfig);
    InitAudioSystem();
    const std::string file = dir + "/tone.wav";
    bench::writeStereoWav(file, 44100, 1, [](double) { return 0.1; }, [](double) { return 0.1; });
    wxString problems;
    model = new vltAudioTrack(wxString::FromUTF8(file.c_str()), "Tone", &problems, false);
    if (!model->valid) {
        std::fprintf(stderr, "bench_playlist_delete: the track did not open: %s\n", problems.utf8_str().data());
        return 2;
    }

    playlist = new Playlist;
    playlist->name = "Long";
    wxGetApp().playlists.push_back(playlist);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(600, 800));
    player = new VeltamoModulePlaylistPlayer(frame, 0);
    player->LoadModuleData();
    frame->Show();

    benchmark::RegisterBenchmark("Delete/rows", DeleteTheRows)
        ->Iterations(1)->Repetitions(bench::repetitions(9))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Delete/selection", DeleteTheSelection)
        ->Iterations(1)->Repetitions(bench::repetitions(9))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Delete/plain_vector", DeleteFromAPlainVector)
        ->Iterations(1)->Repetitions(bench::repetitions(9))->UseManualTime()->Unit(benchmark::kMillisecond);
    bench::runInterleaved(argc, argv);

    std::printf("\n");
    Report("delete the rows (goal: under 100 ms)", "delete");
    Report("delete the selection (with the toolkit's read of the selected rows)", "command");

    delete player;
    frame->Destroy();
    wxGetApp().DeleteAllPlaylists();
    delete model;
    wxEntryCleanup();
    bench::removeScratchDir(dir);
    return 0;
}

// Saving and loading a showdeck of 20 playlists x 500 tracks (short files of
// every format the program plays) and 50 notes, each against a baseline in
// the same run:
//  - the save against a plain SQLite write of the same rows (the same DELETE
//    and INSERT statements through sqlite3 in one transaction, same journal
//    mode; goals: ratio <= 3 and <= 0.2 s);
//  - the load against a plain SQLite read of the rows plus opening each
//    track's file with its tags through the audio layer (goal: ratio <= 1.5).
// A smoke run saves and loads 4 playlists x 50 tracks (10 files of each
// format) and 10 notes.
// Needs a display: tests/support/run-isolated --display build/bench/bench_showdeck
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/memconf.h>
#include <wx/stdpaths.h>
#include <wx/wxsqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/Playlist.h"
#include "app/ShowdeckRules.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "bench_common.h"
#include "vltaudio.h"

// After the wrapper's header, whose names its macros would replace.
#include <sqlite3.h>

namespace {

int playlistCount = 20;
int trackCount = 500;
int noteCount = 50;
int filesPerFormat = 100;

std::string dir, showdeck, plainCopy;
std::vector<std::string> files;
std::map<std::string, std::vector<double>> results;
VeltamoWXframeMain* frame = nullptr;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_showdeck: failed: %s\n", command.c_str());
        std::exit(2);
    }
}

// filesPerFormat distinct short files of each format.
void MakeFiles()
{
    const std::string base = dir + "/tone";
    Run("sox -n -r 44100 -c 2 -b 16 '" + base + ".wav' synth 0.2 sine 440");
    Run("sox '" + base + ".wav' '" + base + ".aiff'");
    Run("flac -s -f -o '" + base + ".flac' '" + base + ".wav'");
    Run("oggenc -Q -t 'Tone' -a 'Bench' -o '" + base + ".ogg' '" + base + ".wav'");
    Run("lame --quiet --tt Tone --ta Bench -b 128 '" + base + ".wav' '" + base + ".mp3'");
    for (const char* ext : {"wav", "aiff", "flac", "ogg", "mp3"})
        for (int i = 0; i < filesPerFormat; ++i) {
            const std::string path = dir + "/music/" + std::to_string(i) + "." + ext;
            wxCopyFile(base + "." + ext, path, true);
            files.push_back(path);
        }
}

void BuildShow()
{
    VeltamoWXApp& app = wxGetApp();
    // The show's own playlists go the way the program deletes them, so the
    // players showing one move on to another; the last one can only go once
    // the new ones are there.
    const std::vector<Playlist*> old = app.playlists;
    for (int p = 0; p < playlistCount; ++p) {
        Playlist* playlist = new Playlist();
        playlist->name = wxString::Format("Playlist %02d", p);
        for (int t = 0; t < trackCount; ++t) {
            wxString problems;
            playlist->tracks.push_back(
                new vltAudioTrack(files[static_cast<size_t>(t) % files.size()], wxEmptyString, &problems, false));
        }
        app.playlists.push_back(playlist);
    }
    for (Playlist* playlist : old) app.DeletePlaylist(playlist);
    for (int p = 0; p < playlistCount; ++p) app.playlists[static_cast<size_t>(p)]->onEnd = (p + 1) % playlistCount;
    app.RefreshPlaylistChoices();
    app.notes.clear();
    for (int n = 0; n < noteCount; ++n)
        app.notes.push_back(Note{wxString::Format("Note %d", n), wxString('x', 400)});
}

// --- save -------------------------------------------------------------------

void SaveShowdeck(benchmark::State& state)
{
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!frame->saveShowdeck()) state.SkipWithError("save failed");
        const double s = Seconds(t0);
        state.SetIterationTime(s);
        results["save"].push_back(s);
    }
}

struct PlainTrack
{
    std::string path, grouping, comment, description;
    long long start, end;
    double tempo;
    int pos;
};

void Exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// The same rows through sqlite3 alone: values taken from the show before
// the clock starts, the statements and their order as the save's.
void PlainSave(benchmark::State& state)
{
    VeltamoWXApp& app = wxGetApp();
    std::vector<PlainTrack> tracks;
    std::vector<std::pair<std::string, int>> groups;
    for (size_t p = 0; p < app.playlists.size(); ++p) {
        const Playlist& playlist = *app.playlists[p];
        groups.emplace_back(std::string(playlist.name.utf8_str()), app.GetStoredEndAction(&playlist));
        for (size_t i = 0; i < playlist.tracks.size(); ++i) {
            const vltAudioTrack& t = *playlist.tracks[i];
            tracks.push_back(PlainTrack{std::string(StoredTrackPath(t.path, wxFileName(showdeck).GetPath()).utf8_str()),
                                        std::string(playlist.name.utf8_str()), std::string(t.comment.utf8_str()),
                                        std::string(t.description.utf8_str()), static_cast<long long>(t.pointstart),
                                        static_cast<long long>(t.pointend), t.tempo, static_cast<int>(i)});
        }
    }
    std::vector<std::pair<std::string, std::string>> notes;
    for (const Note& note : app.notes)
        notes.emplace_back(std::string(note.title.utf8_str()), std::string(note.content.utf8_str()));

    sqlite3* db = nullptr;
    sqlite3_open(plainCopy.c_str(), &db);
    auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    };
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Exec(db, "BEGIN;");
        Exec(db, "DELETE FROM modules;");
        Exec(db, "DELETE FROM jinglegroups WHERE type='pplayer';");
        Exec(db, "DELETE FROM jingles WHERE type='pplayer';");
        sqlite3_stmt* group = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO jinglegroups (type, groupname, onEnd) VALUES (?,?,?);", -1, &group,
                           nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO jingles (path, grouping, grouppos, type, pointstart, pointend, comment, "
                           "description, tempo) VALUES (?,?,?,?,?,?,?,?,?);",
                           -1, &insert, nullptr);
        for (const auto& g : groups) {
            text(group, 1, "pplayer");
            text(group, 2, g.first);
            sqlite3_bind_int(group, 3, g.second);
            sqlite3_step(group);
            sqlite3_reset(group);
        }
        for (const PlainTrack& t : tracks) {
            text(insert, 1, t.path);
            text(insert, 2, t.grouping);
            sqlite3_bind_int(insert, 3, t.pos);
            text(insert, 4, "pplayer");
            sqlite3_bind_int64(insert, 5, t.start);
            sqlite3_bind_int64(insert, 6, t.end);
            text(insert, 7, t.comment);
            text(insert, 8, t.description);
            sqlite3_bind_double(insert, 9, t.tempo);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(group);
        sqlite3_finalize(insert);
        Exec(db, "DELETE FROM variables WHERE module='notepad';");
        sqlite3_stmt* note = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO variables (module, name, value) VALUES (?,?,?);", -1, &note, nullptr);
        for (const auto& n : notes) {
            text(note, 1, "notepad");
            text(note, 2, n.first);
            text(note, 3, n.second);
            sqlite3_step(note);
            sqlite3_reset(note);
        }
        sqlite3_finalize(note);
        Exec(db, "DELETE FROM variables WHERE name='layout' AND module IS NULL;");
        Exec(db, "INSERT INTO variables (module, name, value) VALUES (NULL, 'layout', '');");
        Exec(db, "COMMIT;");
        const double s = Seconds(t0);
        state.SetIterationTime(s);
        results["plainsave"].push_back(s);
    }
    sqlite3_close(db);
}

// --- load -------------------------------------------------------------------

void LoadShowdeck(benchmark::State& state)
{
    for (auto _ : state) {
        frame->closeShowdeck();
        const auto t0 = std::chrono::steady_clock::now();
        if (!frame->LoadShowdeck(wxString::FromUTF8(showdeck.c_str()))) state.SkipWithError("load failed");
        const double s = Seconds(t0);
        state.SetIterationTime(s);
        results["load"].push_back(s);
    }
}

// The rows read through sqlite3 and every track's file opened with its tags
// and length through the audio layer.
void PlainLoad(benchmark::State& state)
{
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        sqlite3* db = nullptr;
        sqlite3_open(showdeck.c_str(), &db);
        std::vector<std::string> names;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT groupname, onEnd FROM jinglegroups WHERE type='pplayer' ORDER BY groupname;",
                           -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db,
                           "SELECT path, description, pointstart, pointend, comment, tempo FROM jingles "
                           "WHERE type='pplayer' AND grouping=? ORDER BY rowid;",
                           -1, &s, nullptr);
        // What the file holds and what of it opened: a save that stored no
        // track is not a file that failed to open.
        size_t stored = 0, opened = 0;
        const std::string folder = dir + "/";
        for (const std::string& name : names) {
            sqlite3_bind_text(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            std::vector<std::string> paths;
            while (sqlite3_step(s) == SQLITE_ROW)
                paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            sqlite3_reset(s);
            stored += paths.size();
            for (const std::string& path : paths) {
                const std::string full = path[0] == '/' ? path : folder + path;
                const HSTREAM stream =
                    BASS_StreamCreateFile(FALSE, full.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
                if (!stream) continue;
                benchmark::DoNotOptimize(TAGS_Read(stream, "%ARTI"));
                benchmark::DoNotOptimize(TAGS_Read(stream, "%TITL"));
                benchmark::DoNotOptimize(TAGS_Read(stream, "%CMNT"));
                benchmark::DoNotOptimize(
                    BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE)));
                BASS_StreamFree(stream);
                ++opened;
            }
        }
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, "SELECT name, value FROM variables WHERE module='notepad' ORDER BY rowid;", -1, &s,
                           nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
        sqlite3_finalize(s);
        sqlite3_close(db);
        const double secs = Seconds(t0);
        if (stored != static_cast<size_t>(playlistCount * trackCount) || opened != stored) {
            std::fprintf(stderr, "bench_showdeck: the showdeck holds %zu of %d tracks, %zu of them opened\n", stored,
                         playlistCount * trackCount, opened);
            state.SkipWithError(opened != stored ? "files did not open" : "tracks missing in the showdeck");
        }
        state.SetIterationTime(secs);
        results["plainload"].push_back(secs);
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The ratio over every pair of runs (the runs are interleaved at random, so
// no pairing by order means more than another): median, and the spread as
// the 10th to 90th percentile.
void Report(const char* what, const std::string& ours, const std::string& base, const char* goal)
{
    const std::vector<double>& a = results[ours];
    const std::vector<double>& b = results[base];
    std::vector<double> ratios;
    for (double x : a)
        for (double y : b) ratios.push_back(x / y);
    std::sort(ratios.begin(), ratios.end());
    auto at = [&ratios](double q) { return ratios.empty() ? 0.0 : ratios[static_cast<size_t>(q * (ratios.size() - 1))]; };
    std::printf("%s: %.4f s, baseline %.4f s (medians of %zu and %zu runs); ratio median %.3f, spread %.3f .. %.3f "
                "(%s)\n",
                what, Median(a), Median(b), a.size(), b.size(), at(0.5), at(0.1), at(0.9), goal);
}

} // namespace

int main(int argc, char** argv)
{
    if (bench::takeSmokeFlag(argc, argv)) {
        playlistCount = 4;
        trackCount = 50;
        noteCount = 10;
        filesPerFormat = 10;
    }
    dir = bench::makeScratchDir("veltamo-showdeck-bench");
    wxApp::SetInstance(new VeltamoWXApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "bench_showdeck: the toolkit did not start (run it with a display)\n");
        return 2;
    }
    // The program's settings stay in memory: by default the toolkit would
    // keep them in a file named like the per-user folder the show locks
    // live in, and the cleanup could not write it.
    delete wxConfigBase::Set(new wxMemoryConfig);
    wxFileName::Mkdir(dir + "/music", wxS_DIR_DEFAULT, 0);
    MakeFiles();
    // The FLAC plug-in is staged beside the program (<build>/bin).
    wxFileName bin(wxStandardPaths::Get().GetExecutablePath());
    bin.AppendDir("..");
    bin.AppendDir("bin");
    bin.Normalize(wxPATH_NORM_DOTS);
    wxGetApp().exeDir = bin.GetPath();
    InitAudioSystem();
    wxGetApp().progressDialog = nullptr;
    frame = new VeltamoWXframeMain(nullptr, "bench");
    wxGetApp().mainFrame = frame;

    showdeck = std::string(CreateShowdeckFile(wxString::FromUTF8((dir + "/bench").c_str())).utf8_str());
    plainCopy = dir + "/plain.showdeck";
    if (!frame->LoadShowdeck(wxString::FromUTF8(showdeck.c_str()))) return 2;
    BuildShow();
    frame->saveShowdeck();
    wxCopyFile(showdeck, plainCopy, true);

    benchmark::RegisterBenchmark("Save/showdeck", SaveShowdeck)
        ->Iterations(1)->Repetitions(bench::repetitions(9))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Save/plain_sqlite", PlainSave)
        ->Iterations(1)->Repetitions(bench::repetitions(9))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Load/showdeck", LoadShowdeck)
        ->Iterations(1)->Repetitions(bench::repetitions(5))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Load/plain_read_and_open", PlainLoad)
        ->Iterations(1)->Repetitions(bench::repetitions(5))->UseManualTime()->Unit(benchmark::kMillisecond);

    bench::runInterleaved(argc, argv);

    std::printf("\n");
    const std::string show = std::to_string(playlistCount) + "x" + std::to_string(trackCount) + " tracks, " +
                             std::to_string(noteCount) + " notes";
    Report(("save " + show).c_str(), "save", "plainsave", "goal <= 3, and <= 0.2 s");
    Report(("load " + show).c_str(), "load", "plainload", "goal <= 1.5");

    frame->closeShowdeck();
    frame->Destroy();
    wxEntryCleanup();
    bench::removeScratchDir(dir);
    return 0;
}

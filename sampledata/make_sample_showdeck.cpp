// Build-time tool: writes the sample showdeck that the first start opens, a
// show of the current schema with a playlist of the sample audio, a note and
// a button player with groups of jingles, so a new user starts on a show
// instead of an error. It runs on build
// machines without a display, so it must not create the program's GUI
// application object.
#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/init.h>
#include <wx/wxsqlite3.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "app/VeltamoDatabase.h"

namespace
{
// Paths relative to the showdeck's folder, as a save stores them; the audio
// is generated beside the showdeck by make-samples.sh.
const std::pair<const char*, const char*> kPlaylistTracks[] = {
    {"jingles/Welcome.mp3", "Welcome"},
    {"tones/Chime.wav", "Chime"},
    {"jingles/Station ID.ogg", "Station ID"},
    {"tones/Sweep.mp3", "Sweep"},
    {"jingles/Back after the break.wav", "Back after the break"},
};

// The button player that a new file holds (module row jplayer, id 1): its
// groups in tab order, and the buttons of each with a hotkey (key code,
// Ctrl, Alt, Shift) and a MIDI trigger where they show how those work.
const char* const kButtonPlayerKey = "jplayer_1";
struct SampleButton
{
    const char* group;
    const char* path;
    const char* description;
    const char* hotkey;
    const char* midiTrigger;
};
const char* const kButtonGroups[] = {"Jingles", "Stingers", "Tones"};
const SampleButton kButtons[] = {
    {"Jingles", "jingles/Welcome.mp3", "Welcome", "", ""},
    {"Jingles", "jingles/Station ID.ogg", "Station ID", "", ""},
    {"Jingles", "jingles/Back after the break.wav", "Back after the break", "", ""},
    {"Stingers", "stingers/Rise.wav", "Rise", "344,0,0,0", "note_on;1;60"},  // F5, middle C
    {"Stingers", "stingers/Drop.ogg", "Drop", "345,0,0,0", "note_on;1;62"},  // F6, D
    {"Stingers", "stingers/Fanfare.mp3", "Fanfare", "346,0,0,0", "note_on;1;64"},
    {"Stingers", "stingers/Bell.wav", "Bell", "347,0,0,0", "note_on;1;65"},
    {"Tones", "tones/Chime.wav", "Chime", "", ""},
    {"Tones", "tones/Test tone 1 kHz.ogg", "Test tone 1 kHz", "", ""},
};

const char* const kPlaylistName = "Sample playlist";
const char* const kNoteTitle = "Welcome";
// The notepad's rich-text form of one paragraph.
const char* const kNoteContent =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<richtext version=\"1.0.0.0\" xmlns=\"http://www.wxwidgets.org\">\n"
    "  <paragraphlayout>\n"
    "    <paragraph>\n"
    "      <text>Welcome to the sample show. Its playlist holds our jingles and tones; the button player "
    "plays them at a click, and the stingers also at F5 to F8 and at the MIDI notes 60, 62, 64 and "
    "65.</text>\n"
    "    </paragraph>\n"
    "  </paragraphlayout>\n"
    "</richtext>\n";

void WriteSampleShow(wxSQLite3Database& database)
{
    database.Begin();
    wxSQLite3Statement group =
        database.PrepareStatement("INSERT INTO jinglegroups (type, groupname, onEnd) VALUES ('pplayer', ?, -1);");
    group.Bind(1, wxString(kPlaylistName));
    group.ExecuteUpdate();
    wxSQLite3Statement track = database.PrepareStatement(
        "INSERT INTO jingles (type, grouping, grouppos, path, pointstart, pointend, comment, description, tempo) "
        "VALUES ('pplayer', ?, ?, ?, 0, 0, '', ?, 0);");
    int position = 0;
    for (const auto& entry : kPlaylistTracks) {
        track.Bind(1, wxString(kPlaylistName));
        track.Bind(2, position++);
        track.Bind(3, wxString::FromUTF8(entry.first));
        track.Bind(4, wxString::FromUTF8(entry.second));
        track.ExecuteUpdate();
        track.Reset();
    }

    // The groups follow the button player's default look: no layout of
    // their own, and the buttons none either.
    wxSQLite3Statement buttonGroup = database.PrepareStatement(
        "INSERT INTO jinglegroups (type, groupname, cols, rows, customlayout) VALUES (?, ?, 2, 0, 0);");
    for (const char* name : kButtonGroups) {
        buttonGroup.Bind(1, wxString(kButtonPlayerKey));
        buttonGroup.Bind(2, wxString::FromUTF8(name));
        buttonGroup.ExecuteUpdate();
        buttonGroup.Reset();
    }
    wxSQLite3Statement button = database.PrepareStatement(
        "INSERT INTO jingles (type, grouping, grouppos, path, description, loop, fadein, fadeout, gain, "
        "shouldstopothers, canbestopped, hotkey, pointstart, pointend, comment, customlayout, actions, "
        "midi_trigger, triggermode, tempo) "
        "VALUES (?, ?, ?, ?, ?, 0, 0, 500, 1.0, 0, 1, ?, 0, 0, '', 0, '', ?, 0, 0);");
    int cell = 0;
    const char* previousGroup = "";
    for (const SampleButton& entry : kButtons) {
        cell = std::strcmp(entry.group, previousGroup) == 0 ? cell + 1 : 0;
        previousGroup = entry.group;
        button.Bind(1, wxString(kButtonPlayerKey));
        button.Bind(2, wxString::FromUTF8(entry.group));
        button.Bind(3, cell);
        button.Bind(4, wxString::FromUTF8(entry.path));
        button.Bind(5, wxString::FromUTF8(entry.description));
        button.Bind(6, wxString(entry.hotkey));
        button.Bind(7, wxString(entry.midiTrigger));
        button.ExecuteUpdate();
        button.Reset();
    }

    wxSQLite3Statement note =
        database.PrepareStatement("INSERT INTO variables (module, name, value) VALUES ('notepad', ?, ?);");
    note.Bind(1, wxString(kNoteTitle));
    note.Bind(2, wxString::FromUTF8(kNoteContent));
    note.ExecuteUpdate();
    database.Commit();
}

// The modules a new file does not hold already, so the show has one of every
// kind. The mixer and the metadata collector are made on every load and
// need no row.
const char* const kExtraModules[] = {"notepad", "fader"};

// The settings rows of the modules that need them in the sample. Nothing
// here may reach outside this machine on its own: the broadcaster points at
// a loopback server and stays stopped until the operator starts it, and the
// online lookup of titles is off.
struct SampleSetting
{
    const char* module;
    const char* name;
    const char* value;
};
const SampleSetting kModuleSettings[] = {
    {"caster_1", "type", "icecast2"},
    {"caster_1", "server", "127.0.0.1"},
    {"caster_1", "port", "8000"},
    {"caster_1", "mount", "/sample"},
    {"caster_1", "pass", ""},
    {"caster_1", "rate", "128"},
    {"caster_1", "name", "Sample show"},
    {"caster_1", "url", ""},
    {"caster_1", "genre", ""},
    {"caster_1", "desc", ""},
    {"caster_1", "public", "0"},
    {"caster_1", "mixerchannel", "0"},
    {"metacollector_1", "use_file", "0"},
    {"metacollector_1", "use_itunes", "0"},
    {"metacollector_1", "filepath", ""},
    {"metacollector_1", "devider", " - "},
    {"fader_1", "selected_channel", "0"},
};

// The one button action of the sample: when the break jingle has played to
// its end, the playlist player goes on with its next track. It stays inside
// the program, like every action a sample may hold.
const char* const kActionButton = "Back after the break";
const char* const kActionLine = "0;0;1;InternalOSC;/pplayer_1/next;1";

void WriteSampleModules(wxSQLite3Database& database)
{
    database.Begin();
    wxSQLite3Statement module = database.PrepareStatement("INSERT INTO modules (type, path) VALUES (?, '1');");
    for (const char* type : kExtraModules) {
        module.Bind(1, wxString(type));
        module.ExecuteUpdate();
        module.Reset();
    }
    wxSQLite3Statement setting =
        database.PrepareStatement("INSERT INTO variables (module, name, value) VALUES (?, ?, ?);");
    for (const SampleSetting& entry : kModuleSettings) {
        setting.Bind(1, wxString(entry.module));
        setting.Bind(2, wxString(entry.name));
        setting.Bind(3, wxString::FromUTF8(entry.value));
        setting.ExecuteUpdate();
        setting.Reset();
    }
    wxSQLite3Statement action =
        database.PrepareStatement("UPDATE jingles SET actions = ? WHERE type = ? AND description = ?;");
    action.Bind(1, wxString(kActionLine));
    action.Bind(2, wxString(kButtonPlayerKey));
    action.Bind(3, wxString::FromUTF8(kActionButton));
    action.ExecuteUpdate();
    database.Commit();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <sample.showdeck>\n", argv[0]);
        return 2;
    }
    wxApp::SetInitializerFunction(nullptr);
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        std::fprintf(stderr, "make_sample_showdeck: could not initialise the toolkit\n");
        return 1;
    }
    const wxString path = wxString::FromUTF8(argv[1]);
    // A rebuild replaces the file; creation would otherwise keep the old one
    // as "<name>.old", which the first start would copy as well.
    if (wxFileExists(path) && !wxRemoveFile(path)) return 1;
    try {
        const wxString created = CreateShowdeckFile(path);
        wxSQLite3Database database;
        database.Open(created);
        WriteSampleShow(database);
        WriteSampleModules(database);
        database.Close();
    } catch (const wxSQLite3Exception& e) {
        std::fprintf(stderr, "make_sample_showdeck: %s\n", static_cast<const char*>(e.GetMessage().utf8_str()));
        return 1;
    }
    return 0;
}

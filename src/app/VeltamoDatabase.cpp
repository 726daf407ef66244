#include "app/VeltamoDatabase.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/wxsqlite3.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/ShowdeckRules.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"

namespace {

const char* const kCreateModules = "CREATE TABLE modules (type TEXT, path TEXT, title TEXT);";
const char* const kCreateJingleGroups =
    "CREATE TABLE jinglegroups (type TEXT, groupname TEXT, cols NUMERIC, rows NUMERIC, "
    "onEnd INTEGER DEFAULT -1, default_color TEXT, default_font TEXT, default_labelcolor TEXT, "
    "customlayout INTEGER DEFAULT 0);";
const char* const kCreateJingles =
    "CREATE TABLE jingles "
    "(type TEXT, grouppos NUMERIC, grouping TEXT, path TEXT, description TEXT, loop NUMERIC, "
    "color TEXT, fadein NUMERIC, fadeout NUMERIC, gain NUMERIC, "
    "shouldstopothers NUMERIC, canbestopped NUMERIC, hotkey TEXT, pointstart NUMERIC, "
    "pointend NUMERIC, colorlabel TEXT, font TEXT, comment TEXT, customlayout INTEGER DEFAULT 0, "
    "actions TEXT, midi_trigger TEXT, triggermode INTEGER DEFAULT 0, tempo NUMERIC DEFAULT 0);";
const char* const kCreateVariables = "CREATE TABLE variables (module TEXT, name TEXT, value TEXT);";

// The module rows of a new file; the upgrade from version 7 inserts all but
// the last one.
const char* const kDefaultModuleRows[] = {
    "INSERT INTO modules (type, path) VALUES ('clock', '1');",
    "INSERT INTO modules (type, path) VALUES ('talkover', '1');",
    "INSERT INTO modules (type, path) VALUES ('stopallsounds', '1');",
    "INSERT INTO modules (type, path) VALUES ('pplayer', '1');",
    "INSERT INTO modules (type, path) VALUES ('caster', '1');",
    "INSERT INTO modules (type, path) VALUES ('radio', '1');",
    "INSERT INTO modules (type, path) VALUES ('jplayer', '1');",
};

// A statement of the upgrade chain. With bindButtonPlayerTitle the statement
// has one parameter, the translated title of the button player, which comes
// from the translation catalogue and so is bound rather than spliced in.
struct UpgradeStatement
{
    const char* sql;
    bool bindButtonPlayerTitle = false;
};

struct UpgradeStep
{
    int from;     // the step runs for files at this version (0: also below)
    bool logged;  // its statements go to the log once they are in the file
    std::vector<UpgradeStatement> statements;  // the last one records the new version
};

const std::vector<UpgradeStep>& UpgradeSteps()
{
    static const std::vector<UpgradeStep> steps = {
        {0, true,
         {{"CREATE TABLE variables (name TEXT, value TEXT);"},
          {"INSERT INTO variables (name, value) VALUES ('db_version', '1');"}}},
        {1, true,
         {{"ALTER TABLE jingles ADD gain NUMERIC;"},
          {"UPDATE jingles SET gain=1;"},
          {"UPDATE variables SET value=2 WHERE name='db_version';"}}},
        {2, true,
         {{"ALTER TABLE jingles ADD shouldstopothers NUMERIC;"},
          {"UPDATE jingles SET shouldstopothers=0;"},
          {"ALTER TABLE jingles ADD canbestopped NUMERIC;"},
          {"UPDATE jingles SET canbestopped=1;"},
          {"UPDATE variables SET value=3 WHERE name='db_version';"}}},
        {3, true,
         {{"ALTER TABLE jingles ADD hotkey TEXT;"},
          {"UPDATE variables SET value=4 WHERE name='db_version';"}}},
        {4, true,
         {{"ALTER TABLE jingles ADD pointstart NUMERIC;"},
          {"ALTER TABLE jingles ADD pointend NUMERIC;"},
          {"UPDATE variables SET value=5 WHERE name='db_version';"}}},
        {5, true,
         {{"ALTER TABLE jingles ADD font TEXT;"},
          {"ALTER TABLE jingles ADD colorlabel TEXT;"},
          {"UPDATE variables SET value=6 WHERE name='db_version';"}}},
        {6, true,
         {{"ALTER TABLE jingles ADD comment TEXT;"},
          {"UPDATE variables SET value=7 WHERE name='db_version';"}}},
        {7, false,
         {{"CREATE TABLE modules (type TEXT, path TEXT);"},
          {kDefaultModuleRows[0]},
          {kDefaultModuleRows[1]},
          {kDefaultModuleRows[2]},
          {kDefaultModuleRows[3]},
          {kDefaultModuleRows[4]},
          {kDefaultModuleRows[5]},
          {"ALTER TABLE variables ADD module TEXT;"},
          {"UPDATE variables SET module='app' WHERE name='db_version';"},
          {"ALTER TABLE jingles ADD type TEXT;"},
          {"UPDATE jingles SET type='jplayer'"},
          {"ALTER TABLE jinglegroups ADD type TEXT;"},
          {"UPDATE jinglegroups SET type='jplayer'"},
          {"UPDATE variables SET value=8 WHERE name='db_version';"}}},
        {8, false,
         {{"ALTER TABLE jinglegroups ADD onEnd INTEGER DEFAULT -1;"},
          {"UPDATE jinglegroups SET onEnd=-1;"},
          {"UPDATE variables SET value=9 WHERE name='db_version';"}}},
        {9, false,
         {{"ALTER TABLE jinglegroups ADD default_font TEXT"},
          {"ALTER TABLE jinglegroups ADD default_color TEXT"},
          {"ALTER TABLE jinglegroups ADD default_labelcolor TEXT"},
          {"ALTER TABLE jingles ADD customlayout INTEGER DEFAULT 0"},
          {"ALTER TABLE jinglegroups ADD customlayout INTEGER DEFAULT 0"},
          {"UPDATE jingles SET customlayout=1;"},
          {"UPDATE variables SET value=10 WHERE name='db_version';"}}},
        {10, false,
         {{"ALTER TABLE jingles ADD hotkey_to_atstart TEXT"},
          {"ALTER TABLE jingles ADD hotkey_to_atend TEXT"},
          {"UPDATE variables SET value=11 WHERE name='db_version';"}}},
        {11, false,
         {{"ALTER TABLE jingles ADD midi_trigger TEXT"},
          {"UPDATE variables SET value=12 WHERE name='db_version';"}}},
        {12, false,
         {{"ALTER TABLE jingles ADD actions TEXT"},
          {"UPDATE variables SET value=13 WHERE name='db_version';"}}},
        {13, false,
         {{"ALTER TABLE modules ADD title TEXT"},
          {"UPDATE variables SET value=14 WHERE name='db_version';"}}},
        {14, false,
         {{"INSERT INTO modules (type, path, title) VALUES ('jplayer', '1', ?);", true},
          {"UPDATE jinglegroups SET type='jplayer_1' WHERE type='jplayer';"},
          {"UPDATE jingles SET type='jplayer_1' WHERE type='jplayer';"},
          {"UPDATE variables SET value=15 WHERE name='db_version';"}}},
        {15, false,
         {{"ALTER TABLE jingles ADD triggermode INTEGER DEFAULT 0"},
          {"UPDATE variables SET value=16 WHERE name='db_version';"}}},
        {16, true,
         {{"ALTER TABLE jingles ADD tempo NUMERIC;"},
          {"UPDATE jingles SET tempo=0;"},
          {"UPDATE variables SET value=17 WHERE name='db_version';"}}},
    };
    return steps;
}


void RunStatement(wxSQLite3Database& database, const UpgradeStatement& statement)
{
    if (!statement.bindButtonPlayerTitle)
    {
        database.ExecuteUpdate(statement.sql);
        return;
    }
    wxSQLite3Statement prepared = database.PrepareStatement(statement.sql);
    prepared.Bind(1, wxString(_("Button player")));
    prepared.ExecuteUpdate();
}

}  // namespace

namespace
{
// The names SQLite gives the journals beside a file, and the file's own.
const char* const kWithJournals[] = {"", "-journal", "-wal"};

// A name nothing has yet: base + "." + tag, else with a number.
wxString FreeName(const wxString& base, const char* tag)
{
    wxString name = base + "." + tag;
    for (int n = 2; wxFileName::Exists(name); ++n) name = base + wxString::Format(".%s-%d", tag, n);
    return name;
}

// The steps by which a file gives its name to another: copies made and
// names changed. Unless kept, they are undone when the object goes, latest
// first, so a step that fails leaves every file as it was. A step that
// fails keeps the system's error number of it for the failure it throws.
class NameSteps
{
public:
    NameSteps() = default;
    NameSteps(const NameSteps&) = delete;
    NameSteps& operator=(const NameSteps&) = delete;
    ~NameSteps()
    {
        if (kept) return;
        for (auto step = renamed.rbegin(); step != renamed.rend(); ++step) wxRename(step->second, step->first);
        for (const wxString& copy : copies) wxRemoveFile(copy);
    }

    bool Copy(const wxString& from, const wxString& to)
    {
        std::error_code error;
        // Never over a file that is there: it is someone else's.
        if (!std::filesystem::copy_file(std::string(from.fn_str()), std::string(to.fn_str()),
                                        std::filesystem::copy_options::none, error)) {
            lastError = error ? error.value() : EEXIST;
            if (error.value() != EEXIST && wxFileName::FileExists(to)) wxRemoveFile(to);
            return false;
        }
        copies.push_back(to);
        return true;
    }
    bool Rename(const wxString& from, const wxString& to)
    {
        if (wxRename(from, to) != 0) {
            lastError = errno;
            return false;
        }
        renamed.emplace_back(from, to);
        return true;
    }
    // The failure of the step that failed last.
    ShowdeckFileStepError Failure(const wxString& step) const { return ShowdeckFileStepError(step, lastError); }
    // A file that goes once every step has worked.
    void Drop(const wxString& path) { dropped.push_back(path); }
    void Keep()
    {
        kept = true;
        for (const wxString& path : dropped) wxRemoveFile(path);
    }

private:
    std::vector<wxString> copies;
    std::vector<std::pair<wxString, wxString>> renamed;
    std::vector<wxString> dropped;
    bool kept = false;
    int lastError = 0;
};

ShowdeckFileStepError AsideFailure(const NameSteps& steps, const wxString& path, const char* suffix)
{
    if (*suffix) return steps.Failure("cannot move the journal of " + path + " aside");
    return steps.Failure("cannot copy " + path + " aside to " + path + ".old");
}

// Whether the journal at path holds pages of a write: a rollback journal
// that begins with its magic number, a write-ahead log with a frame past its
// header. A program that keeps its file open leaves one between its writes
// that is empty or has its head wiped, and it holds nothing.
bool JournalHoldsAWrite(const wxString& path, const char* suffix)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(std::string(path.fn_str()), error);
    if (error) return true;  // not known: carried, as it may repair the file
    if (std::string(suffix) == "-wal") return size > 32;
    static const unsigned char magic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    unsigned char head[sizeof magic] = {};
    FILE* file = std::fopen(path.fn_str(), "rb");
    if (!file) return true;
    const size_t read = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return read == sizeof head && std::memcmp(head, magic, sizeof magic) == 0;
}

// Sets the file at path aside as path + ".old", together with the journals
// an interrupted write left beside it: beside the next file they would be
// rolled back into it; beside the copy they still repair the old file when
// that is opened; one that holds no write is not carried. An older copy
// there goes with its journals, which belong to it. The copies are made
// under names of their own and take the ".old" names only once all are
// made; every step goes into steps. Throws wxSQLite3Exception when one
// fails.
void SetShowdeckAside(const wxString& path, NameSteps& steps)
{
    std::vector<std::pair<wxString, const char*>> made;  // a copy with the suffix of its name
    for (const char* suffix : kWithJournals) {
        const wxString from = path + suffix;
        if (!wxFileName::FileExists(from) || (*suffix && !JournalHoldsAWrite(from, suffix))) continue;
        const wxString copy = FreeName(path + ".old" + suffix, "saving");
        if (!steps.Copy(from, copy)) throw AsideFailure(steps, path, suffix);
        made.emplace_back(copy, suffix);
    }
    for (const char* suffix : kWithJournals) {
        for (const wxString& gone : {path + ".old" + suffix, *suffix ? path + suffix : wxString()}) {
            if (gone.empty() || !wxFileName::FileExists(gone)) continue;
            const wxString kept = FreeName(gone, "replaced");
            if (!steps.Rename(gone, kept))
                throw steps.Failure("cannot move " + gone + " out of the way");
            steps.Drop(kept);
        }
    }
    // A folder at one of the names refuses its copy here.
    for (const auto& copy : made)
        if (!steps.Rename(copy.first, path + ".old" + copy.second)) throw AsideFailure(steps, path, copy.second);
}
}  // namespace

// Moves the journals at path where no file is out of the way, to names
// SQLite reads beside no file: a journal left there would be rolled into the
// next file to take the name. Not beside the ".old" copy either, which they
// do not belong to. Every step goes into steps; throws wxSQLite3Exception
// when one fails.
void SetStrayJournalsAside(const wxString& path, NameSteps& steps)
{
    for (const char* suffix : kWithJournals) {
        const wxString journal = path + suffix;
        if (!*suffix || !wxFileName::FileExists(journal)) continue;
        if (!steps.Rename(journal, FreeName(journal, "aside")))
            throw steps.Failure("cannot move " + journal + " out of the way");
    }
}

wxString CreateShowdeckFile(const wxString& requestedPath)
{
    const wxString path = ShowdeckPathOf(requestedPath);

    // Only a file that is safely copied aside may go.
    // The failures are reported by the exception.
    wxLogNull quiet;
    NameSteps steps;
    if (wxFileName::FileExists(path)) {
        SetShowdeckAside(path, steps);
        if (!wxRemoveFile(path)) throw ShowdeckFileStepError("cannot remove " + path, errno);
    } else {
        SetStrayJournalsAside(path, steps);
    }
    steps.Keep();
    CreateShowdeckFileAt(path);
    return path;
}

void CreateShowdeckFileAt(const wxString& path)
{
    wxSQLite3Database database;
    database.Open(path, wxEmptyString, WXSQLITE_OPEN_READWRITE | WXSQLITE_OPEN_CREATE);
    {
        // One transaction, so a failure leaves no half-built schema behind.
        InOneTransaction(database, [&] {
            database.ExecuteUpdate(kCreateModules);
            for (const char* row : kDefaultModuleRows) database.ExecuteUpdate(row);
            database.ExecuteUpdate(kCreateJingleGroups);
            database.ExecuteUpdate(kCreateJingles);
            database.ExecuteUpdate(kCreateVariables);
            database.ExecuteUpdate(
                wxString("INSERT INTO variables (module, name, value) VALUES ('app', 'db_version', '") +
                wxString::Format("%d", kShowdeckSchemaVersion) + "');");
        });
    }
    database.Close();
}

void ReplaceShowdeckFile(const wxString& made, const wxString& path)
{
    wxLogNull quiet;
    NameSteps steps;
    if (wxFileName::FileExists(path))
        SetShowdeckAside(path, steps);
    else
        SetStrayJournalsAside(path, steps);
    // One step: the name holds the old file or the whole new one, never none.
    if (!steps.Rename(made, path))
        throw steps.Failure("cannot put " + made + " in the place of " + path);
    steps.Keep();
}

int UpgradeShowdeck(wxSQLite3Database& database, int fromVersion)
{
    const int start = std::max(fromVersion, 0);
    for (const UpgradeStep& step : UpgradeSteps())
    {
        if (step.from < start) continue;
        InOneTransaction(database, [&] {
            for (const UpgradeStatement& statement : step.statements) RunStatement(database, statement);
        });
        // Logged once committed, so the log never shows a statement the file
        // does not hold.
        if (step.logged)
            for (const UpgradeStatement& statement : step.statements) Log(statement.sql, 0);
    }
    Log(wxString("updated database ") + " from version " + wxString::Format("%d", fromVersion) + " to " +
            wxString::Format("%d", kShowdeckSchemaVersion),
        0);
    return kShowdeckSchemaVersion;
}

ShowdeckInspection InspectShowdeck(wxSQLite3Database& database)
{
    ShowdeckInspection found;
    // Unreadable pages (a truncated or overwritten file) show here, before
    // any row is trusted.
    {
        wxSQLite3ResultSet check = database.ExecuteQuery("PRAGMA quick_check;");
        if (!check.NextRow() || check.GetAsString(0) != "ok") return found;
    }
    const bool hasVariables = database.TableExists("variables");
    if (hasVariables)
    {
        wxSQLite3Statement query = database.PrepareStatement("SELECT value FROM variables WHERE name=?;");
        query.Bind(1, wxString("db_version"));
        wxSQLite3ResultSet rows = query.ExecuteQuery();
        long version = 0;
        if (!rows.NextRow() || !rows.GetAsString("value").ToLong(&version) || version < 1) return found;
        found.version = static_cast<int>(version);
    }
    // The tables every version has: a file without them is someone else's
    // (or empty), and the upgrade chain would write into it before failing.
    const bool isShowdeck = database.TableExists("jingles") && database.TableExists("jinglegroups") &&
                            (found.version < 8 || database.TableExists("modules"));
    found.kind = isShowdeck ? ShowdeckFileKind::Showdeck : ShowdeckFileKind::NotShowdeck;
    if (!isShowdeck && hasVariables) found.kind = ShowdeckFileKind::Damaged;
    return found;
}

wxString ShowdeckDamagedText(const wxString& path)
{
    return _("Unknown error with loading showdeck file!") + "\n" + path + " " + _("possibly damaged") + ".";
}

wxString ShowdeckUnreadableText(const wxString& path, const wxSQLite3Exception& failure)
{
    // SQLite rolls an interrupted save back before anything is read, which
    // writes the file and removes the journal beside it.
    if (failure.GetExtendedErrorCode() == SQLITE_READONLY_ROLLBACK)
        return wxString::Format(_("The show %s cannot be opened until the file and its folder can be written: a "
                                  "save of it was interrupted, and that save must be rolled back first."),
                                path);
    return ShowdeckDamagedText(path);
}

ShowdeckFileStepError::ShowdeckFileStepError(const wxString& step, int systemError)
    : wxSQLite3Exception(WXSQLITE_ERROR, step), systemError(systemError)
{
}

namespace
{
// The words for what the system said of a step on a file; empty where they
// would say no more than that the step failed.
wxString SystemErrorWords(int systemError)
{
    switch (systemError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return _("the disk is full");
    case EROFS:
    case EACCES:
    case EPERM:
        return _("the file or its folder cannot be written");
    case EIO:
    case ENXIO:
    case ENODEV:
    case ESTALE:
        return _("the disk cannot be read or written (was it removed?)");
    case EISDIR:
    case ENOTEMPTY:
        return _("a folder has the name the file needs");
    case EBUSY:
    case ETXTBSY:
        return _("another program is using the file");
    case ENOMEM:
        return _("the computer is out of memory");
    default:
        return wxEmptyString;
    }
}
}  // namespace

namespace
{
bool RefusedForRoom(int systemError)
{
    return systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG;
}
}  // namespace

wxString ShowdeckFailureCause(const wxSQLite3Exception& failure, int systemError, const wxString& path)
{
    if (const auto* write = dynamic_cast<const ShowdeckWriteFailure*>(&failure)) systemError = write->SystemError();
    if (const auto* step = dynamic_cast<const ShowdeckFileStepError*>(&failure)) {
        if (step->SystemError() == ENOENT) return _("the file is gone");
        const wxString words = SystemErrorWords(step->SystemError());
        return words.empty() ? _("the file could not be written") : words;
    }
    // A refusal of this program's own, in its words already; the toolkit
    // puts the code's name before them.
    if (failure.GetExtendedErrorCode() == WXSQLITE_ERROR) {
        const wxString said = failure.GetMessage();
        const int after = said.Find("]: ");
        return after == wxNOT_FOUND ? said : said.Mid(static_cast<size_t>(after) + 3);
    }
    // SQLite refuses to write a file that was moved or deleted under it.
    if (failure.GetExtendedErrorCode() == SQLITE_READONLY_DBMOVED) return _("the file is gone");
    if (failure.GetExtendedErrorCode() == SQLITE_IOERR_NOMEM) return _("the computer is out of memory");
    switch (failure.GetErrorCode()) {
    case SQLITE_FULL:
        return _("the disk is full");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return _("the file or its folder cannot be written");
    case SQLITE_CANTOPEN: {
        if (!path.empty() && !wxFileName::FileExists(path)) return _("the file is gone");
        const wxString words = SystemErrorWords(systemError);
        return words.empty() ? _("the file cannot be opened") : words;
    }
    case SQLITE_IOERR: {
        const wxString words = SystemErrorWords(systemError);
        return words.empty() ? _("the disk cannot be read or written (was it removed?)") : words;
    }
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return _("the file is damaged");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return _("another program is using the file");
    case SQLITE_NOMEM:
        return _("the computer is out of memory");
    default:
        return _("the file could not be written");
    }
}

bool ShowdeckConnectionLost(const wxSQLite3Exception& failure)
{
    if (dynamic_cast<const ShowdeckFileStepError*>(&failure)) return false;
    if (failure.GetExtendedErrorCode() == SQLITE_READONLY_DBMOVED) return true;
    // SQLite answers a write refused for a quota or a size limit as an I/O
    // error: only the system's number tells it from a dead medium.
    if (const auto* write = dynamic_cast<const ShowdeckWriteFailure*>(&failure))
        if (RefusedForRoom(write->SystemError())) return false;
    return failure.GetErrorCode() == SQLITE_IOERR && failure.GetExtendedErrorCode() != SQLITE_IOERR_NOMEM;
}

namespace
{
// The toolkit gives the connection's SQLite handle to its subclasses only.
struct DatabaseHandle : wxSQLite3Database
{
    static sqlite3* Of(wxSQLite3Database& database)
    {
        return static_cast<sqlite3*>((database.*(&DatabaseHandle::GetDatabaseHandle))());
    }
};
}  // namespace

int ConnectionSystemError(wxSQLite3Database& database)
{
    if (!database.IsOpen()) return 0;
    sqlite3* handle = DatabaseHandle::Of(database);
    // SQLite takes the number for a failed statement, not for a write that
    // failed in a commit; the show's file keeps that one itself.
    int error = sqlite3_system_errno(handle);
    if (error == 0 && sqlite3_file_control(handle, "main", SQLITE_FCNTL_LAST_ERRNO, &error) != SQLITE_OK) error = 0;
    return error;
}

bool DatabaseWritesItsPath(wxSQLite3Database& database)
{
    if (!database.IsOpen()) return false;
    int moved = 0;
    const int result = sqlite3_file_control(DatabaseHandle::Of(database), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    return result == SQLITE_OK && !moved;
}

wxString ShowdeckWriteProblem(const wxString& path)
{
    // A show is saved when it closes: a file or folder that cannot be written
    // would lose every change made during the show. SQLite writes its journal
    // beside the file, hence the folder.
    const wxFileName name(path);
    if (name.IsFileWritable() && wxFileName::IsDirWritable(name.GetPath())) return wxEmptyString;
    return _("File") + " '" + name.GetFullName() + "' " + _("cannot be written: the file or its folder is read-only") +
           "!";
}

wxString ShowdeckInspectionProblem(const wxString& path, const ShowdeckInspection& found)
{
    const wxString fileName = wxFileName(path).GetFullName();
    switch (found.kind)
    {
    case ShowdeckFileKind::Damaged:
        return ShowdeckDamagedText(path);
    case ShowdeckFileKind::NotShowdeck:
        return _("File") + " '" + fileName + "' " + _("is not a showdeck file") + "!";
    case ShowdeckFileKind::Showdeck:
        break;
    }
    if (found.version > kShowdeckSchemaVersion)
        return _("File") + " '" + fileName + "' " + _("is not compatible with your program version") + "!";
    return wxEmptyString;
}

wxString ShowdeckFileProblem(const wxString& path)
{
    if (!wxFileName::FileExists(path)) return "File " + path + " not found.";
    const wxString writeProblem = ShowdeckWriteProblem(path);
    ShowdeckInspection found;
    try
    {
        wxSQLite3Database database;
        database.Open(path, wxEmptyString, writeProblem.empty() ? WXSQLITE_OPEN_READWRITE : WXSQLITE_OPEN_READONLY);
        found = InspectShowdeck(database);
        database.Close();
    }
    catch (const wxSQLite3Exception& e)
    {
        return ShowdeckUnreadableText(path, e);
    }
    const wxString problem = ShowdeckInspectionProblem(path, found);
    if (!problem.empty()) return problem;
    // A read-only show plays as it is; an older one would need an upgrade.
    if (!writeProblem.empty() && found.version < kShowdeckSchemaVersion) return writeProblem;
    return wxEmptyString;
}

wxString BackUpShowdeckFile(const wxString& path, int version)
{
    const wxString stem = path + wxString::Format(".v%d", version);
    wxString copy = stem + ".bak";
    for (int n = 2; wxFileName::Exists(copy); ++n) copy = stem + wxString::Format(".%d.bak", n);
    // Not overwriting: a copy that appeared meanwhile is someone else's.
    if (!wxCopyFile(path, copy, false)) return wxEmptyString;
    return copy;
}

wxString VeltamoWXApp::CreateShowdeckDatabase(const wxString& path)
{
    return CreateShowdeckFile(path);
}

int VeltamoWXApp::UpgradeShowdeckDatabase(int fromVersion)
{
    return UpgradeShowdeck(database, fromVersion);
}

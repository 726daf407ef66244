// The names that audio copies get beside files already in the target folder,
// and the taking back of a run's copies when its save fails.
#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/filename.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "app/AudioCopier.h"
#include "test_files.h"

namespace {

std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// The folder as the frame names it: no separator at its end.
wxString FolderOf(const TempFolder& folder)
{
    return wxFileName(folder.Path("x")).GetPath();
}

// One file to copy. Sources of one id are one file; id 0 is the file of that
// name already in the folder copied into (a show saved again where its
// copies are).
struct Source
{
    int id;
    const char* name;
    const char* bytes;
};

TEST(AudioCopier, ACopyNeverReplacesAnotherFile)
{
    // What is in the folder beforehand: a name ending in "/" is a folder, a
    // value starting with "->" a link to a file of those bytes elsewhere.
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> present;
        std::vector<Source> sources;
        std::vector<std::string> copies;  // where each source lands, in order
    };
    const Case cases[] = {
        {"nothing there", {}, {{1, "a.mp3", "A"}}, {"a.mp3"}},
        {"another file of the name", {{"a.mp3", "other"}}, {{1, "a.mp3", "A"}}, {"a (2).mp3"}},
        {"the same bytes are used as they are", {{"a.mp3", "A"}}, {{1, "a.mp3", "A"}}, {"a.mp3"}},
        {"as long, other bytes", {{"a.mp3", "B"}}, {{1, "a.mp3", "A"}}, {"a (2).mp3"}},
        {"the next free name", {{"a.mp3", "x"}, {"a (2).mp3", "y"}}, {{1, "a.mp3", "A"}}, {"a (3).mp3"}},
        {"the same bytes under a later name", {{"a.mp3", "x"}, {"a (2).mp3", "A"}}, {{1, "a.mp3", "A"}},
         {"a (2).mp3"}},
        {"a name without extension", {{"intro", "x"}}, {{1, "intro", "A"}}, {"intro (2)"}},
        {"a folder of the name", {{"a.mp3/", ""}}, {{1, "a.mp3", "A"}}, {"a (2).mp3"}},
        {"a link of the name to another file", {{"a.mp3", "->elsewhere"}}, {{1, "a.mp3", "A"}}, {"a (2).mp3"}},
        {"two files of one name in one run, one of them twice",
         {},
         {{1, "a.mp3", "A"}, {2, "a.mp3", "B"}, {1, "a.mp3", "A"}},
         {"a.mp3", "a (2).mp3", "a.mp3"}},
        {"a show saved again from its copies",
         {{"a.mp3", "A"}, {"a (2).mp3", "B"}},
         {{0, "a (2).mp3", ""}, {0, "a.mp3", ""}},
         {"a (2).mp3", "a.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder sources;
        TempFolder outside;
        TempFolder target;
        const wxString root = FolderOf(target);
        const wxString dir = root + "/paylists/music";
        ASSERT_TRUE(wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        std::map<std::string, std::string> expected{{"paylists", "<folder>"}, {"paylists/music", "<folder>"}};
        for (const auto& [name, bytes] : c.present) {
            const wxString path = dir + "/" + wxString::FromUTF8(name.c_str());
            if (name.back() == '/') {
                ASSERT_TRUE(wxFileName::Mkdir(path, wxS_DIR_DEFAULT, 0));
                expected["paylists/music/" + name.substr(0, name.size() - 1)] = "<folder>";
            } else if (bytes.rfind("->", 0) == 0) {
                const wxString there = outside.Path(wxString::FromUTF8(name.c_str()));
                WriteBytes(there, bytes.substr(2));
                ASSERT_EQ(symlink(there.fn_str(), path.fn_str()), 0);
                expected["paylists/music/" + name] = "<link to " + S(there) + ">";
            } else {
                WriteBytes(path, bytes);
                expected["paylists/music/" + name] = bytes;
            }
        }

        AudioCopier copier(root);
        ASSERT_EQ(S(copier.MakeFolder("paylists", "music")), S(dir));
        std::vector<std::string> landed;
        for (const Source& source : c.sources) {
            wxString path = dir + "/" + source.name;
            if (source.id != 0) {
                path = sources.Path(wxString::Format("%d/", source.id) + source.name);
                if (!wxFileName::DirExists(wxFileName(path).GetPath())) {
                    ASSERT_TRUE(wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, 0));
                }
                WriteBytes(path, source.bytes);
            }
            const std::string bytes = ReadBytes(path);
            const wxString copy = copier.Copy(dir, path);
            landed.push_back(S(wxFileName(copy).GetFullName()));
            EXPECT_EQ(S(wxFileName(copy).GetPath()), S(dir));
            expected["paylists/music/" + landed.back()] = bytes;
        }
        EXPECT_EQ(landed, c.copies);
        EXPECT_EQ(S(copier.Failures()), "");
        EXPECT_EQ(Listing(target.Path("")), expected);
        // A link's file elsewhere keeps its bytes.
        for (const auto& [name, bytes] : c.present) {
            if (bytes.rfind("->", 0) == 0) {
                EXPECT_EQ(ReadBytes(outside.Path(wxString::FromUTF8(name.c_str()))), bytes.substr(2));
            }
        }
    }
}

// A failed save takes back what its run made and nothing else: files that
// were there (a file of another show, one whose bytes it used as they are),
// folders that were there, and a folder someone put a file into since.
TEST(AudioCopier, RemoveCopiesTakesBackOnlyWhatTheRunMade)
{
    TempFolder sources;
    TempFolder target;
    ASSERT_TRUE(wxFileName::Mkdir(target.Path("paylists/Old"), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    WriteBytes(target.Path("paylists/Old/a.mp3"), "another show's a");
    WriteBytes(target.Path("paylists/Old/same.mp3"), "S");
    WriteBytes(sources.Path("a.mp3"), "A");
    WriteBytes(sources.Path("same.mp3"), "S");
    WriteBytes(sources.Path("b.mp3"), "B");
    ASSERT_TRUE(wxFileName::Mkdir(sources.Path("folder.mp3"), wxS_DIR_DEFAULT, 0));
    const std::map<std::string, std::string> before = Listing(target.Path(""));

    AudioCopier copier(FolderOf(target));
    const wxString old = copier.MakeFolder("paylists", "Old");
    EXPECT_EQ(S(copier.Copy(old, sources.Path("a.mp3"))), S(old + "/a (2).mp3"));
    EXPECT_EQ(S(copier.Copy(old, sources.Path("same.mp3"))), S(old + "/same.mp3"));
    const wxString made = copier.MakeFolder("paylists", "New");
    EXPECT_EQ(S(copier.Copy(made, sources.Path("b.mp3"))), S(made + "/b.mp3"));
    const wxString deep = copier.MakeFolder("buttons", "Group");
    EXPECT_EQ(S(copier.Copy(deep, sources.Path("b.mp3"))), S(deep + "/b.mp3"));
    const wxString shared = copier.MakeFolder("buttons", "Shared");
    EXPECT_EQ(S(copier.Copy(shared, sources.Path("a.mp3"))), S(shared + "/a.mp3"));
    WriteBytes(shared + "/put there meanwhile.mp3", "M");
    // A copy that fails leaves no part of itself.
    EXPECT_EQ(S(copier.Copy(made, sources.Path("folder.mp3"))), "");
    EXPECT_EQ(S(copier.Copy(made, sources.Path("missing.mp3"))), "");
    EXPECT_FALSE(copier.Failures().empty());
    const std::map<std::string, std::string> copied = Listing(target.Path(""));
    EXPECT_EQ(copied.count("paylists/New/folder.mp3"), 0u);
    EXPECT_EQ(copied.count("paylists/New/missing.mp3"), 0u);

    copier.RemoveCopies();
    std::map<std::string, std::string> expected = before;
    expected["buttons"] = "<folder>";
    expected["buttons/Shared"] = "<folder>";
    expected["buttons/Shared/put there meanwhile.mp3"] = "M";
    EXPECT_EQ(Listing(target.Path("")), expected);
}

} // namespace

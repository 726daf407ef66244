// Copies a show's audio files into folders below one target folder, for a
// save that takes the audio along. Apart from the frame so its naming rules
// can be tried on their own.
#pragma once

#include <wx/string.h>

#include <map>
#include <utility>
#include <vector>

// A file already in a folder is never replaced: another show may play it.
// A copy takes the file's own name where that is free, or where the file
// there holds the same bytes (it is used as it is); otherwise the first name
// of the form "a (2).mp3" that is free or holds the same bytes. A file is
// copied once per folder. Failures are collected as one text. GUI thread
// only.
class AudioCopier
{
public:
    explicit AudioCopier(const wxString& targetFolder) : folder(targetFolder) {}

    // The folder for one playlist or group: below root, named safely, made
    // when missing. Empty (and noted as a failure) when it cannot be made.
    wxString MakeFolder(const wxString& root, const wxString& name);

    // The path of source's copy in dir; empty (and noted) when it failed. A
    // copy that fails leaves nothing behind.
    wxString Copy(const wxString& dir, const wxString& source);

    // Takes back what this run made, for a save that failed: the copies it
    // wrote and the folders it made, once they are empty. Files and folders
    // that were there before, the ones used as they were included, stay.
    void RemoveCopies();

    const wxString& Failures() const { return failures; }
    void Fail(const wxString& line) { failures += (failures.empty() ? "" : "\n") + line; }

private:
    wxString folder;
    wxString failures;
    std::map<std::pair<wxString, wxString>, wxString> copies; // (folder, source) -> copy
    std::vector<wxString> madeFiles;                           // copies this run wrote
    std::vector<wxString> madeFolders;                         // outermost first
};

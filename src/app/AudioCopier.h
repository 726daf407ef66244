// Copies a show's audio files into folders below one target folder, for a
// save that takes the audio along. Apart from the frame so its naming rules
// can be tried on their own.
#pragma once

#include <wx/string.h>

#include <map>
#include <set>
#include <utility>

// A file is copied once per folder; different files of one name get
// distinct names (a.mp3, a (2).mp3). Failures are collected as one text.
class AudioCopier
{
public:
    explicit AudioCopier(const wxString& targetFolder) : folder(targetFolder) {}

    // The folder for one playlist or group: below root, named safely, made
    // when missing. Empty (and noted as a failure) when it cannot be made.
    wxString MakeFolder(const wxString& root, const wxString& name);

    // The path of source's copy in dir; empty (and noted) when it failed.
    wxString Copy(const wxString& dir, const wxString& source);

    const wxString& Failures() const { return failures; }
    void Fail(const wxString& line) { failures += (failures.empty() ? "" : "\n") + line; }

private:
    wxString folder;
    wxString failures;
    std::map<std::pair<wxString, wxString>, wxString> copies; // (folder, source) -> copy
    std::set<wxString> claimed;                                // copies made by this run
};

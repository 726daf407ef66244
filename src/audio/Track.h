// The record of one playable item outside the jingle buttons (a playlist
// entry, an imported file, a CD track) and the one routine that reads tag
// texts from an audio stream. GUI thread only.
#pragma once

#include <wx/string.h>

#include <cstdint>

class vltAudioTrack
{
public:
    // A file track: measures the file at once. errors null shows a problem
    // in a message box; otherwise the problem is added to *errors, one line
    // each. Registered with VeltamoWXApp::tracks even when invalid.
    vltAudioTrack(const wxString& path, const wxString& description, wxString* errors, bool checkExtension);
    // A CD track: no disc access, not registered.
    vltAudioTrack(int drive, int track, const wxString& title, double length);
    // Copies everything but the drag marker; registered.
    vltAudioTrack(const vltAudioTrack& other);
    vltAudioTrack& operator=(const vltAudioTrack&) = delete;
    ~vltAudioTrack();

    // Each measures the length again only when the value changes.
    void SetStartPosition(uint64_t bytes);
    void SetEndPosition(uint64_t bytes);
    void SetTempo(float percent);
    float GetTempo() const { return tempo; }
    void SetPath(const wxString& value) { path = value; }
    void SetDescription(const wxString& value) { description = value; }
    void SetComment(const wxString& value) { comment = value; }
    void SetDragMarker(bool on) { dragged = on; }

    // Sets length from the stream, or from the file opened anew when
    // handle is 0 (the old length stays when it no longer opens).
    void RecalcLength(uint32_t handle);

    uint64_t pointstart = 0;
    uint64_t pointend = 0;  // 0: the end of the file
    double length = 0.0;    // seconds played from start to end at the tempo
    float tempo = 0.0f;     // percent change, 0 = unchanged
    wxString path;
    wxString description;
    wxString comment;
    bool valid = false;
    bool dragged = false;
    int cdDrive = -1;  // -1: a file track
    int cdTrack = -1;
};

// The tag text of an open stream for a tag-library format ("%ARTI",
// "%TITL", "%CMNT"); empty when the stream has none.
wxString ReadTag(uint32_t handle, const wxString& format);

// Opens a file as a decoding stream with the given flags. The name goes
// through the toolkit's file-name conversion, so non-ASCII names open
// whatever the C library's locale is; 0 when it does not open.
uint32_t OpenAudioFile(const wxString& path, uint32_t flags);

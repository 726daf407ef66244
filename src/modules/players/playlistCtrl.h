// The list of a playlist player: a virtual list drawn from the shared
// playlist, with its end-action row and the drop row, the drop target that
// takes dragged tracks and files, and the drag source for the tracks.
// GUI thread only.
#pragma once

#include <wx/dnd.h>
#include <wx/listctrl.h>

#include <vector>

class Playlist;
class VeltamoModulePlaylistPlayer;
class wxDataObjectComposite;
class wxFileDataObject;
class wxTextDataObject;

// The only data a track drag carries; the tracks themselves travel in
// VeltamoWXApp::draggedTracks for the length of the drag.
extern const char kTrackDragText[];

class playlistCtrl : public wxListCtrl
{
public:
    // A child of its module.
    explicit playlistCtrl(VeltamoModulePlaylistPlayer* owner);
    ~playlistCtrl() override;

    // The virtual list's callbacks: track rows, the drop row while something
    // is dragged over the list, and last the end-action row.
    wxString OnGetItemText(long item, long column) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;

    // Sets the row count from the shown playlist (and the drop row),
    // deselects every row when asked, redraws and fits the columns.
    void RefreshCount(bool deselect);
    void ResizeColumns();
    // Scrolls so that the row stands at the top of the page where the list
    // is long enough.
    void ShowRow(int row);

    // The track index of a row, or -1 for the drop row, the end row and rows
    // past the playlist.
    int TrackOfRow(long row) const;
    // The selected rows in row order.
    std::vector<long> SelectedRows() const;

    // The drag source in three steps, so that the steps around the toolkit's
    // modal drag can run on their own. StartTrackDrag marks the selected
    // tracks and hands them to VeltamoWXApp::draggedTracks; false when no
    // drag may start (CD mode, the end row selected, nothing selected).
    // FinishTrackDrag ends a drag with the result the drop gave: a move
    // removes the marked tracks from the playlist the drag started from, and
    // only when one of the playlist lists took them (a foreign target that
    // accepts a move took nothing from us); any other end clears the marks.
    bool StartTrackDrag();
    void FinishTrackDrag(wxDragResult result);

    VeltamoModulePlaylistPlayer* module;
    // Row of the drop row; -2 while none is shown.
    int dropRow = -2;
    wxString dropText;
    // The one record OnGetItemAttr fills and hands out.
    wxItemAttr* itemAttr;
    // 1 while the module shows a CD playlist: no drags, drops or deletes.
    int cdMode = 0;

private:
    void OnBeginDrag(wxListEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnSysColourChanged(wxSysColourChangedEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void BindSize(bool on);

    // The playlist the running drag started from; null between drags.
    Playlist* dragPlaylist = nullptr;
};

class vltPlaylistCtrlDropTarget : public wxDropTarget
{
public:
    explicit vltPlaylistCtrlDropTarget(playlistCtrl* list);

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

    // The row before which a drop at the point inserts, in the list as it is
    // shown (with or without the drop row); never past the last track.
    int HitRow(wxCoord x, wxCoord y) const;

    // What a drop does with the data it received: the drag text takes the
    // dragged tracks as copies (any other text is refused); file names are
    // imported and linked, not moved.
    wxDragResult TakeText(wxCoord x, wxCoord y, const wxString& text, wxDragResult def);
    wxDragResult TakeFiles(wxCoord x, wxCoord y, const wxArrayString& files);

private:
    void HideDropRow();

    playlistCtrl* list;
    wxDataObjectComposite* composite;
    wxTextDataObject* textData;
    wxFileDataObject* fileData;
};

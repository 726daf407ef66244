// The list of a playlist player's shown playlist: a virtual list that draws
// its rows from the shared playlist and ends in the end-action row.
#pragma once

#include <wx/listctrl.h>

class VeltamoModulePlaylistPlayer;

class playlistCtrl : public wxListCtrl
{
public:
    explicit playlistCtrl(VeltamoModulePlaylistPlayer* owner);
    ~playlistCtrl() override;

    // Sets the row count from the shown playlist (tracks + end row).
    void RefreshCount(bool deselect);
    void ResizeColumns();
    // Scrolls so that the row is visible.
    void ShowRow(int row);

    wxString OnGetItemText(long item, long column) const override;

    VeltamoModulePlaylistPlayer* module;
    int dropRow = -2;
    int cdMode = 0;
};

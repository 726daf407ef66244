// The metadata collector: the artist and title of what plays now, from the
// players or a text file, completed by the online lookup on a worker
// thread, shown in its pane and handed to every broadcaster.
#pragma once

#include <wx/event.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "app/VeltamoModule.h"
#include "broadcast/NowPlayingFile.h"
#include "broadcast/TrackMetaData.h"

class VeltamoModuleMetaCollector;
class VeltamoModuleCaster;
class wxCheckBox;
class wxFilePickerCtrl;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

// A new current track is ready. Queued by the collector to itself; with
// GetInt() 1 it carries a lookup's result as a MetaLookupReport payload.
wxDECLARE_EVENT(vltEVT_METADATA_UPDATED, wxThreadEvent);

// A finished lookup: the record it made and the generation it was started
// for. The event holds the only share of the record, so the record is
// freed on the GUI thread whatever happens to the event.
struct MetaLookupReport
{
    unsigned generation = 0;
    std::shared_ptr<TrackMetaData> record;
};

// What a lookup worker shares with its collector. The collector cuts it when
// it goes (owner null, cancel set); a worker reports only through it and
// only while holding its lock, so it never reaches a freed collector.
struct MetaLookupLink
{
    std::mutex mutex;
    VeltamoModuleMetaCollector* owner = nullptr;
    std::atomic<bool> cancel{false};
};

// One lookup, detached: it runs audio::UpdateMetaDataFromItunes on its own
// copy of the record and queues the result to the collector, tagged with the
// generation it was started for. Deletes itself when done. Its body touches
// no window and nothing of the collector but the link.
class DataUpdaterThread : public wxThread
{
public:
    // Made on the GUI thread: the copy of the record shares nothing with it.
    DataUpdaterThread(std::shared_ptr<MetaLookupLink> owner, const TrackMetaData& metaData, unsigned generation);
    ~DataUpdaterThread() override;

    // Waits at most timeoutMs for running lookups (their collectors are gone
    // by then, so they are cancelled); true when none is left.
    static bool WaitForAll(int timeoutMs);

protected:
    ExitCode Entry() override;

private:
    std::shared_ptr<MetaLookupLink> owner;
    TrackMetaData metaData;
    unsigned generation;
};

// Everything here runs on the GUI thread.
class VeltamoModuleMetaCollector : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleMetaCollector);

public:
    VeltamoModuleMetaCollector() = default;
    VeltamoModuleMetaCollector(wxWindow* parent, int id);
    ~VeltamoModuleMetaCollector() override;

    // Makes artist and title the current track's and, with the online
    // lookup on, shows them and starts completing them; the broadcasters
    // hear of the track when the lookup ends. With the lookup off the track
    // goes on at once (through a queued metadata-updated event).
    void SetData(wxString artist, wxString title);

    // The broadcasters that receive every new track, in registration
    // order; not owned. Add does not look for an entry that is there;
    // Remove takes out the first entry of the broadcaster, if any.
    void AddCaster(VeltamoModuleCaster* caster);
    void RemoveCaster(VeltamoModuleCaster* caster);

    // Shows the current record: its texts and its cover, the default art
    // in place of a missing cover (the record keeps the default art, so it
    // is what the broadcasters get).
    void ShowData();
    // Shows the cover in its panel, shrunk to fit, never enlarged; keeps the
    // picture shown while the panel is 10 pixels or less either way.
    void FitCover();

    // The settings rows "use_file", "use_itunes", "filepath" and "devider";
    // loading also starts the text file's poll and shows "Got no data yet.".
    bool LoadModuleData() override;
    bool SaveModuleData(bool removeOnly) override;

    // Event handlers.
    // A new current track: a lookup's result is taken only when no newer
    // track came since it was started; then shown and handed on.
    void OnMetaDataUpdated(wxThreadEvent& event);
    // Every 500 ms while the file source is on: a changed file's first line
    // becomes the current track (title, separator, artist).
    void PollTextFile(wxTimerEvent& event);
    // Runs the poll exactly while a file source is set.
    void WatchTextFile();
    static constexpr int kPollMs = 500;
    // The settings dialog, for the settings button only.
    void OnSettings(wxCommandEvent& event);
    void OnCoverPanelSize(wxSizeEvent& event);

    unsigned lookupGeneration = 0;
    std::vector<VeltamoModuleCaster*> casters;
    wxStaticText* labelTitle = nullptr;
    wxStaticText* labelArtist = nullptr;
    wxStaticText* labelAlbum = nullptr;
    int settingsButtonId = wxID_ANY;
    wxStaticBitmap* coverBitmap = nullptr;
    // The settings dialog's controls; valid only while it is shown.
    wxCheckBox* checkUseItunes = nullptr;
    wxCheckBox* checkUseFile = nullptr;
    wxFilePickerCtrl* filePicker = nullptr;
    wxTextCtrl* separatorText = nullptr;
    wxTimer pollTimer;
    NowPlayingStamp lastModified;
    TrackMetaData metaData;
    bool useItunes = true;
    bool useFile = false;
    wxString filePath;
    wxString separator = "$|$";

private:
    // The pane's controls (VeltamoModuleMetaCollectorPane.cpp).
    void BuildPane();

    wxPanel* coverPanel = nullptr;
    std::shared_ptr<MetaLookupLink> lookupLink;
};

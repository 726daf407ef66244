// The metadata collector: the artist and title of what plays now, completed
// by the online lookup on a worker thread.
#pragma once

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
// generation it was started for. Deletes itself when done.
class DataUpdaterThread : public wxThread
{
public:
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

class VeltamoModuleMetaCollector : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleMetaCollector);

public:
    VeltamoModuleMetaCollector() = default;
    VeltamoModuleMetaCollector(wxWindow* parent, int id);
    ~VeltamoModuleMetaCollector() override;

    // Makes artist and title the current track's and, with the online
    // lookup on, starts completing them. GUI thread.
    void SetData(wxString artist, wxString title);

    // A finished lookup, on the GUI thread: taken only when no newer track
    // came since it was started.
    void OnLookupResult(unsigned generation, const TrackMetaData& result);

    // The broadcasters that receive every new track, in registration
    // order; not owned. Add does not look for an entry that is there;
    // Remove takes out the first entry of the broadcaster, if any.
    void AddCaster(VeltamoModuleCaster* caster);
    void RemoveCaster(VeltamoModuleCaster* caster);
    // Hands a copy of the current record to every registered broadcaster.
    void OnMetaDataUpdated();

    // The settings rows "use_file", "use_itunes", "filepath" and "devider";
    // loading also starts the text file's poll.
    bool LoadModuleData() override;
    bool SaveModuleData(bool removeOnly) override;
    // Every 500 ms while the file source is on: a changed file's first line
    // becomes the current track (title, separator, artist).
    void PollTextFile(wxTimerEvent& event);

    unsigned lookupGeneration = 0;
    std::vector<VeltamoModuleCaster*> casters;
    TrackMetaData metaData;
    bool useItunes = true;
    bool useFile = false;
    wxString filePath;
    wxString separator = "$|$";
    wxTimer pollTimer;
    NowPlayingStamp lastSeen;

private:
    std::shared_ptr<MetaLookupLink> lookupLink;
};

// The metadata collector and its lookup worker.
#include "broadcast/VeltamoModuleMetaCollector.h"

#include <wx/intl.h>

#include <algorithm>
#include <cstdlib>

#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "app/WorkerCount.h"
#include "audio/OnlineLookup.h"
#include "broadcast/VeltamoModuleCaster.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleMetaCollector, VeltamoModule);

namespace {

// Running lookup workers, so that the exit can wait for them.
WorkerCount& TheWorkers()
{
    static WorkerCount* workers = new WorkerCount;
    return *workers;
}

} // namespace

DataUpdaterThread::DataUpdaterThread(std::shared_ptr<MetaLookupLink> owner_, const TrackMetaData& metaData_,
                                     unsigned generation_)
    : wxThread(wxTHREAD_DETACHED), owner(std::move(owner_)), metaData(metaData_), generation(generation_)
{
    TheWorkers().Started();
}

DataUpdaterThread::~DataUpdaterThread()
{
    TheWorkers().Finished();
}

bool DataUpdaterThread::WaitForAll(int timeoutMs)
{
    return TheWorkers().WaitForNone(timeoutMs);
}

wxThread::ExitCode DataUpdaterThread::Entry()
{
    // Pictures count their users without atomics: only the heap copy made
    // here goes to the GUI thread, this thread lets go of every other share
    // of the picture first, and the GUI thread empties the copy's picture
    // while the queued call still holds it, so whichever thread frees the
    // copy last frees no shared picture.
    auto result = std::make_shared<TrackMetaData>(audio::UpdateMetaDataFromItunes(metaData, &owner->cancel));
    metaData = TrackMetaData();
    std::lock_guard<std::mutex> lock(owner->mutex);
    if (!owner->owner || owner->cancel.load()) return 0;
    const unsigned tag = generation;
    VeltamoModuleMetaCollector* collector = owner->owner;
    collector->CallAfter([collector, tag, result]() {
        collector->OnLookupResult(tag, *result);
        result->cover = wxImage();
    });
    return 0;
}

VeltamoModuleMetaCollector::VeltamoModuleMetaCollector(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "metacollector";
    title = _("Meta data collector");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Right().Position(0).Hide();
    pollTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &VeltamoModuleMetaCollector::PollTextFile, this);
}

bool VeltamoModuleMetaCollector::LoadModuleData()
{
    if (wxGetApp().database.IsOpen()) {
        // numbers as the rows convention reads them: leading blanks and a
        // sign, digits up to the first other character, none gives 0
        auto flag = [](const wxString& value) { return std::strtol(value.utf8_str().data(), nullptr, 10) != 0; };
        for (const ModuleSettingRow& row : ReadSettingRows()) {
            if (row.name == "use_file") useFile = flag(row.value);
            else if (row.name == "use_itunes") useItunes = flag(row.value);
            else if (row.name == "filepath") filePath = row.value;
            else if (row.name == "devider") separator = row.value;
        }
    }
    if (GetHandle()) pollTimer.Start(500);
    metaData.title = _("Got no data yet.");
    return true;
}

bool VeltamoModuleMetaCollector::SaveModuleData(bool removeOnly)
{
    WriteSettingRows({{"use_file", useFile ? "1" : "0"},
                      {"use_itunes", useItunes ? "1" : "0"},
                      {"filepath", filePath},
                      {"devider", separator}},
                     removeOnly);
    return VeltamoModule::SaveModuleData(removeOnly);
}

void VeltamoModuleMetaCollector::PollTextFile(wxTimerEvent&)
{
    if (!useFile || filePath.empty()) return;
    wxString line;
    if (!ReadNowPlayingLine(filePath, lastSeen, line)) return;
    wxString fileTitle, fileArtist;
    SplitNowPlayingLine(line, separator, fileTitle, fileArtist);
    SetData(fileArtist, fileTitle);
}

VeltamoModuleMetaCollector::~VeltamoModuleMetaCollector()
{
    pollTimer.Stop();
    if (lookupLink) {
        std::lock_guard<std::mutex> lock(lookupLink->mutex);
        lookupLink->owner = nullptr;
        lookupLink->cancel.store(true);
    }
    // Never leave the application pointing at a collector that is gone.
    if (wxTheApp && wxGetApp().metaCollector == this) wxGetApp().metaCollector = nullptr;
}

void VeltamoModuleMetaCollector::SetData(wxString artist, wxString title_)
{
    metaData = TrackMetaData();
    metaData.artist = artist;
    metaData.title = title_;
    // a lookup still running for an earlier track delivers nothing now
    ++lookupGeneration;
    if (!useItunes) {
        // the track goes on at once, as a queued update: dropped with the
        // collector if it goes first
        CallAfter([this]() { OnMetaDataUpdated(); });
        return;
    }
    if (!lookupLink) {
        lookupLink = std::make_shared<MetaLookupLink>();
        lookupLink->owner = this;
    }
    DataUpdaterThread* worker = new DataUpdaterThread(lookupLink, metaData, lookupGeneration);
    if (worker->Run() != wxTHREAD_NO_ERROR) {
        delete worker;
        ::Log("Fehler beim starten des DataUpdaterThreads!", 0);
    }
}

void VeltamoModuleMetaCollector::OnLookupResult(unsigned generation, const TrackMetaData& result)
{
    if (generation != lookupGeneration) return;
    metaData = result;
    OnMetaDataUpdated();
}

void VeltamoModuleMetaCollector::AddCaster(VeltamoModuleCaster* caster)
{
    casters.push_back(caster);
}

void VeltamoModuleMetaCollector::RemoveCaster(VeltamoModuleCaster* caster)
{
    auto it = std::find(casters.begin(), casters.end(), caster);
    if (it != casters.end()) casters.erase(it);
}

void VeltamoModuleMetaCollector::OnMetaDataUpdated()
{
    // over a copy of the list: a broadcaster may not change it, but nothing
    // here relies on that
    const std::vector<VeltamoModuleCaster*> receivers = casters;
    for (VeltamoModuleCaster* caster : receivers)
        if (std::find(casters.begin(), casters.end(), caster) != casters.end()) caster->SetMetaData(metaData);
}

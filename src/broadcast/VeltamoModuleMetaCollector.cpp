// The metadata collector's tracks: the players' and the text file's reports,
// the lookup worker, the hand-off to the broadcasters and the stored rows.
// The pane is in VeltamoModuleMetaCollectorPane.cpp, the settings dialog in
// VeltamoModuleMetaCollectorDialog.cpp.
#include "broadcast/VeltamoModuleMetaCollector.h"

#include <wx/intl.h>
#include <wx/panel.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "app/WorkerCount.h"
#include "audio/OnlineLookup.h"
#include "broadcast/VeltamoModuleCaster.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleMetaCollector, VeltamoModule);
wxDEFINE_EVENT(vltEVT_METADATA_UPDATED, wxThreadEvent);

namespace {

// Running lookup workers, so that the exit can wait for them.
WorkerCount& TheWorkers()
{
    static WorkerCount* workers = new WorkerCount;
    return *workers;
}

// Pictures count their users without atomics, so a worker gets pixels of
// its own: the picture's colour and alpha planes, nothing else of it.
wxImage OwnPicture(const wxImage& picture)
{
    if (!picture.IsOk()) return wxImage();
    const int w = picture.GetWidth();
    const int h = picture.GetHeight();
    wxImage own(w, h, false);
    std::memcpy(own.GetData(), picture.GetData(), size_t(w) * size_t(h) * 3);
    if (picture.HasAlpha()) {
        own.SetAlpha();
        std::memcpy(own.GetAlpha(), picture.GetAlpha(), size_t(w) * size_t(h));
    }
    return own;
}

} // namespace

DataUpdaterThread::DataUpdaterThread(std::shared_ptr<MetaLookupLink> owner_, const TrackMetaData& metaData_,
                                     unsigned generation_)
    : wxThread(wxTHREAD_DETACHED), owner(std::move(owner_)), metaData(metaData_), generation(generation_)
{
    // Still on the GUI thread: the shared picture is swapped for a private
    // one before the worker can touch its reference count.
    metaData.cover = OwnPicture(metaData_.cover);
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
    std::shared_ptr<TrackMetaData> result;
    {
        // The returned record shares its picture with ours; once ours is
        // gone and the returned one moved into the heap copy, that copy is
        // the picture's only user, and the event below becomes its only
        // holder: the GUI thread frees it, and nothing here touches it again.
        TrackMetaData found = audio::UpdateMetaDataFromItunes(metaData, &owner->cancel);
        metaData = TrackMetaData();
        result = std::make_shared<TrackMetaData>(std::move(found));
    }
    std::lock_guard<std::mutex> lock(owner->mutex);
    if (!owner->owner || owner->cancel.load()) return 0;
    wxThreadEvent* event = new wxThreadEvent(vltEVT_METADATA_UPDATED);
    event->SetInt(1);
    event->SetPayload(MetaLookupReport{generation, std::move(result)});
    wxQueueEvent(owner->owner, event);
    return 0;
}

VeltamoModuleMetaCollector::VeltamoModuleMetaCollector(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    title = _("Meta data collector");
    type = "metacollector";
    settingsButtonId = NewControlId();
    BuildPane();
    pollTimer.SetOwner(this);
    Bind(vltEVT_METADATA_UPDATED, &VeltamoModuleMetaCollector::OnMetaDataUpdated, this);
    Bind(wxEVT_BUTTON, &VeltamoModuleMetaCollector::OnSettings, this);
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
    WatchTextFile();
    metaData.title = _("Got no data yet.");
    ShowData();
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

void VeltamoModuleMetaCollector::WatchTextFile()
{
    // Only a file source has anything to poll.
    if (GetHandle() && useFile && !filePath.empty()) {
        if (!pollTimer.IsRunning()) pollTimer.Start(kPollMs);
    } else {
        pollTimer.Stop();
    }
}

void VeltamoModuleMetaCollector::PollTextFile(wxTimerEvent&)
{
    if (!useFile || filePath.empty()) return;
    wxString line;
    if (!ReadNowPlayingLine(filePath, lastModified, line)) return;
    wxString fileTitle, fileArtist;
    SplitNowPlayingLine(line, separator, fileTitle, fileArtist);
    SetData(fileArtist, fileTitle);
}

VeltamoModuleMetaCollector::~VeltamoModuleMetaCollector()
{
    pollTimer.Stop();
    // the panel goes after this part of the module: it must not call back
    if (coverPanel) coverPanel->Unbind(wxEVT_SIZE, &VeltamoModuleMetaCollector::OnCoverPanelSize, this);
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
        // queued, so it is dropped with the collector if that goes first
        QueueEvent(new wxThreadEvent(vltEVT_METADATA_UPDATED));
        return;
    }
    ShowData();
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

void VeltamoModuleMetaCollector::OnMetaDataUpdated(wxThreadEvent& event)
{
    if (event.GetInt() == 1) {
        const MetaLookupReport report = event.GetPayload<MetaLookupReport>();
        if (report.generation != lookupGeneration || !report.record) return;
        metaData = *report.record;
    }
    ShowData();
    // over a copy of the list: a broadcaster may not change it, but nothing
    // here relies on that
    const std::vector<VeltamoModuleCaster*> receivers = casters;
    for (VeltamoModuleCaster* caster : receivers)
        if (std::find(casters.begin(), casters.end(), caster) != casters.end()) caster->SetMetaData(metaData);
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

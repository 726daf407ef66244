// Sound hardware of the application object: the hardware outputs and inputs
// built from the configuration groups "/outputs" and "/inputs" at start-up
// and written back at shut-down, and the routing of virtual outputs stored
// under "/routes". The one place where these groups are read and written,
// but for the effect chains inside them, which the channels keep themselves.
#include "app/OperatorMessages.h"
#include "app/VeltamoApp.h"

#include <wx/config.h>
#include <wx/intl.h>

#include <algorithm>

#include "app/VeltamoConfigText.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/AudioChannelConfig.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "vltaudio.h"
#include "mixer/audioMixer.h"

namespace {

// The ten keys of a channel group, read relative to the current path (the
// group's parent) into a default record; captionWord names the channel kind.
AudioChannelConfig ReadChannelGroup(wxConfigBase* config, const wxString& group, const wxString& captionWord)
{
    AudioChannelConfig c;
    c.uuid = config->Read(group + "/uuid", "");
    c.driver = config->Read(group + "/driver", "system");
    c.caption = config->Read(group + "/caption", captionWord + " " + group);
    c.devicecaption = config->Read(group + "/devicecaption", _("Device") + " " + group);
    c.channelconfig = config->Read(group + "/channelconfig", "stereo");
    c.channel1 = int(config->ReadLong(group + "/channel1", -1));
    c.channel2 = int(config->ReadLong(group + "/channel2", -1));
    c.samplerate = int(config->ReadLong(group + "/samplerate", 44100));
    c.volume = int(config->ReadLong(group + "/volume", 100));
    c.subdevice = int(config->ReadLong(group + "/subdevice", 0));
    return c;
}

void WriteChannelGroup(wxConfigBase* config, const wxString& base, const AudioChannelConfig& c)
{
    config->Write(base + "/driver", c.driver);
    config->Write(base + "/channelconfig", c.channelconfig);
    config->Write(base + "/caption", c.caption);
    config->Write(base + "/devicecaption", c.devicecaption);
    config->Write(base + "/channel1", long(c.channel1));
    config->Write(base + "/channel2", long(c.channel2));
    config->Write(base + "/samplerate", long(c.samplerate));
    config->Write(base + "/volume", long(c.volume));
    config->Write(base + "/subdevice", long(c.subdevice));
    config->Write(base + "/uuid", c.uuid);
}

// The groups directly below path.
wxArrayString Groups(wxConfigBase* config, const wxString& path)
{
    wxArrayString names;
    config->SetPath(path);
    wxString group;
    long index = 0;
    for (bool more = config->GetFirstGroup(group, index); more; more = config->GetNextGroup(group, index))
        names.push_back(group);
    NumericOrder(names);
    return names;
}

// The number an output's group gets when the outputs are written: outputs
// never opened are not written and take no number. -1 for those and for an
// output that is no longer listed.
int SavedOutputIndex(const std::vector<vltAudioOutput*>& outputs, const vltAudioOutput* output)
{
    int n = 0;
    for (const vltAudioOutput* o : outputs) {
        const bool saved = o->GetDriver() != "unset";
        if (o == output) return saved ? n : -1;
        if (saved) ++n;
    }
    return -1;
}

// The outputs group as the application keeps it: the outputs that were ever
// opened, numbered in list order, each with its effect chain; skip is left
// out (an output about to be deleted).
void WriteOutputs(wxConfigBase* config, const std::vector<vltAudioOutput*>& outputs, const vltAudioOutput* skip)
{
    config->SetPath("/");
    config->DeleteGroup("outputs");
    int n = 0;
    for (vltAudioOutput* output : outputs) {
        if (output == skip || output->GetDriver() == "unset") continue;
        const wxString base = wxString::Format("outputs/%d", n);
        WriteChannelGroup(config, base, output->GetConfig());
        output->SavePlugins(base + "/");
        ++n;
    }
    config->SetPath("/");
}

// Set in a route group whose channel was taken off every output (by the
// operator, or its outputs deleted): it stays off. A group without it and
// without outputs is a channel never routed, or one stored by an older
// version, which takes the first output as it always did.
const char* const kUnrouted = "unrouted";

// Every "devices" list below path (the routes nest: "inputs/0"): the entry
// naming output number gone is dropped, later numbers move down by one, and
// the list is written back numbered from 0 in its old order.
void RenumberRouteDevices(wxConfigBase* config, const wxString& path, long gone)
{
    for (const wxString& group : Groups(config, path)) {
        const wxString child = path + "/" + group;
        if (group != "devices") {
            RenumberRouteDevices(config, child, gone);
            continue;
        }
        config->SetPath(child);
        wxArrayString entries;
        wxString entry;
        long index = 0;
        for (bool more = config->GetFirstEntry(entry, index); more; more = config->GetNextEntry(entry, index))
            entries.push_back(entry);
        NumericOrder(entries);
        std::vector<long> targets;
        for (const wxString& name : entries) {
            const long target = config->ReadLong(name, 0);
            if (target == gone) continue;
            targets.push_back(target > gone ? target - 1 : target);
        }
        config->SetPath(path);
        config->DeleteGroup("devices");
        for (size_t i = 0; i < targets.size(); ++i)
            config->Write(wxString::Format("devices/%zu", i), targets[i]);
        // its last output gone, the channel plays nowhere, as a live one
        // does once its outputs are deleted
        if (targets.empty() && !entries.empty()) config->Write(kUnrouted, true);
    }
    config->SetPath("/");
}

// The panorama is a C-locale number (CNumber) whatever the locale; older
// files may hold the locale's decimal comma.
double ReadPanorama(wxConfigBase* config, const wxString& key)
{
    const wxString text = config->Read(key, "0");
    double value = 0;
    ReadCNumber(text, &value);
    return value;
}

// What the audio layer has to say (device threads without real-time
// scheduling, xruns); called on one of its normal threads. The layer says
// each device's dropouts at most once a minute.
void CALLBACK LogAudioLayer(int type, const char* message, void*)
{
    const wxString text = wxString::FromUTF8(message);
    if (type != 1 && type != 2) {
        ::Log("audio: " + text, type);
        return;
    }
    OperatorMessages::Report(text, type, "audio: " + text);
}

} // namespace

void VeltamoWXApp::ListenToAudioLayer(bool listen)
{
    VLTAUDIO_SetLogProc(listen ? LogAudioLayer : nullptr, nullptr);
}

bool VeltamoWXApp::InitSoundHardware()
{
    ListenToAudioLayer(true);
    wxConfigBase* config = wxConfigBase::Get();

    for (const wxString& group : Groups(config, "/outputs")) {
        config->SetPath("/outputs");
        const AudioChannelConfig c = ReadChannelGroup(config, group, _("Output"));
        vltAudioOutput* output = new vltAudioOutput(c.caption);
        outputs.push_back(output);
        // listed before it opens, so its device sharing and watchdog see it
        output->Init(c, false);
        output->LoadPlugins("/outputs/" + group);
        config->SetPath("/outputs");
    }

    if (outputs.empty()) {
        vltAudioOutput* output = new vltAudioOutput(_("Main out"));
        if (output->Init(AudioChannelConfig(), true))
            outputs.push_back(output);
        else
            delete output;
    }

    if (outputs.empty()) {
        vltMessageBox(wxString("Could not load configured output devices. Was also unable to initialize systems "
                               "default device. Do you have a soundcard installed?") +
                          " " + _("For now we created a dummy output to make Veltamo run. But of course you will "
                                  "hear no sound!"),
                      _("No output possible"), wxOK | wxICON_WARNING);
        AudioChannelConfig dummy;
        dummy.driver = "dummy";
        dummy.uuid = "dummy";
        vltAudioOutput* output = new vltAudioOutput(_("Main out"));
        if (output->Init(dummy, false))
            outputs.push_back(output);
        else
            delete output;
    }

    int count = 0;
    for (const wxString& group : Groups(config, "/inputs")) {
        config->SetPath("/inputs");
        const AudioChannelConfig c = ReadChannelGroup(config, group, _("Input"));
        vltAudioInput* input = new vltAudioInput();
        input->channelId = wxString::Format("inputs/%d", count);
        inputs.push_back(input);
        input->Init(c, false);
        AddVirtualOutput(input);
        config->SetPath("/inputs");
        ++count;
    }
    config->SetPath("/");
    return true;
}

bool VeltamoWXApp::AddVirtualOutput(outputVirtual* output)
{
    wxConfigBase* config = wxConfigBase::Get();
    const wxString group = "/routes/" + output->channelId;

    bool routed = false;
    config->SetPath(group + "/devices");
    wxString entry;
    long index = 0;
    wxArrayString entries;
    for (bool more = config->GetFirstEntry(entry, index); more; more = config->GetNextEntry(entry, index))
        entries.push_back(entry);
    NumericOrder(entries);
    std::vector<long> targets;
    for (const wxString& name : entries) {
        const long target = config->ReadLong(name, 0);
        // a hand-edited list naming one output twice would play the source
        // into it twice, 6 dB louder
        if (std::find(targets.begin(), targets.end(), target) != targets.end()) {
            ::Log("App::AddVirtualOutput: hardware output " + wxString::Format("%ld", target) +
                      " is named twice for mixer channel \"" + output->GetName() + "\"; the second is left out",
                  0);
            continue;
        }
        targets.push_back(target);
    }
    config->SetPath("/");
    const bool storedOff = targets.empty() && config->ReadBool(group + "/" + kUnrouted, false);
    // A route to an output that is not open (its card missing) waits for it
    // to open rather than being lost.
    const auto connectOrAwait = [this, output](long target) {
        // a negative value becomes an index out of range, as it always was
        const auto index = static_cast<unsigned int>(target);
        if (output->ConnectOutput(index)) return true;
        if (index < outputs.size() && !outputs[index]->IsInitialised()) output->AwaitOutput(outputs[index]);
        return false;
    };
    for (long target : targets) {
        ::Log("App::AddVirtualOutput: trying to connect mixer channel \"" + output->GetName() +
                  "\" with hardware output " + wxString::Format("%ld", target),
              0);
        if (connectOrAwait(target)) routed = true;
    }
    if (!routed && !output->GetAwaitedOutputs().empty()) {
        // Standing in on another output would put it where the operator did
        // not send it: pre-listen meant for headphones would go on air. It
        // is as if its output had gone during the show: starts are refused
        // until the output opens.
        ::Log("App::AddVirtualOutput: mixer channel \"" + output->GetName() +
                  "\" waits for its hardware output and plays nowhere else meanwhile",
              0);
    } else if (storedOff) {
        ::Log("App::AddVirtualOutput: mixer channel \"" + output->GetName() +
                  "\" was taken off every output and plays nowhere until it is routed",
              0);
    } else if (!routed) {
        ::Log("App::AddVirtualOutput: fallback to standard output for mixer channel \"" + output->GetName() +
                  "\" because no valid route found",
              0);
        // waits itself where output 0's card is missing
        output->ConnectFallback(0);
    }

    config->SetPath("/");
    output->SetPan(float(ReadPanorama(config, group + "/panorama")));
    output->SetVolume(int(config->ReadLong(group + "/volume", 100)));
    output->talkoverEnabled = config->ReadBool(group + "/talkover", true);
    output->LoadPlugins(group);

    // Inputs come first, as every start makes them before any other
    // channel: one added during a show stands where the next start puts it.
    auto at = virtualOutputs.end();
    if (std::find(inputs.begin(), inputs.end(), output) != inputs.end()) {
        at = virtualOutputs.begin();
        for (auto it = virtualOutputs.begin(); it != virtualOutputs.end(); ++it)
            if (std::find(inputs.begin(), inputs.end(), *it) != inputs.end()) at = it + 1;
    }
    at = virtualOutputs.insert(at, output);
    if (mixer) mixer->AddSourcePanel(output, at + 1 == virtualOutputs.end() ? nullptr : *(at + 1));
    return true;
}

void VeltamoWXApp::AddNewInput(vltAudioInput* input)
{
    inputs.push_back(input);
    // The route id comes first: routing reads the stored route under it.
    input->channelId = wxString::Format("inputs/%zu", inputs.size() - 1);
    wxConfigBase* config = wxConfigBase::Get();
    const wxString group = "/routes/" + input->channelId;
    if (!config->HasGroup(group)) {
        // a microphone added during a show is live on air the moment it is
        // routed; the operator routes it, and lets talkover lower it
        config->Write(group + "/" + kUnrouted, true);
        config->Write(group + "/talkover", false);
    }
    config->SetPath("/");
    AddVirtualOutput(input);
}

bool VeltamoWXApp::RemoveVirtualOutput(outputVirtual* output, bool updateMixer)
{
    ::Log("app: Remove virtual output for " + output->channelId, 0);
    wxConfigBase* config = wxConfigBase::Get();
    config->SetPath("/");
    const wxString group = "routes/" + output->channelId;
    config->Write(group + "/volume", long(output->GetVolume()));

    config->DeleteGroup(group + "/devices");
    // Each route names the output by the number its group gets when the
    // outputs are written; a route to an output that is not written (never
    // opened, or gone) is dropped rather than pointing at another one.
    int written = 0;
    std::vector<const vltAudioOutput*> routed;
    for (const VirtualOutputConnection& connection : output->GetConnections()) routed.push_back(connection.output);
    for (const vltAudioOutput* waiting : output->GetAwaitedOutputs()) routed.push_back(waiting);
    for (const vltAudioOutput* target : routed) {
        const int number = SavedOutputIndex(outputs, target);
        if (number < 0) continue;
        config->Write(group + wxString::Format("/devices/%d", written++), long(number));
    }
    if (written == 0)
        config->Write(group + "/" + kUnrouted, true);
    else
        config->DeleteEntry(group + "/" + kUnrouted, false);

    config->Write(group + "/panorama", CNumber(output->GetPan()));
    config->Write(group + "/caption", output->GetName());
    config->Write(group + "/talkover", output->talkoverEnabled);
    output->SavePlugins(group + "/");

    virtualOutputs.erase(std::remove(virtualOutputs.begin(), virtualOutputs.end(), output), virtualOutputs.end());
    if (mixer && updateMixer) {
        mixer->StopMeterTimer();
        mixer->RemoveSourcePanel(output);
        mixer->StartMeterTimer();
    }
    delete output;
    return true;
}

bool VeltamoWXApp::UnInitSoundHardware()
{
    wxConfigBase* config = wxConfigBase::Get();
    ::Log("app::UnInitSoundHardware: start", 0);
    ::Log("app::UnInitSoundHardware: writng inputs config", 0);
    config->SetPath("/");
    config->DeleteGroup("inputs");
    for (size_t i = 0; i < inputs.size(); ++i)
        WriteChannelGroup(config, wxString::Format("inputs/%zu", i), inputs[i]->GetConfig());

    ::Log("app::UnInitSoundHardware: removing hardware inputs", 0);
    while (!inputs.empty()) {
        vltAudioInput* input = inputs.back();
        ::Log("app::UnInitSoundHardware: remove input from outputs: " + input->GetName(), 0);
        input->channelId = wxString::Format("inputs/%zu", inputs.size() - 1);
        inputs.pop_back();
        RemoveVirtualOutput(input, false);
    }

    ::Log("app::UnInitSoundHardware: writing outputs config", 0);
    WriteOutputs(config, outputs, nullptr);

    ::Log("app::UnInitSoundHardware: removing hardware outputs", 0);
    while (!outputs.empty()) {
        vltAudioOutput* output = outputs.back();
        ::Log("app::UnInitSoundHardware: delete hardware output: " + output->GetName(), 0);
        outputs.pop_back();
        delete output;
    }
    ListenToAudioLayer(false);  // no call into a closing program
    ::Log("app::UnInitSoundHardware: end", 0);
    return true;
}

void VeltamoWXApp::ForgetOutput(vltAudioOutput* output)
{
    const int gone = SavedOutputIndex(outputs, output);
    if (gone < 0) return; // never written, so no route names it
    ::Log("app: forget hardware output " + output->GetName() + wxString::Format(" (number %d) in the stored routes", gone), 0);
    wxConfigBase* config = wxConfigBase::Get();
    if (config->HasGroup("/routes")) RenumberRouteDevices(config, "/routes", gone);
    WriteOutputs(config, outputs, output);
    config->Flush();
}

void VeltamoWXApp::ForgetInput(size_t index)
{
    ::Log(wxString::Format("app: forget hardware input number %zu in the stored routes", index), 0);
    wxConfigBase* config = wxConfigBase::Get();
    config->SetPath("/");
    if (config->HasGroup("/routes/inputs")) {
        const wxArrayString stored = Groups(config, "/routes/inputs");
        config->DeleteGroup(wxString::Format("%zu", index));
        // in ascending order, so each number is free when it is taken;
        // stored routes of inputs that are not listed move down as well
        for (const wxString& group : stored) {
            unsigned long number = 0;
            if (!group.ToULong(&number) || number <= index) continue;
            config->RenameGroup(group, wxString::Format("%lu", number - 1));
        }
    }
    for (size_t i = 0; i < inputs.size(); ++i) inputs[i]->channelId = wxString::Format("inputs/%zu", i);
    config->SetPath("/");
    config->DeleteGroup("inputs");
    for (size_t i = 0; i < inputs.size(); ++i)
        WriteChannelGroup(config, wxString::Format("inputs/%zu", i), inputs[i]->GetConfig());
    config->Flush();
}

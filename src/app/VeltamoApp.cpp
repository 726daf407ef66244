#include "app/VeltamoApp.h"

#include <wx/artprov.h>
#include <wx/config.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/fileconf.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>
#include <wx/intl.h>
#include <wx/preferences.h>
#include <wx/socket.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>
#include <wx/versioninfo.h>

#include <csignal>
#include <cstdio>
#include <future>

#include "app/VeltamoFrameMain.h"
#include "app/VeltamoHelpWindow.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/VeltamoAudio.h"
#include "controls/VeltamoArtprovider.h"
#include "controls/vltDialogProgress.h"
#include "audio/outputVirtual.h"
#include "mixer/audioPluginInfo.h"
#include "remote/MidiInterface.h"
#include "remote/HttpRequest.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "broadcast/core/CastLink.h"
#include "modules/players/StationConnect.h"
#include "remote/OSCSenderThread.h"
#include "remote/OSCServerThread.h"
#include "remote/preferencesPanelGeneral.h"
#include "remote/preferencesPanelMidi.h"
#include "remote/preferencesPanelOSC.h"
#include "remote/vltMidiEvent.h"


wxIMPLEMENT_APP_NO_MAIN(VeltamoWXApp);

bool VeltamoWXApp::endedAfterInfoSwitch = false;

namespace {

const char* const kAppName = "Veltamo";
const char* const kVendorName = "korvane";
const char* const kMakerName = "Veltamo developers";
const char* const kConfigAppName = "Veltamo5";

// Page descriptions of the preferences editor.
class PrefsPageGeneral : public wxStockPreferencesPage
{
public:
    PrefsPageGeneral() : wxStockPreferencesPage(Kind_General) {}
    ~PrefsPageGeneral() override = default;
    wxBitmap GetLargeIcon() const override { return wxBitmap(); }
    wxWindow* CreateWindow(wxWindow* parent) override { return new preferencesPanelGeneral(parent); }
};

class PrefsPageOSC : public wxPreferencesPage
{
public:
    ~PrefsPageOSC() override = default;
    wxString GetName() const override { return "OSC"; }
    wxBitmap GetLargeIcon() const override
    {
        return wxArtProvider::GetBitmap("osc-32", wxART_OTHER);
    }
    wxWindow* CreateWindow(wxWindow* parent) override { return new preferencesPanelOSC(parent); }
};

class PrefsPageMidi : public wxPreferencesPage
{
public:
    ~PrefsPageMidi() override = default;
    wxString GetName() const override { return "MIDI"; }
    wxBitmap GetLargeIcon() const override
    {
        return wxArtProvider::GetBitmap("midi-32", wxART_OTHER);
    }
    wxWindow* CreateWindow(wxWindow* parent) override { return new preferencesPanelMidi(parent); }
};

// Every normalisation of the file-name class except case folding.
wxString Normalised(const wxString& path)
{
    wxFileName name(path);
    name.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE |
                   wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
    return name.GetFullPath();
}

} // namespace

VeltamoWXApp::VeltamoWXApp()
    : mainFrame(nullptr), preferencesEditor(nullptr), pflOutput(nullptr), locale(nullptr),
      helpController(nullptr), jplayerTabHeight(-1), oscPort(0), oscEnabled(false),
      oscServerThread(nullptr), oscMutex(wxMUTEX_RECURSIVE), progressDialog(nullptr),
      mixer(nullptr), metaCollector(nullptr), midi(nullptr), midiLearnTarget(nullptr),
      browserNoticeArmed(false)
{
    // Other threads' log records wake the idle round and are written here.
    Bind(wxEVT_IDLE, [](wxIdleEvent& event) {
        FlushThreadLogs();
        event.Skip();
    });
}

VeltamoWXApp::~VeltamoWXApp()
{
    // Only an early end of OnInit gets here with the worker still running.
    if (toolkitDescription.valid()) toolkitDescription.wait();
    delete preferencesEditor;
    preferencesEditor = nullptr;
}

bool VeltamoWXApp::Initialize(int& argc, wxChar** argv)
{
    // A write past the file-size limit of the user's shell ("ulimit -f")
    // fails with its error, as a write to a full disk does, and each writer
    // (the save, the log, a recording, an export) takes it so: the system's
    // signal for such a write would end the program with every change of
    // the show unsaved. Before anything here writes a file.
    signal(SIGXFSZ, SIG_IGN);
    // Opening the display, the toolkit looks for OpenGL visuals, which on a
    // machine without a GPU driver loads the software renderer with its
    // compiler: tens of megabytes to relocate before the first window.
    // Nothing here draws with OpenGL, so the look is switched off while the
    // toolkit starts, unless the user chose otherwise; the programs started
    // later (the browser host among them) get the environment as it was.
    const bool probeSwitchedOff = !wxGetEnv("GDK_GL", nullptr) && wxSetEnv("GDK_GL", "disable");
    const bool initialised = wxApp::Initialize(argc, argv);
    if (probeSwitchedOff) wxUnsetEnv("GDK_GL");
    return initialised;
}

void VeltamoWXApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    static const wxCmdLineEntryDesc description[] = {
        {wxCMD_LINE_SWITCH, "h", "help", "displays help on the command line parameters",
         wxCMD_LINE_VAL_NONE, wxCMD_LINE_OPTION_HELP},
        {wxCMD_LINE_SWITCH, "v", "version", "shows version information", wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
    };
    parser.SetDesc(description);
}

bool VeltamoWXApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
    if (parser.Found("v")) {
        wxPrintf("%s", GetVersionString(false, false));
        fflush(stdout);
        endedAfterInfoSwitch = true;
        return false;
    }
    return true;
}

bool VeltamoWXApp::OnCmdLineHelp(wxCmdLineParser& parser)
{
    endedAfterInfoSwitch = true;
    return wxApp::OnCmdLineHelp(parser);
}

wxString VeltamoWXApp::GetVersionString(bool withPlatform, bool full)
{
    if (full) return "5.3.1.0";
    wxString version = "5.3.1";
    if (withPlatform) version += " " + wxString(_("for")) + " Linux";
    return version;
}

void VeltamoWXApp::Log(wxString message, int type)
{
    ::Log(message, type);
}

void VeltamoWXApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                                   const wxChar* msg)
{
    wxString text = "toolkit assertion \"" + wxString(cond ? cond : wxT("")) + "\" failed in " +
                    wxString(func ? func : wxT("")) + " (" + wxString(file ? file : wxT("")) +
                    wxString::Format(":%d)", line);
    if (msg && *msg) text += ": " + wxString(msg);
    // Nothing the operator could act on, and one in a timer or a paint
    // repeats: a box would come back after every dismissal, and a line each
    // time would grow the log all show long.
    ::LogRepeatingToFileOnly(text, 1);
}

void VeltamoWXApp::SetProgressText(const wxString& text)
{
    if (progressDialog) progressDialog->UpdateProgress(0, 0, text);
}

bool VeltamoWXApp::OnInit()
{
    // 1. command line
    mixer = nullptr;
    metaCollector = nullptr;
    midi = nullptr;
    midiLearnTarget = nullptr;
    mainFrame = nullptr;
    // The information switches end here as a command-line error does; each
    // of them has said so already.
    if (!wxApp::OnInit()) return false;


    // 2. names
    SetAppName(kAppName);
    SetAppDisplayName(kAppName);
    SetVendorName(kVendorName);
    SetVendorDisplayName(wxString(kVendorName) + " - " + kMakerName);

    // 3. image handlers, log level
    wxInitAllImageHandlers();
    oscServerThread = nullptr;
    wxLog::SetLogLevel(10000);

    // 4. log file. Our GUI target goes in first, so that the chain below
    // passes every record on to it.
    delete wxLog::SetActiveTarget(new VeltamoLogGui);
    const wxString dataDir = wxStandardPaths::Get().GetUserDataDir();
    wxFileName::Mkdir(dataDir, 0777, wxPATH_MKDIR_FULL);
    {
        wxFileName logName(dataDir + "/" + GetAppName() + ".log");
        logName.MakeAbsolute();
        logFilePath = logName.GetFullPath();
    }
    OpenLogFile(logFilePath);

    // 5. folders
    exeDir = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    wxString prefix;
    {
        wxFileName prefixName = wxFileName::DirName(exeDir);
        prefixName.RemoveLastDir();
        prefix = prefixName.GetPath();
    }

    // 6.
    ::Log("------------------------------> Starting " +
              wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetFullName() + " " +
              GetVersionString(true, true),
          0);

    // 7. configuration
    wxConfigBase::Set(new wxFileConfig(kConfigAppName, kVendorName, wxEmptyString,
                                       wxEmptyString,
                                       wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE,
                                       wxConvAuto()));
    wxConfigBase* config = wxConfigBase::Get();

    // 8. sibling executable
    {
        const wxString sibling = exeDir + "/VeltamoWithBrowser";
        ::Log("Try to start executable with webbrowser at " + sibling, 0);
        const long code = wxExecute(sibling, wxEXEC_SYNC | wxEXEC_NOEVENTS);
        if (code == 0) {
            ::Log("Returning from executable with webbrowser which runned succesful. Now exiting "
                  "starter app.",
                  0);
            return false;
        }
        ::Log(wxString::Format("Could not start executable with webbrowser. Return code: %ld",
                               code),
              0);
        if (code == 127) browserNoticeArmed = config->ReadLong("/showmessageLibWebkit", 1) != 0;
    }

    // 10. documents folder
    const wxString documentsDir = wxStandardPaths::Get().GetDocumentsDir() + "/" + GetAppName();
    wxFileName::Mkdir(documentsDir, 0777, wxPATH_MKDIR_FULL);

    // 11. sockets are set up on the GUI thread, so worker threads may use them
    jplayerTabHeight = -1;
    wxSocketBase::Initialize();

    // 12. locale and catalogues
    if (wxLocale::IsAvailable(wxLocale::GetSystemLanguage())) {
        locale = new wxLocale(wxLANGUAGE_DEFAULT, wxLOCALE_LOAD_DEFAULT);
        locale->AddCatalogLookupPathPrefix(prefix + "/locale");
        locale->AddCatalog("wx");
        locale->AddCatalog("vlwx");
        if (!locale->IsOk()) {
            vltMessageBox("selected language is wrong", "Message", wxOK | wxCENTRE);
            delete locale;
            locale = new wxLocale(wxLANGUAGE_ENGLISH, wxLOCALE_LOAD_DEFAULT);
        }
    } else {
        vltMessageBox(wxString("The selected language is not supported by your system.") + "\n" +
                          "Try installing support for this language!",
                      "Message", wxOK | wxCENTRE);
        locale = new wxLocale(wxLANGUAGE_ENGLISH, wxLOCALE_LOAD_DEFAULT);
    }

    // 9. toolkit version. Its text asks the system for its release through
    // a dozen child processes (lsb_release, uname), a good part of a second
    // on a busy machine. They run on a worker once the frame is shown, so
    // they take no time from building it, and the line lands once the text
    // is known. The traits it reads are made on this thread, before.
    auto describeToolkit = [this] {
        GetTraits();
        toolkitDescription = std::async(std::launch::async, [] {
            wxString description = wxGetLibraryVersionInfo().GetDescription();
            description.Replace("\n\n", "\n");
            description.Replace("\n", "; ");
            ::Log("Using " + description, 0);
        });
    };

    // 13. resource, help and art locations
    resourceDir = prefix + "/res";
    helpDir = HelpFolder(prefix, locale->GetCanonicalName().Left(2));
    artArchive = resourceDir + "/std.art#zip:";

    // 14. archive file system and art providers
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxArtProvider::Push(new VeltamoArtprovider);
    wxArtProvider::PushBack(new VeltamoArtproviderNotFound);

    // 15. progress dialog
    progressDialog = new vltDialogProgress(nullptr);
    progressDialog->ShowProgress();
    progressDialog->Update();
    progressDialog->UpdateProgress(0, 0, " \n" + GetAppDisplayName() + " ...");

    // 16. first run
    if (!config->HasEntry("/lastset") && !config->HasGroup("/lastset")) {
        const wxString text = _("Copying sample files") + " ...";
        SetProgressText(text);
        ::Log(text, 0);
        CopySampleFiles(documentsDir);
    }

    // 17. help
    SetProgressText(_("Initializing help system ..."));
    helpController = new VeltamoHelpController(wxHF_DEFAULT_STYLE, mainFrame);
    helpController->UseConfig(config, "helpsystem");
    helpController->SetTitleFormat(GetAppName() + " - " + _("Online-Help") + " - " + "%s");
    // The book itself is read when the help is first shown: reading it sets
    // up the toolkit's file-type database, a noticeable part of start-up.

    // 18. main frame
    SetProgressText(_("Initializing main window") + " ...");
    mainFrame = new VeltamoWXframeMain(nullptr, GetAppDisplayName());
    mainFrame->Disable();
    mainFrame->SetIcon(wxArtProvider::GetIcon("audio-card-2_128", wxART_OTHER));
    SetTopWindow(mainFrame);

    // 19. audio
    SetProgressText(_("Initializing audio hardware") + " ...");
    InitAudioSystem();
    if (!InitSoundHardware()) {
        describeToolkit();
        FinishToolkitDescription();
        return false;
    }

    // 20. pre-listen output
    pflOutput = new outputVirtual(_("Editor"));
    pflOutput->talkoverEnabled = false;
    pflOutput->channelId = "pfl";
    {
        const wxString key = wxString("/routes/") + "pfl" + "/talkover";
        if (!config->HasEntry(key) && !config->HasGroup(key)) config->Write(key, false);
    }
    AddVirtualOutput(pflOutput);

    // 21.
    jplayerTabHeight = int(config->ReadLong("/jplayer_tabheight", jplayerTabHeight));

    // 22. effect plug-ins
    SetProgressText(_("Scanning for audio plugins") + " ...");
    ScanAudioPlugins();

    // 23.
    recordingBitrate = config->Read("/recording_mp3_bitrate", "192");
    oscPort = unsigned(config->ReadLong("/osc_port", 8000));
    oscEnabled = config->ReadBool("/osc_enable", false);

    // 24. OSC targets, in the file's group order
    {
        config->SetPath("/osctargets");
        wxString group;
        long index = 0;
        bool more = config->GetFirstGroup(group, index);
        while (more) {
            OscTarget target;
            target.host = config->Read(group + "/host", "localhost");
            target.port = int(config->ReadLong(group + "/port", 8001));
            target.active = config->ReadBool(group + "/active", true);
            oscTargets.push_back(target);
            config->SetPath("/osctargets");
            more = config->GetNextGroup(group, index);
        }
        config->SetPath("/");
        if (oscTargets.empty()) oscTargets.push_back(OscTarget{"localhost", 8001, true});
    }

    // 25. allowed senders; no default entry
    {
        config->SetPath("/oscinputfilters");
        wxString group;
        long index = 0;
        bool more = config->GetFirstGroup(group, index);
        while (more) {
            OscInputFilter filter;
            filter.host = config->Read(group + "/host", "localhost");
            filter.active = config->ReadBool(group + "/active", true);
            oscInputFilters.push_back(filter);
            config->SetPath("/oscinputfilters");
            more = config->GetNextGroup(group, index);
        }
        config->SetPath("/");
    }

    // 26. MIDI
    SetProgressText(_("Initializing MIDI system") + " ...");
    {
        const bool midiOn = config->ReadBool("/midi_status", false);
        const wxString midiIn = config->Read("/midi_input", wxString());
        const wxString midiOut = config->Read("/midi_output", wxString());
        midi = new MidiInterface(midiOn, midiIn, midiOut);
    }
    Bind(vltEVT_MIDI_MESSAGE, &VeltamoWXApp::OnMidiEvent, this);
    HttpRequests::SetLog(
        [](const std::string& text, int type) { ::Log(wxString::FromUTF8(text.c_str()), type); });

    // 27.
    if (oscEnabled) StartOSCServer();

    // 28. last showdeck
    {
        const wxString lastSet = config->Read("/lastset", wxString());
        if (!lastSet.empty()) {
            mainFrame->LoadShowdeck(lastSet);
        } else {
            const wxString sample = documentsDir + "/sample.showdeck";
            ::Log("app: Trying to load sample showdeck at " + sample +
                      " because no last showdecks found.",
                  0);
            mainFrame->LoadShowdeck(sample);
        }
    }

    // 29. browser notice, once per configuration file
    if (browserNoticeArmed) {
        config->Write("/showmessageLibWebkit", false);
        vltMessageBox(_("The webbrowser module of Veltamo needs libwebkit2gtk installed at your "
                        "system but it does not exist. Please consider installing it by your "
                        "package manager. For now Veltamo is started without webbrowser module."),
                      "Message", wxOK | wxCENTRE);
    }

    // 30.
    mainFrame->ShowFrame();

    // 31. full screen wins over maximized
    if (config->ReadBool("/fullscreen", false)) {
        mainFrame->Hide();
        mainFrame->RestoreGeometry();
        mainFrame->SetFullscreen(true);
    } else if (config->ReadBool("/maximized", false)) {
        mainFrame->Hide();
        mainFrame->RestoreGeometry();
        mainFrame->Maximize();
        mainFrame->ShowFrame();
    }

    // 32. channel events
    ListenToChannelNotices(true);

    describeToolkit();
    return true;
}

void VeltamoWXApp::CopySampleFiles(const wxString& documentsDir)
{
    const wxString source = Normalised(exeDir + "/../sampledata");
    if (!wxDirExists(source)) return;
    wxArrayString files;
    wxDir::GetAllFiles(source, &files, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
    for (const wxString& file : files) {
        wxFileName relative(file);
        relative.MakeRelativeTo(source);
        const wxString destination = Normalised(documentsDir + "/" + relative.GetFullPath());
        // This also runs after a session that ended before it wrote the
        // settings: what is there may be the operator's work, so only
        // missing files are copied.
        if (wxFileName::Exists(destination, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW)) continue;
        wxFileName::Mkdir(wxFileName(destination).GetPath(), 0777, wxPATH_MKDIR_FULL);
        // A file that cannot be copied is skipped; the toolkit logs why.
        wxCopyFile(file, destination, false);
    }
}

void VeltamoWXApp::FinishToolkitDescription()
{
    if (!toolkitDescription.valid()) return;
    toolkitDescription.get();
    FlushThreadLogs();
}

int VeltamoWXApp::OnExit()
{
    FinishToolkitDescription();
    // The OSC sender and running HTTP requests get a bounded wait; what is
    // still running after it owns everything it touches.
    OSCSenderThread::WaitForAll(2000);
    if (!HttpRequests::WaitForAll(3000)) ::Log("app::OnExit: HTTP requests still running", 2);
    if (!DataUpdaterThread::WaitForAll(2000)) ::Log("app::OnExit: online lookups still running", 2);
    if (!vlt::CastLink::WaitForWorkers(3000)) ::Log("app::OnExit: broadcast workers still running", 2);
    // A station connect gives up on its own within a few seconds.
    if (!vlt::StationConnect::WaitForAll(6000)) ::Log("app::OnExit: stream connects still running", 2);

    wxConfigBase* config = wxConfigBase::Get();
    config->SetPath("/");

    // 1.-2. MIDI
    if (midi) {
        config->Write("/midi_input", midi->GetInputPortName());
        config->Write("/midi_output", midi->GetOutputPortName());
        // Off once MIDI could not start, so the next start does not fail again.
        config->Write("/midi_status", midi->IsWanted());
    }
    delete midi;
    midi = nullptr;

    // The help controller has no window of its own to be destroyed with:
    // it was made in OnInit and goes here.
    delete helpController;
    helpController = nullptr;

    // 3. OSC targets
    config->DeleteGroup("/osctargets");
    for (size_t n = 0; n < oscTargets.size(); ++n) {
        const wxString base = wxString::Format("/osctargets/%zu", n);
        config->Write(base + "/port", long(oscTargets[n].port));
        config->Write(base + "/host", oscTargets[n].host);
        config->Write(base + "/active", oscTargets[n].active);
    }

    // 4. allowed senders
    config->DeleteGroup("/oscinputfilters");
    for (size_t n = 0; n < oscInputFilters.size(); ++n) {
        const wxString base = wxString::Format("/oscinputfilters/%zu", n);
        config->Write(base + "/host", oscInputFilters[n].host);
        config->Write(base + "/active", oscInputFilters[n].active);
    }

    // 5.
    if (database.IsOpen()) {
        database.Close();
        ::Log("app::OnExit: close database", 0);
    }

    // The counts of repeated lines still held back: no line comes any more
    // to carry them.
    FlushLogRepeats();

    // 6.
    ::Log("app::OnExit: at end of OnExit .. Bye!\n", 0);

    // 7. Deleting the configuration object writes the file. The toolkit's
    // base class would only do it in its final clean-up.
    delete wxConfigBase::Set(nullptr);
    return wxApp::OnExit();
}

bool VeltamoWXApp::StartOSCServer()
{
    if (mainFrame) mainFrame->WakeOscFeedback();
    ReapOSCServer();
    wxMutexLocker lock(oscMutex);
    if (oscServerThread) return false;
    auto* server = new OSCServerThread(mainFrame);
    if (!server->Start()) {
        delete server;
        return false;
    }
    oscServerThread = server;
    return true;
}

bool VeltamoWXApp::StopOSCServer()
{
    OSCServerThread* server = nullptr;
    {
        wxMutexLocker lock(oscMutex);
        std::swap(server, oscServerThread);
    }
    // Joined without the lock held: the thread looks at the request at
    // least every 30 ms, so this is prompt.
    delete server;
    return true;
}

void VeltamoWXApp::ReapOSCServer()
{
    OSCServerThread* server = nullptr;
    {
        wxMutexLocker lock(oscMutex);
        if (!oscServerThread || !oscServerThread->HasEnded()) return;
        std::swap(server, oscServerThread);
    }
    delete server;
}

wxString VeltamoWXApp::HelpFolder(const wxString& prefix, const wxString& language)
{
    const wxString folder = prefix + "/doc" + "/" + language;
    // A language without a book of its own reads the English one rather
    // than an empty help window.
    if (!wxFileExists(folder + "/help.htb")) return prefix + "/doc" + "/" + "en";
    return folder;
}

void VeltamoWXApp::ShowPreferences()
{
    if (!preferencesEditor) {
        preferencesEditor = new wxPreferencesEditor();
        preferencesEditor->AddPage(new PrefsPageGeneral);
        preferencesEditor->AddPage(new PrefsPageOSC);
        preferencesEditor->AddPage(new PrefsPageMidi);
    }
    preferencesEditor->Show(mainFrame);
}

void VeltamoWXApp::DismissPreferences()
{
    if (preferencesEditor) preferencesEditor->Dismiss();
}

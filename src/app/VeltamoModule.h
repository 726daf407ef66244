// Base class of every module of a show: a panel that the main frame docks as
// one pane. It carries what the frame and the application need of any module
// (title, type, id, menu ids, pane description), keeps the module listed with
// the application while it lives, and holds the one way modules read and
// write their settings rows in the showdeck.
#pragma once

#include <wx/aui/framemanager.h>
#include <wx/panel.h>
#include <wx/string.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

class outputVirtual;
class wxCommandEvent;
class wxSQLite3Database;

// What a remote trigger (OSC message, hotkey, MIDI note, stop-all) hands to a
// module. Every module reads it through the two rules below, so that one key
// of a surface does one thing whichever command it is bound to.
struct RemoteCommand
{
    wxString command;
    bool flag = true;
    // Integers of either width land here (held to the 32-bit range), reals
    // of either width in floatValue.
    int32_t intValue = 0;
    float floatValue = 0.0f;
    wxString stringValue;
    // The last number an OSC sender gave, whatever its type: controllers
    // send faders and keys as integers as often as reals. Empty when the
    // message carried none.
    std::optional<double> number;
    // Set by an OSC sender: whether the message carried any argument at all,
    // and whether one of them was a true or false.
    bool argumentsGiven = false;
    bool flagGiven = false;

    // The number the sender gave: an OSC message's last number, or what a
    // sender inside the program (a hotkey, a MIDI note, stop-all) put in the
    // integer or real field.
    std::optional<double> GivenNumber() const
    {
        if (number) return number;
        if (intValue != 0) return double(intValue);
        if (floatValue != 0.0f) return double(floatValue);
        return std::nullopt;
    }
    // The press rule. A surface's key sends 1 when it goes down and 0 when it
    // comes up, and only the first is a press: a press is a message with no
    // argument, a true, or a number equal to 1 (the number decides, also
    // over a false). A false, any other number (0, 2, NaN), or a text alone
    // is no press.
    bool IsPress() const
    {
        if (const std::optional<double> given = GivenNumber()) return *given == 1.0;
        return flag && (flagGiven || !argumentsGiven);
    }
    // The value rule: the number a command that takes one reads, and
    // nothing else. Empty when none was given or it is no finite number: the
    // command then changes nothing.
    std::optional<double> Value() const
    {
        const std::optional<double> given = GivenNumber();
        if (given && std::isfinite(*given)) return given;
        return std::nullopt;
    }
};

// One row of a module's settings: the name and value columns of a variables
// row whose module column is the module key.
struct ModuleSettingRow
{
    wxString name;
    wxString value;
};

class VeltamoModule : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModule);

public:
    // Only for the class-information factory: no window, not registered.
    VeltamoModule();
    // An id below 1 draws a random id that no live module carries yet.
    VeltamoModule(wxWindow* parent, int id);
    ~VeltamoModule() override;

    wxString GetTitle() const { return title; }
    void SetTitle(const wxString& text) { title = text; }
    // type + "_" + id: names the module's rows in the showdeck.
    wxString GetModuleKey() const { return type + "_" + idText; }
    wxAuiPaneInfo GetPaneInfo() const { return paneInfo; }
    // Display text of the hotkey this module registered under the command
    // name; empty when there is none or it has no key.
    wxString GetHotkeyText(const wxString& commandName) const;
    wxString MakeLabel(const wxString& text) const { return text; }

    virtual void OnRemoteCommand(RemoteCommand command);
    // For a remote command that sets something to a value (an output's
    // volume, the playlist shown): the name of that thing, the same whatever
    // form the command named it in. A later value for the same thing makes
    // an earlier one moot. Empty for a command that acts, which counts every
    // time it comes, and for one that would do nothing.
    virtual wxString ValueTarget(const RemoteCommand& command) const;
    // The value of a command that needs one (RemoteCommand::Value). Without
    // a usable number the command must change nothing: one log line says
    // so, and nothing is shown or heard.
    std::optional<double> RemoteValue(const RemoteCommand& command) const;
    // Reads the module's settings from the open showdeck; false: the module
    // cannot stay.
    virtual bool LoadModuleData();
    // Deletes the module's stored settings and, unless removeOnly, writes
    // them anew. Overrides handle their own rows and end by returning this
    // base part, which keeps the hotkey rows. Database failures are not
    // caught here.
    virtual bool SaveModuleData(bool removeOnly);
    // Asked before the operator's removal deletes the module's stored rows;
    // false keeps the module and its rows. Asks the operator only when the
    // rows hold something the module does not show.
    virtual bool ConfirmRemoval() { return true; }
    // The controls of the pane an operator must reach at once on air: every
    // control that starts or stops sound (jingle buttons, a player's
    // transport, Talkover, Panic, a broadcaster's Start, a mute): a pane that
    // floats for want of room keeps clear of them. None by default.
    virtual std::vector<wxWindow*> ControlsOnAir() const { return {}; }

    // The settings-row helper every module uses. ReadSettingRows gives the
    // module's rows in the order they were written. WriteSettingRows deletes
    // every row of the module and, unless removeOnly, inserts the given rows,
    // all values bound so they are stored exactly as given; it joins the
    // showdeck's save transaction when one is open and is atomic on its own
    // otherwise. Both work on the application's open showdeck.
    std::vector<ModuleSettingRow> ReadSettingRows() const;
    void WriteSettingRows(const std::vector<ModuleSettingRow>& rows, bool removeOnly);

    // The same on a given connection and module key.
    static std::vector<ModuleSettingRow> ReadSettingRows(wxSQLite3Database& database,
                                                         const wxString& moduleKey);
    static void WriteSettingRows(wxSQLite3Database& database, const wxString& moduleKey,
                                 const std::vector<ModuleSettingRow>& rows, bool removeOnly);
    // The hotkey rows of a module: deletes every row of the key whose name
    // starts with "hotkey" and one more character, then (unless removeOnly)
    // inserts the given rows.
    static void WriteHotkeyRows(wxSQLite3Database& database, const wxString& moduleKey,
                                const std::vector<ModuleSettingRow>& rows, bool removeOnly);

    // For a module that plays into a virtual output of its own
    // (VeltamoModuleOutput.cpp): the one line in the information bar saying
    // that the output reaches no open output. Shown when a start is refused
    // or what played was stopped for it; withdrawn once the output reaches
    // an open output again or the module plays, and only while it is still
    // the line shown.
    wxString OutputNotOpenText() const;
    void ShowOutputNotOpen() const;
    void WithdrawOutputNotOpen() const;
    // The one check before every command that would start sound or let it
    // go on, whoever gives it (a button, a hotkey, OSC, MIDI, an action):
    // true while output reaches an open output. Otherwise the command is
    // refused: the log names what was refused, the module's line says why,
    // and nothing of the player changes, as sound started there would stand
    // still and go on air by itself once the output is back. module may be
    // null (a button outside a module): then only the log says it.
    static bool MayStartSound(const VeltamoModule* module, const outputVirtual* output, const wxString& what);
    // The same for the output the module watches.
    bool MayStartSound(const wxString& what) const { return MayStartSound(this, watchedOutput, what); }
    // The same for a start no module gives (the button editor's preview
    // into pre-listen): the line in the information bar names the output.
    static bool MayStartSoundInto(const outputVirtual* output, const wxString& what);
    // What MayStartSoundInto says when it refuses, also for sound it
    // stopped: the log names what, the line names the output.
    static void ReportNotOpenInto(const outputVirtual* output, const wxString& what);
    // The module the window is or sits in, or null.
    static VeltamoModule* Holding(wxWindow* window);

    wxString title;
    wxString type;
    wxString idText;
    long displayMenuId;
    long removeMenuId;
    wxAuiPaneInfo paneInfo;

protected:
    // From now on OnOutputNotOpen runs whenever output is found to reach no
    // open output after a route of it went or an output closed, and the
    // module's line goes once it reaches one again.
    void WatchOutput(outputVirtual* output);
    // Whatever the module plays into the watched output stops at once, a
    // pause in progress ends paused, and nothing comes back by itself; the
    // line says why.
    virtual void OnOutputNotOpen() {}

private:
    void OnOutputNotOpenEvent(wxCommandEvent& event);
    void OnOutputOpenEvent(wxCommandEvent& event);
    outputVirtual* watchedOutput = nullptr;
    static int DrawFreeId();
};

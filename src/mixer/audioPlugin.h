// Effect plug-ins a channel carries: the parameter and preset records, the
// plug-in base and the built-in effects of the audio layer, and the factory.
//
// GUI thread only: plug-ins are made, changed and deleted where the channel
// that owns them is (the configuration, the editor and the strip).
#pragma once

#include <wx/event.h>
#include <wx/string.h>
#include <wx/weakref.h>

#include <cstdint>
#include <utility>
#include <vector>

class mixerChannel;
class wxPanel;
class wxSizer;
class wxWindow;

// One parameter of a plug-in.
struct audioPluginParam
{
    int type = 1;                // 0 check box, 1 slider, 2 choice, 3 hidden
    wxString label;              // translated
    wxString key;                // unique within the plug-in; its configuration key
    int controlId = -1;          // window id of its control in the editor
    std::vector<wxString> choices;
    float max = 0.0f;
    float min = 0.0f;
    float factor = 1.0f;         // slider positions per unit of value
    float value = 0.0f;          // check box 0 or 1, choice its item index
    wxString unit;
    bool refreshControls = false;
};

struct audioPluginPreset
{
    wxString name; // translated
    std::vector<std::pair<wxString, float>> values;
};

// The value GetParam answers for a key no parameter has.
constexpr double kNoPluginParam = -99999999.9;

class audioPlugin : public wxEvtHandler
{
public:
    audioPlugin();
    // Takes the editor pane out of the main frame's docking manager and
    // destroys it.
    ~audioPlugin() override;

    audioPlugin(const audioPlugin&) = delete;
    audioPlugin& operator=(const audioPlugin&) = delete;

    // Attaches to a channel and starts working; false when it cannot.
    virtual bool SetChannel(mixerChannel* channel) = 0;
    // Called by the channel before it writes the plug-in's keys.
    virtual void BeforeSave() {}
    // Called after params[index] took a new value.
    virtual void OnParamChanged(int index) { (void)index; }
    // The channel's streams were made anew (a re-open): whatever the plug-in
    // had put on the old ones is gone and is put on the new ones.
    virtual void ChannelReopened() {}
    // The plug-in's position in the chain changed: whatever it put on the
    // channel takes the place of its new position.
    virtual void ChainChanged() {}

    // Stores value in every parameter with exactly this key and reports each
    // change through OnParamChanged; an unknown key changes nothing.
    void SetParam(const wxString& key, double value);
    // The first parameter with this key, kNoPluginParam when none has it.
    double GetParam(const wxString& key) const;

    int GetType() const { return type; }
    wxString GetPath() const { return path; }
    wxString GetName() const { return name; }
    std::vector<audioPluginParam> GetParams() const { return params; }
    // The editor pane: a panel with one control per shown parameter, a pane
    // of the main frame's docking manager. Without one, create builds it and
    // adds its pane, floating, which shows with the manager's next update;
    // without a main frame none is built.
    virtual wxPanel* GetPanel(bool create);
    // The name alone when brief, else the channel's name, ": " and the name.
    wxString GetCaption(bool brief) const;
    // Sets the editor's sliders from the parameter values; check boxes and
    // choices are left alone.
    void UpdateControls();

    // The editor's control handlers: the event's window id selects the
    // parameter; the events end here.
    void OnCheckBox(wxCommandEvent& event);
    void OnSlider(wxCommandEvent& event);
    void OnChoice(wxCommandEvent& event);

    int buttonId = -1;

protected:
    std::vector<audioPluginParam> params;
    int type = 0;
    wxString path;
    wxString name;
    mixerChannel* channel = nullptr;
    // Weak: the main frame's teardown may take the pane's window first.
    wxWeakRef<wxPanel> editor;

private:
    // The first parameter whose control has this window id, -1 when none.
    int ParamOfControl(int id) const;
    void AddControl(audioPluginParam& param, wxWindow* parent, wxSizer* target);
};

// A built-in effect of the audio layer on the channel's first mixer stream.
class audioPlugin_Bass : public audioPlugin
{
public:
    // An id outside the effect table gives a plug-in that changes nothing.
    explicit audioPlugin_Bass(const wxString& effectId);
    // Takes the effect off the channel.
    ~audioPlugin_Bass() override;

    bool SetChannel(mixerChannel* channel) override;
    void OnParamChanged(int index) override;
    void ChannelReopened() override;
    void ChainChanged() override;
    // Sets the effect on the channel when it has none, then sends it the
    // current parameter values. Always true.
    bool ApplyEffect();

    const std::vector<audioPluginPreset>& GetPresets() const { return presets; }
    uint32_t GetFx() const { return fx; }

private:
    uint32_t fx = 0;        // the effect on the channel, 0 while none is set
    uint32_t fxStream = 0;  // the stream fx was set on
    std::vector<audioPluginPreset> presets;
};

// Type 2 gives a new built-in effect for the effect id path; every other
// type gives nullptr.
audioPlugin* CreateAudioPlugin(int type, const wxString& path);

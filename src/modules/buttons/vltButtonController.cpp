// The jingle button's construction, the record it applies (registrations,
// file, label) and what it shows: layout, colours, time, icons and the tick.
#include "modules/buttons/vltButtonController.h"

#include <wx/artprov.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <cmath>
#include <vector>

#include "audio/AudioImport.h"
#include "audio/Track.h"
#include "audio/bassplayer.h"
#include "controls/WrapText.h"
#include "remote/Hotkey.h"
#include "remote/MidiMessage.h"
#include "remote/MidiTrigger.h"
#include "remote/RemoteServices.h"
#include "vltaudio.h"

wxIMPLEMENT_DYNAMIC_CLASS(vltButtonController, wxPanel);

namespace {

wxBitmap Art(const wxString& name)
{
    return wxArtProvider::GetBitmap(name, wxART_OTHER);
}

void PressButton(vltButtonController* button, bool shift)
{
    button->OnPress(shift);
}

}  // namespace

vltButtonController::vltButtonController() = default;

vltButtonController::vltButtonController(wxWindow* parent, int id, outputVirtual* output_) : output(output_)
{
    Build(parent, id);
}

void vltButtonController::Build(wxWindow* parent, int id)
{
    // Hotkeys and MIDI triggers press buttons through this service; it is
    // there as soon as any button exists.
    RemoteServices::pressButton = &PressButton;

    Create(parent, id, wxDefaultPosition, wxSize(1, 1), wxBORDER_SIMPLE | wxCLIP_CHILDREN, "panel");
    flashTimer.SetOwner(this, wxWindow::NewControlId());
    Hide();

    for (int* menuId : {&idDelete, &idAutoGain, &idSelectFile, &idStopOthers, &idModeNormal, &idModeScratch,
                        &idModePunch, &idPreventStop, &idResetGain, &idEdit, &idResetLayout})
        *menuId = wxWindow::NewControlId();
    player = new bassplayer(this, output);

    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    labelText = new wxStaticText(this, wxID_ANY, data.description);
    column->Add(labelText, 1, wxEXPAND | wxALL, 5);

    bottomRow = new wxBoxSizer(wxHORIZONTAL);
    timeText = new wxStaticText(this, wxID_ANY, "-00:00");
    bottomRow->Add(timeText, 1, wxALIGN_BOTTOM | wxALL, 5);
    infoText = new wxStaticText(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    infoText->SetLabel(wxString());
    bottomRow->Add(infoText, 2, wxALIGN_BOTTOM | wxALL, 5);
    iconBox = new wxBoxSizer(wxHORIZONTAL);
    iconBox->AddStretchSpacer();
    loopIcon = new wxStaticBitmap(this, wxID_ANY, Art("loop"));
    iconBox->Add(loopIcon, 0, wxALIGN_BOTTOM | wxALL, 5);
    stateArt = "stop";
    stateIcon = new wxStaticBitmap(this, wxID_ANY, Art(stateArt));
    iconBox->Add(stateIcon, 0, wxALIGN_BOTTOM | wxALL, 5);
    bottomRow->Add(iconBox, 1);
    column->Add(bottomRow, 0, wxEXPAND);

    SetSizer(column);
    column->SetSizeHints(this);
    Layout();

    Bind(wxEVT_SIZE, &vltButtonController::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &vltButtonController::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &vltButtonController::OnLeftUp, this);
    Bind(wxEVT_RIGHT_DOWN, &vltButtonController::OnRightDown, this);
    Bind(wxEVT_MOTION, &vltButtonController::OnMouseMotion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &vltButtonController::OnMouseCaptureLost, this);
    Bind(vltEVT_PLAYER, &vltButtonController::OnPlayerState, this);
    Bind(wxEVT_TIMER, &vltButtonController::OnFlashTimer, this);
    Bind(wxEVT_MENU, &vltButtonController::OnMenu, this);
    for (wxWindow* child : std::initializer_list<wxWindow*>{labelText, timeText, infoText, loopIcon, stateIcon}) {
        child->Bind(wxEVT_LEFT_DOWN, &vltButtonController::OnLeftDown, this);
        child->Bind(wxEVT_LEFT_UP, &vltButtonController::OnLeftUp, this);
        child->Bind(wxEVT_RIGHT_DOWN, &vltButtonController::OnRightDown, this);
    }
    // The toolkit owns the drop target from here on.
    SetDropTarget(new vltButtonControllerDropTarget(this));
}

vltButtonController::~vltButtonController()
{
    // The player first: it leaves the application's lists and frees its
    // stream before anything it could notify about is gone.
    delete player;
    player = nullptr;
    delete hotkeyEntry;
    hotkeyEntry = nullptr;
    delete midiTrigger;
    midiTrigger = nullptr;
    flashTimer.Stop();
    ReleaseSubmenuIds();
    // Ids made here stay taken until given back: a show that is opened again
    // and again would otherwise run out of them.
    for (int madeId : {idDelete, idAutoGain, idSelectFile, idStopOthers, idModeNormal, idModeScratch, idModePunch,
                       idPreventStop, idResetGain, idEdit, idResetLayout, flashTimer.GetId()})
        if (madeId != wxID_NONE && madeId != wxID_ANY) wxWindow::UnreserveControlId(madeId);
}

bool vltButtonController::SetData(const ButtonData& record)
{
    data = record;

    delete midiTrigger;
    midiTrigger = nullptr;
    if (!data.midi_trigger.empty()) {
        MidiMessage message;
        message.FromString(data.midi_trigger);
        // Registered whatever the text reads as: the entry is what the
        // editor shows and the storage keeps.
        midiTrigger = new MidiTrigger(message, "trigger", nullptr, this);
    }

    delete hotkeyEntry;
    hotkeyEntry = nullptr;
    wxString info;
    if (!data.hotkey.empty()) {
        hotkeyEntry = new Hotkey(data.hotkey, "jplayer", nullptr, this);
        info = hotkeyEntry->GetKeyText();
    }
    if (midiTrigger) {
        if (!info.empty()) info += " | ";
        info += midiTrigger->message.GetNoteName();
    }
    infoText->SetLabelText(info);

    loaded = false;
    if (!data.path.empty()) {
        if (data.description.empty()) ReadDescription();
        // Negative points are not positions: they mean the whole file.
        const uint64_t start = data.pointstart > 0 ? uint64_t(data.pointstart) : 0;
        const uint64_t end = data.pointend > 0 ? uint64_t(data.pointend) : 0;
        if (player->LoadOrQueue(data.path, data.description, false, false, false, start, end)) {
            ApplyPlayerSettings();
            ShowRemainingTime();
            loaded = true;
        }
    }

    labelText->SetLabelText(data.description);
    const wxString tip = data.description + "\n--\n" + data.comment;
    SetToolTip(tip);
    labelText->SetToolTip(tip);

    ShowLoadedParts(loaded);
    ApplyLayout(false);
    return true;
}

void vltButtonController::SelectFile()
{
    ButtonData record = data;
    std::vector<vltAudioTrack*> tracks = ImportAudioFiles(wxArrayString(), true, false);
    if (!tracks.empty()) {
        record.path = tracks.front()->path;
        record.description.clear();
    }
    for (vltAudioTrack* track : tracks) delete track;
    SetData(record);
}

void vltButtonController::ReadDescription()
{
    const HSTREAM stream = OpenAudioFile(data.path, BASS_STREAM_DECODE);
    if (!stream) return;
    const wxFileName name(data.path);
    data.description = name.GetName() + "." + name.GetExt();
    const wxString title = ReadTag(stream, "%TITL");
    const wxString artist = ReadTag(stream, "%ARTI");
    if (!artist.empty() && !title.empty())
        data.description = artist + " - " + title;
    else if (!artist.empty())
        data.description = artist;
    else if (!title.empty())
        data.description = title;
    data.comment = ReadTag(stream, "%CMNT");
    BASS_StreamFree(stream);
}

void vltButtonController::ApplyPlayerSettings()
{
    player->SetLoop(data.loop);
    player->canBeStopped = data.canbestopped;
    // The player refuses a gain that is no factor; the record keeps it.
    player->SetGain(data.gain);
    if (std::isfinite(data.tempo)) player->SetTempo(data.tempo);
}

ButtonData vltButtonController::GetDataWithGain()
{
    // Without a loaded file the player's gain is its own default, not the
    // button's: the record keeps what it has.
    if (loaded) {
        const float gain = player->GetGain();
        if (std::isfinite(gain) && gain > 0.0f) data.gain = gain;
    }
    return data;
}

ButtonLayout vltButtonController::PageLayout() const
{
    if (const auto* page = dynamic_cast<const ButtonLayoutSource*>(GetParent()))
        return page->GetEffectiveButtonLayout();
    const ButtonData defaults;
    return ButtonLayout{defaults.font, defaults.color, defaults.colorlabel};
}

wxColour vltButtonController::GetRestColour() const
{
    return data.customlayout ? data.color : PageLayout().color;
}

void vltButtonController::ApplyLayout(bool resetToGroup)
{
    if (resetToGroup) data.customlayout = false;
    if (data.customlayout) {
        SetBackgroundColour(data.color);
        labelText->SetFont(data.font);
        labelText->SetForegroundColour(data.colorlabel);
    } else {
        const ButtonLayout layout = PageLayout();
        SetBackgroundColour(layout.color);
        labelText->SetFont(layout.font);
        labelText->SetForegroundColour(layout.labelcolor);
    }
    labelText->SetLabelText(gui::WrapText(labelText, labelText->GetLabelText(), GetSize().GetWidth() - 10));
    Layout();
    Refresh();
}

void vltButtonController::OnSize(wxSizeEvent& event)
{
    if (labelText) labelText->SetLabelText(gui::WrapText(labelText, data.description, labelText->GetClientSize().GetWidth() - 5));
    event.Skip();
}

void vltButtonController::ShowRemainingTime()
{
    const wxString text = player->GetRemainingTimeText();
    if (timeText->GetLabelText() != text) timeText->SetLabelText(text);
    timeStale = false;
}

void vltButtonController::SetStateIcon(const wxString& art)
{
    if (art == stateArt) return;
    stateArt = art;
    stateIcon->SetBitmap(Art(art));
}

void vltButtonController::SetBackground(const wxColour& colour)
{
    SetBackgroundColour(colour);
    Refresh();
}

void vltButtonController::Tick(int blinkPhase)
{
    if (player->IsPlaying()) {
        if (blinkPhase == 1)
            SetBackgroundColour(player->IsStopping() ? fadeColour : playColour);
        else
            SetBackgroundColour(GetRestColour());
        Refresh();
        ShowRemainingTime();
        return;
    }
    // At rest the time only moves after a transport step, which marks it.
    if (timeStale) ShowRemainingTime();
    const wxColour rest = GetRestColour();
    if (GetBackgroundColour() != rest) SetBackground(rest);
}

void vltButtonController::Flash(int ms)
{
    SetBackground(playColour);
    flashTimer.StartOnce(ms);
}

void vltButtonController::OnFlashTimer(wxTimerEvent& event)
{
    if (event.GetId() != flashTimer.GetId()) return;
    SetBackground(GetRestColour());
}

wxString vltButtonController::GetLabelText() const
{
    return labelText ? labelText->GetLabelText() : wxString();
}

wxString vltButtonController::GetTimeText() const
{
    return timeText ? timeText->GetLabelText() : wxString();
}

wxString vltButtonController::GetInfoText() const
{
    return infoText ? infoText->GetLabelText() : wxString();
}

// The jingle button's construction, the record it applies (registrations,
// file, label) and what it shows: layout, colours, time, icons and the tick.
#include "modules/buttons/vltButtonController.h"

#include <wx/artprov.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "audio/AudioImport.h"
#include "audio/Track.h"
#include "audio/bassplayer.h"
#include "controls/WrapText.h"
#include "modules/buttons/ButtonActions.h"
#include "modules/buttons/samplerPanelButtons.h"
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

// The space around each part, as the label, the texts and the icons had it
// when they were windows of their own.
constexpr int kBorder = 5;

// The size of a text of one or more lines in a font; an empty text is one
// line high, as a label that shows nothing.
wxSize TextSize(const wxWindow* window, const wxString& text, const wxFont& font)
{
    int lineHeight = 0;
    window->GetTextExtent("Wg", nullptr, &lineHeight, nullptr, nullptr, &font);
    wxSize size(0, 0);
    const wxArrayString lines = wxSplit(text, '\n', '\0');
    for (const wxString& line : lines) {
        int width = 0;
        if (!line.empty()) window->GetTextExtent(line, &width, nullptr, nullptr, nullptr, &font);
        size.x = std::max(size.x, width);
    }
    size.y = lineHeight * int(std::max<size_t>(lines.size(), 1));
    return size;
}

// The widths a row of items gets by their proportions, none less than its
// minimum: an item whose share is below its minimum keeps the minimum and
// the rest is shared again among the others. A row too narrow for the
// minimums overflows. Items of proportion 0 are not shown.
struct RowItem
{
    int minimum;
    int proportion;
};
template <size_t N>
std::array<int, N> ShareRow(int total, const std::array<RowItem, N>& items)
{
    std::array<int, N> widths{};
    std::array<bool, N> fixed{};
    int space = total;
    int proportion = 0;
    for (const RowItem& item : items) proportion += item.proportion;
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < N; ++i) {
            if (fixed[i] || items[i].proportion == 0) continue;
            if (items[i].minimum * proportion > std::max(space, 0) * items[i].proportion) {
                fixed[i] = true;
                widths[i] = items[i].minimum;
                space -= items[i].minimum;
                proportion -= items[i].proportion;
                again = true;
            }
        }
    }
    // The last shared item takes what rounding leaves.
    int last = -1;
    int given = 0;
    for (size_t i = 0; i < N; ++i) {
        if (fixed[i] || items[i].proportion == 0) continue;
        widths[i] = space * items[i].proportion / proportion;
        given += widths[i];
        last = int(i);
    }
    if (last >= 0) widths[size_t(last)] += space - given;
    return widths;
}

// Paints the lines of a text from the top of the rectangle, each line
// left-aligned or centred. Drawn line by line: the toolkit's label drawing
// would take an ampersand for a mnemonic.
void PaintText(wxDC& dc, const wxString& text, const wxRect& rect, bool centred)
{
    if (text.empty() || rect.IsEmpty()) return;
    wxDCClipper clip(dc, rect);
    int y = rect.y;
    for (const wxString& line : wxSplit(text, '\n', '\0')) {
        const wxSize size = dc.GetTextExtent(line.empty() ? wxString("W") : line);
        const int x = centred ? rect.x + (rect.width - (line.empty() ? 0 : size.x)) / 2 : rect.x;
        if (!line.empty()) dc.DrawText(line, x, y);
        y += size.y;
    }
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

    Create(parent, id, wxDefaultPosition, wxSize(1, 1), wxBORDER_SIMPLE | wxFULL_REPAINT_ON_RESIZE,
           "panel");
    layoutSource = dynamic_cast<ButtonLayoutSource*>(parent);
    flashTimer.SetOwner(this, wxWindow::NewControlId());
    Hide();

    for (int* menuId : {&idDelete, &idAutoGain, &idSelectFile, &idStopOthers, &idModeNormal, &idModeScratch,
                        &idModePunch, &idPreventStop, &idResetGain, &idEdit, &idResetLayout})
        *menuId = wxWindow::NewControlId();
    player = new bassplayer(this, output);

    // The paint handler fills the background itself: the toolkit leaves
    // what a part painted before in place otherwise.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    smallFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    labelColour = GetForegroundColour();
    loopBitmap = Art("loop");
    stateArt = "stop";
    stateBitmap = Art(stateArt);
    // The smallest size that shows an empty label, "-00:00", an empty info
    // text and both icons.
    SetMinClientSize(MinimumClientSize());
    Arrange(0);

    Bind(wxEVT_PAINT, &vltButtonController::OnPaint, this);
    Bind(wxEVT_SIZE, &vltButtonController::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &vltButtonController::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &vltButtonController::OnLeftUp, this);
    Bind(wxEVT_RIGHT_DOWN, &vltButtonController::OnRightDown, this);
    Bind(wxEVT_MOTION, &vltButtonController::OnMouseMotion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &vltButtonController::OnMouseCaptureLost, this);
    Bind(vltEVT_PLAYER, &vltButtonController::OnPlayerState, this);
    Bind(wxEVT_TIMER, &vltButtonController::OnFlashTimer, this);
    Bind(wxEVT_MENU, &vltButtonController::OnMenu, this);
    // The toolkit owns the drop target from here on.
    SetDropTarget(new vltButtonControllerDropTarget(this));
}

vltButtonController::~vltButtonController()
{
    // The toolkit takes the button out of its cell after this body.
    if (samplerPanelButtons* page = Page()) page->CellsChanged();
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
    // A record for another file while the button sounds: the playback goes
    // on by the record it started with, all of it, until it ends.
    const bool sounding = player->IsPlaying();
    const bool otherFile = record.path != data.path;
    if (sounding && otherFile && !carried) carried = data;
    // A paused player counts as not playing and loads the file again at
    // once: the button still shows the pause, so it goes on from there.
    const bool paused = !sounding && !otherFile && HoldsRecord() && stateArt == "pause" && player->IsLoaded();
    data = record;
    // The greeting is the empty placeholder's: a jingle that opened a box at
    // every press would hold the show up while it plays.
    if (!data.path.empty()) data.actions = ButtonActions::WithoutGreeting(data.actions);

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
    if (info != infoShown) {
        infoShown = info;
        Arrange(1u << InfoPart);
    }

    loaded = false;
    // A failing load says so again below, through the player's notice.
    loadFailure.clear();
    if (!data.path.empty()) {
        if (data.description.empty()) ReadDescription();
        // Negative points are not positions: they mean the whole file.
        const uint64_t start = data.pointstart > 0 ? uint64_t(data.pointstart) : 0;
        const uint64_t end = data.pointend > 0 ? uint64_t(data.pointend) : 0;
        const uint64_t pausedAt = paused ? player->GetPosition().first : 0;
        if (player->LoadOrQueue(data.path, data.description, false, false, false, start, end)) {
            loaded = true;
            if (paused && pausedAt > player->GetStartPosition() && pausedAt < player->GetEndPosition()) {
                player->SetPosition(pausedAt);
                SetStateIcon("pause");
            }
            // The settings of a playback that goes on by its own record
            // stay; the new ones come with the new file's load.
            if (!carried) ApplyPlayerSettings();
            ForgetEndAtFileEnd();
            ShowRemainingTime();
        }
    }

    ShowLabel(LabelText());
    SetToolTip(data.description + "\n--\n" + data.comment);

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
        // The points were places in the file before: the new one plays whole.
        record.pointstart = 0;
        record.pointend = 0;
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

void vltButtonController::ForgetEndAtFileEnd()
{
    // The player reports the end of the file as its end point; kept as that
    // number it would cut the file short once the file grows or another
    // file takes the button. At the file's end it is stored as "to the end".
    if (data.pointend <= 0 || !HoldsRecord() || !player->IsLoaded()) return;
    const uint64_t length = player->GetPosition().second;
    if (length > 0 && uint64_t(data.pointend) >= length) data.pointend = 0;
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
    // button's, and while a new file waits for the old one to stop it is
    // the old file's: the record keeps what it has. Which load the player
    // holds is the button's to know; its path says nothing once the record's
    // path was rewritten (the show saved with its audio files).
    if (HoldsRecord()) {
        const float gain = player->GetGain();
        if (std::isfinite(gain) && gain > 0.0f) data.gain = gain;
    }
    return data;
}

bool vltButtonController::Reparent(wxWindowBase* newParent)
{
    if (!wxPanel::Reparent(newParent)) return false;
    layoutSource = dynamic_cast<ButtonLayoutSource*>(GetParent());
    // a playing button goes on blinking on its new page
    if (player && player->IsPlaying()) WakePage();
    return true;
}

ButtonLayout vltButtonController::PageLayout() const
{
    if (layoutSource) return layoutSource->GetEffectiveButtonLayout();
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
        SetFont(data.font);
        labelColour = data.colorlabel;
    } else {
        const ButtonLayout layout = PageLayout();
        SetBackgroundColour(layout.color);
        SetFont(layout.font);
        labelColour = layout.labelcolor;
    }
    // A button whose file is missing says so in red whatever its layout.
    if (!loadFailure.empty()) labelColour = wxColour(255, 0, 0);
    labelShown = gui::WrapText(this, labelShown, GetSize().GetWidth() - 10);
    Arrange(0);
    Refresh();
}

void vltButtonController::OnSize(wxSizeEvent& event)
{
    // The wrapping measures in the window's font, which is the label's.
    labelShown = gui::WrapText(this, LabelText(), GetClientSize().GetWidth() - 2 * kBorder - 5);
    Arrange(0);
    Refresh();
    event.Skip();
}

wxString vltButtonController::LabelText() const
{
    return loadFailure.empty() ? data.description : data.description + "\n" + loadFailure;
}

void vltButtonController::ShowLabel(const wxString& text)
{
    if (text == labelShown) return;
    labelShown = text;
    Arrange(1u << LabelPart);
}

void vltButtonController::ShowRemainingTime()
{
    const wxString text = player->GetRemainingTimeText();
    if (timeShown != text) {
        timeShown = text;
        Arrange(1u << TimePart);
    }
    timeStale = false;
}

void vltButtonController::SetStateIcon(const wxString& art)
{
    if (art == stateArt) return;
    stateArt = art;
    stateBitmap = Art(art);
    Arrange(1u << StatePart);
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

void vltButtonController::WakePage()
{
    if (layoutSource) layoutSource->WakeButtonTicks();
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
    return labelShown;
}

wxString vltButtonController::GetTimeText() const
{
    return timeShown;
}

wxString vltButtonController::GetInfoText() const
{
    return infoShown;
}

wxSize vltButtonController::MinimumClientSize() const
{
    // The row needs the width at which every item gets at least its minimum
    // in the proportions 1 : 2 : 1 of time, info text and icons.
    const wxSize time = TextSize(this, "-00:00", smallFont);
    const wxSize info = TextSize(this, wxString(), smallFont);
    const wxSize loop = loopBitmap.IsOk() ? loopBitmap.GetSize() : wxSize(0, 0);
    const wxSize state = stateBitmap.IsOk() ? stateBitmap.GetSize() : wxSize(0, 0);
    const int icons = loop.x + state.x + 4 * kBorder;
    const double perShare = std::max({double(time.x + 2 * kBorder), (info.x + 2 * kBorder) / 2.0, double(icons)});
    const int rowHeight = std::max({time.y, info.y, loop.y, state.y}) + 2 * kBorder;
    const wxSize label = TextSize(this, wxString(), GetFont());
    return wxSize(std::max(int(perShare * 4), label.x + 2 * kBorder), label.y + 2 * kBorder + rowHeight);
}

void vltButtonController::Arrange(unsigned changed)
{
    const wxSize client = GetClientSize();
    const wxSize time = partsShown ? TextSize(this, timeShown, smallFont) : wxSize(0, 0);
    const wxSize info = TextSize(this, infoShown, smallFont);
    const bool loopOn = partsShown && loopShown && loopBitmap.IsOk();
    const bool stateOn = partsShown && stateBitmap.IsOk();
    const wxSize loop = loopOn ? loopBitmap.GetSize() : wxSize(0, 0);
    const wxSize state = stateOn ? stateBitmap.GetSize() : wxSize(0, 0);
    const int iconsWidth = (loopOn ? loop.x + 2 * kBorder : 0) + (stateOn ? state.x + 2 * kBorder : 0);
    const int iconsHeight = loopOn || stateOn ? std::max(loop.y, state.y) + 2 * kBorder : 0;

    // The bottom row is as high as its highest item; the label takes the
    // rest above it.
    const int rowHeight = std::max({info.y + 2 * kBorder, partsShown ? time.y + 2 * kBorder : 0, iconsHeight});
    const int rowTop = client.y - rowHeight;
    const std::array<int, 3> widths = ShareRow<3>(client.x, {RowItem{time.x + 2 * kBorder, partsShown ? 1 : 0},
                                                            RowItem{info.x + 2 * kBorder, 2},
                                                            RowItem{iconsWidth, partsShown ? 1 : 0}});

    wxRect placed[PartCount];
    placed[LabelPart] = wxRect(kBorder, kBorder, client.x - 2 * kBorder, rowTop - 2 * kBorder);
    // Texts and icons sit on the bottom of their cells, the texts as wide as
    // the cell, the icons at its right end; the icons' box itself hangs from
    // the top of the row.
    int x = 0;
    if (partsShown) placed[TimePart] = wxRect(x + kBorder, client.y - kBorder - time.y, widths[0] - 2 * kBorder, time.y);
    x += widths[0];
    placed[InfoPart] = wxRect(x + kBorder, client.y - kBorder - info.y, widths[1] - 2 * kBorder, info.y);
    x += widths[1];
    int right = x + widths[2];
    if (stateOn) {
        placed[StatePart] = wxRect(wxPoint(right - kBorder - state.x, rowTop + iconsHeight - kBorder - state.y), state);
        right -= state.x + 2 * kBorder;
    }
    if (loopOn) placed[LoopPart] = wxRect(wxPoint(right - kBorder - loop.x, rowTop + iconsHeight - kBorder - loop.y), loop);

    wxRect dirty;
    for (int part = 0; part < PartCount; ++part) {
        const wxRect& old = parts[part];
        if (old == placed[part] && !(changed & (1u << part))) continue;
        for (const wxRect& area : {old, placed[part]})
            if (!area.IsEmpty()) dirty = dirty.IsEmpty() ? area : dirty.Union(area);
        parts[part] = placed[part];
    }
    if (!dirty.IsEmpty() && GetHandle()) RefreshRect(dirty);
}

void vltButtonController::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxRegion& update = GetUpdateRegion();
    auto needed = [&](Part part) { return !parts[part].IsEmpty() && update.Contains(parts[part]) != wxOutRegion; };
    // Only the invalid region: the clipping of the paint limits the clear.
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    if (needed(LabelPart)) {
        dc.SetFont(GetFont());
        dc.SetTextForeground(labelColour);
        PaintText(dc, labelShown, parts[LabelPart], false);
    }
    dc.SetFont(smallFont);
    dc.SetTextForeground(GetForegroundColour());
    if (needed(TimePart)) PaintText(dc, timeShown, parts[TimePart], false);
    if (needed(InfoPart)) PaintText(dc, infoShown, parts[InfoPart], true);
    if (needed(LoopPart)) dc.DrawBitmap(loopBitmap, parts[LoopPart].GetPosition(), true);
    if (needed(StatePart)) dc.DrawBitmap(stateBitmap, parts[StatePart].GetPosition(), true);
}

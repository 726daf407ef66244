// What the jingle button does: presses by mouse, hotkey and MIDI, the
// remote trigger, play, stop, pause, and the notifications of its player.
#include "modules/buttons/vltButtonController.h"

#include <wx/intl.h>
#include <wx/weakref.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "app/VeltamoModule.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"

void vltButtonController::OnPress(bool shift)
{
    if (player->IsPlaying()) {
        // A button that lost its file may still sound: a press always
        // silences it, whatever the mode.
        if (!loaded)
            Stop(-1);
        else if (shift)
            Pause();
        else if (Sounding().triggermode == Scratch)
            Rewind();
        else
            Stop(-1);
        RunActions(1, Sounding().actions);
        return;
    }
    if (!loaded) {
        Flash(100);
        RunActions(0, Sounding().actions);
        return;
    }
    // A refused start is no press: its actions do not run either.
    if (!Play()) return;
    RunActions(0, Sounding().actions);
}

void vltButtonController::RemoteTrigger()
{
    if (player->IsPlaying())
        Stop(-1);
    else if (loaded)
        Play();
}

void vltButtonController::OnLeftDown(wxMouseEvent& event)
{
    // Ctrl with the left button moves the button within its group: it is
    // never a press.
    if (event.ControlDown()) {
        if (!moving) StartMove();
        return;
    }
    OnPress(event.ShiftDown());
}

void vltButtonController::OnLeftUp(wxMouseEvent&)
{
    // The button-up that ends a move is no Punch release.
    if (moving) {
        EndMove(true);
        return;
    }
    // A shift-click pauses a Punch button too; its release must not stop
    // and rewind it while the pause fades.
    if (loaded && player->IsPlaying() && !player->IsPausing() && Sounding().triggermode == Punch) Stop(-1);
}

bool vltButtonController::Play()
{
    VeltamoModule* module = VeltamoModule::Holding(this);
    // Started into an output no device pulls, the jingle would blink with
    // its time frozen and sound, out of nowhere, once the output is back.
    const ButtonData& record = Sounding();
    if (!VeltamoModule::MayStartSound(module, output, "jplayer: could not start " + record.description)) return false;
    // The sound goes first: the new look is painted on the next redraw
    // anyway, and changing it first would delay every press by the icon and
    // colour work.
    if (record.shouldstopothers) wxGetApp().StopAll(false, 0);
    player->Play(record.fadein);
    SetBackground(playColour);
    SetStateIcon("play_red");
    timeStale = true;
    WakePage();
    if (module) module->WithdrawOutputNotOpen();
    return true;
}

void vltButtonController::Stop(int fadeMs)
{
    if (fadeMs < 0) fadeMs = Sounding().fadeout;
    SetStateIcon("stop");
    SetBackgroundColour(fadeMs > 0 ? fadeColour : GetRestColour());
    player->Stop(fadeMs);
    ShowRemainingTime();
    Refresh();
}

void vltButtonController::Pause(int fadeMs)
{
    if (fadeMs < 0) fadeMs = Sounding().fadeout;
    SetBackground(GetRestColour());
    SetStateIcon("pause");
    player->Pause(fadeMs);
    timeStale = true;
    WakePage();
}

void vltButtonController::Rewind()
{
    // A press while a stop-all or a remote stop fades the jingle out takes
    // the fade back: it goes on playing, from its start, at its level.
    if (player->IsStopping() || player->IsPausing()) {
        player->Play(0);
        SetBackground(playColour);
        SetStateIcon("play_red");
    }
    player->Rewind();
    timeStale = true;
    WakePage();
}

void vltButtonController::RunActions(int event, const wxString& actions)
{
    wxString errors;
    // A box of the actions lets the toolkit run, which may close the show
    // and the button with it; the errors are shown all the same.
    wxWeakRef<vltButtonController> alive(this);
    if (!ExecuteActionLines(actions, event, errors))
        vltMessageBox(errors, _("Error executing actions"), wxOK | wxICON_ERROR, alive ? this : nullptr);
}

void vltButtonController::EndCarriedPlayback()
{
    // Without a load waiting (the new record has no file) nothing else
    // ends the carried record's time.
    if (!player->IsQueued()) carried.reset();
}

void vltButtonController::ShowAtRest()
{
    ShowRemainingTime();
    SetStateIcon("stop");
    SetBackground(GetRestColour());
}

void vltButtonController::ShowLoadedParts(bool shown)
{
    partsShown = shown;
    loopShown = shown && data.loop;
    Arrange(0);
}

void vltButtonController::OnPlayerState(wxCommandEvent& event)
{
    // Only the own player's; a late notification of a player that is gone
    // is compared, never followed.
    if (event.GetEventObject() != player) return;
    const wxString what = event.GetString();
    if (what == "file_load_failed" || what == "file_load_completed") {
        // Whatever sounded before has ended: the player stands at the start
        // of the record's own load, or holds nothing.
        carried.reset();
        SetStateIcon("stop");
    }
    if (what == "file_load_failed") {
        labelColour = wxColour(255, 0, 0);
        if (!data.path.empty())
            loadFailure = _("File") + " '" + data.path + "' " + _("could not be loaded") + "!";
        else
            loadFailure = _("No file loaded") + "!";
        loaded = false;
        ShowLoadedParts(false);
        ShowLabel(LabelText());
        Refresh();
    } else if (what == "file_load_completed") {
        // A load that waited behind the playback starts with the player's
        // defaults: the button's settings go on again. Every load the
        // player makes is the one asked for the record last.
        if (!loaded && !data.path.empty()) {
            loaded = true;
            ShowLoadedParts(true);
        }
        ApplyPlayerSettings();
        ForgetEndAtFileEnd();
        ShowRemainingTime();
        if (loaded && !loadFailure.empty()) {
            loadFailure.clear();
            ShowLabel(LabelText());
            ApplyLayout(false);
        }
    } else if (what == "end") {
        ShowAtRest();
        // The actions run once the player's handler has returned, so a box
        // they open never waits inside the player's timer; the button may
        // be gone by then. They are those of the record the ended playback
        // played by: a record waiting for it takes over before they run.
        const wxString actions = Sounding().actions;
        EndCarriedPlayback();
        wxWeakRef<vltButtonController> alive(this);
        wxTheApp->CallAfter([alive, actions]() {
            if (alive) alive->RunActions(2, actions);
        });
    } else if (what == "stop") {
        ShowAtRest();
        EndCarriedPlayback();
    } else if (what == "pause") {
        EndCarriedPlayback();
        timeStale = true;
        WakePage();
    }
}

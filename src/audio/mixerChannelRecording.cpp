// Recording a channel's leveled stream to a WAV or MP3 file, and the report
// of an encoder failure, which travels from the encoder's thread to the GUI.
#include "audio/mixerChannel.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <cassert>

#include "app/OperatorMessages.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "mixer/audioMixer.h"
#include "vltaudio.h"

namespace {

void TellMixer(mixerChannel* channel, bool on)
{
    if (wxTheApp && wxGetApp().mixer) wxGetApp().mixer->SetRecordState(channel, on);
}

// A report may arrive after its channel was deleted (and another one made at
// the same address): the channel is used only when it is still listed.
bool IsListedChannel(const mixerChannel* channel)
{
    if (!wxTheApp) return false;
    const VeltamoWXApp& app = wxGetApp();
    for (const vltAudioOutput* output : app.outputs)
        if (output == channel) return true;
    for (const vltAudioInput* input : app.inputs)
        if (input == channel) return true;
    for (const outputVirtual* output : app.virtualOutputs)
        if (output == channel) return true;
    return false;
}

} // namespace

bool mixerChannel::StartRecording(const wxString& fileName)
{
    assert(wxThread::IsMain());
    // A second start would leave the first encoder running unseen.
    if (IsRecording()) StopRecording();

    // "Show.WAV" is as much a WAV file as "show.wav".
    const wxString extension = wxFileName(fileName).GetExt().Lower();
    bool result = false;
    if (extension != "wav" && extension != "mp3") {
        // Anything else would record nothing and say nothing; a name with
        // another extension is told which ones it may have.
        const wxString problem =
            extension.empty() ? _("No file extension provided.") + "\n" + _("Please give a full file name with extension!")
                              : wxString::Format(_("The file extension '%s' cannot be recorded."),
                                                 wxFileName(fileName).GetExt());
        vltMessageBox(problem + "\n" + _("Only 'wav' or 'mp3' are supported."), _("Error"), wxOK | wxICON_ERROR);
    } else {
        recordingChosenFile = fileName;
        const EncoderStart start = StartEncoder(fileName);
        result = start == EncoderStart::Started;
        if (start == EncoderStart::NotStarted) {
            ::Log("could not start recording of channel " + name + " to " + fileName + ": " +
                      GetLastAudioErrorText(),
                  1);
        } else if (start == EncoderStart::NoNotification) {
            vltMessageBox(_("Could not establish encoder"), "Message", wxOK | wxCENTRE);
        }
    }
    TellMixer(this, result);
    return result;
}

mixerChannel::EncoderStart mixerChannel::StartEncoder(const wxString& fileName)
{
    recordingReported.store(false);
    recordingReportHead = _("Error recording") + " " + _("channel") + " " + name + ":\n";
    recordingUnknownError = _("Unknown error") + ".";
    // An empty name when the file name has no form in the locale's
    // encoding: the encoder then refuses to start.
    const wxCharBuffer file = fileName.fn_str();
    const char* path = file.data() ? file.data() : "";
    if (wxFileName(fileName).GetExt().Lower() == "wav") {
        encoder = BASS_Encode_Start(leveledStream, path, BASS_ENCODE_PCM, nullptr, nullptr);
    } else {
        const wxString options = "-b " + (wxTheApp ? wxGetApp().recordingBitrate : wxString("192"));
        const wxCharBuffer optionBytes = options.mb_str();
        encoder = BASS_Encode_MP3_StartFile(leveledStream, optionBytes.data() ? optionBytes.data() : "",
                                            BASS_ENCODE_QUEUE | BASS_ENCODE_LIMIT, path);
    }
    if (!encoder) return EncoderStart::NotStarted;
    if (!BASS_Encode_SetNotify(encoder, &mixerChannel::EncoderNotifyProc, this)) {
        // An encoder nobody hears from would fail unseen: it goes.
        BASS_Encode_Stop(encoder);
        encoder = 0;
        return EncoderStart::NoNotification;
    }
    recordingFile = fileName;
    recordingHeld = false;
    return EncoderStart::Started;
}

void mixerChannel::CloseEncoder()
{
    if (!encoder) return;
    // No report for a stop we asked for; Stop returns once the file is
    // complete and the encoder's thread has ended, so no notification can
    // still be reading this channel afterwards.
    BASS_Encode_SetNotify(encoder, nullptr, nullptr);
    BASS_Encode_Stop(encoder);
    encoder = 0;
}

bool mixerChannel::StopRecording()
{
    assert(wxThread::IsMain());
    CloseEncoder();
    recordingHeld = false;
    TellMixer(this, false);
    return true;
}

void mixerChannel::HoldRecording(const wxString& why)
{
    assert(wxThread::IsMain());
    if (!encoder) return;
    CloseEncoder();
    recordingHeld = true;
    // the record toggle stays on: the recording goes on once the channel is open
    OperatorMessages::Report(wxString::Format(_("Recording of channel %s to %s is interrupted: %s."), name, recordingFile, why) +
                  " " + _("It goes on in a new file beside it once the channel is open again."),
              2);
}

void mixerChannel::ResumeRecording()
{
    assert(wxThread::IsMain());
    if (!recordingHeld || encoder) return;
    const wxString next = NextRecordingFile();
    if (StartEncoder(next) == EncoderStart::Started) {
        OperatorMessages::Report(wxString::Format(_("Recording of channel %s goes on in %s."), name, next), 0);
        return;
    }
    ::LogToFileOnly("could not go on recording channel " + name + " in " + next + ": " + GetLastAudioErrorText(), 1);
    EndRecordingUnasked(wxString::Format(_("its next file %s could not be made"), next));
}

wxString mixerChannel::NextRecordingFile() const
{
    const wxFileName chosen(recordingChosenFile);
    wxFileName next(chosen);
    for (int number = 2; number < 10000; ++number) {
        next.SetName(chosen.GetName() + wxString::Format("-%d", number));
        if (!next.Exists(wxFILE_EXISTS_ANY)) return next.GetFullPath();
    }
    // never over a file that is there: no name, and the start fails
    return wxString();
}

wxString mixerChannel::RecordingEndedText(const wxString& why) const
{
    return wxString::Format(_("Recording of channel %s to %s has stopped: %s."), name, recordingFile, why) + "\n" +
           _("The file holds what was recorded until then.");
}

void mixerChannel::EndRecordingUnasked(const wxString& why)
{
    assert(wxThread::IsMain());
    if (!IsRecording()) {
        StopRecording();
        return;
    }
    const wxString text = RecordingEndedText(why);
    StopRecording();
    // The operator did not end it: said, never a box that comes up later.
    OperatorMessages::Report(text, 1);
}

void mixerChannel::EncoderNotifyProc(uint32_t handle, uint32_t status, void* user)
{
    mixerChannel* channel = static_cast<mixerChannel*>(user);
    // a full queue reports again and again; one report per recording
    if (channel->recordingReported.exchange(true)) return;
    wxString detail;
    switch (status) {
    case BASS_ENCODE_NOTIFY_QUEUE_FULL:
        detail = "The queue length has reached its limit (or out of memory) and data has been dropped.";
        break;
    case BASS_ENCODE_NOTIFY_FREE:
        detail = "The encoder has been freed.";
        break;
    case BASS_ENCODE_NOTIFY_ENCODER:
        detail = "The encoder died.";
        break;
    default:
        detail = channel->recordingUnknownError;
        break;
    }
    const wxString text = channel->recordingReportHead + detail;
    ::Log(text, 0);
    if (!wxTheApp) return;
    wxTheApp->CallAfter([channel, handle, status, text]() {
        wxString said = text;
        wxString ended;
        // Still this recording: it ends here, and the operator learns which
        // file holds what was recorded. Otherwise it was ended (and told)
        // already.
        if (IsListedChannel(channel) && channel->encoder == handle) {
            const wxString why = status == BASS_ENCODE_NOTIFY_QUEUE_FULL ? _("data was dropped")
                                 : status == BASS_ENCODE_NOTIFY_ENCODER  ? _("the file could not be written")
                                                                         : _("the encoder failed");
            ended = channel->RecordingEndedText(why);
            channel->StopRecording();
            said += "\n" + ended;
        }
        // the encoder's own report is in the log already
        OperatorMessages::Report(said, 1, ended.empty() ? text : ended);
    });
}

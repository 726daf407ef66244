// Base of every audio channel of the sound path (hardware outputs, virtual
// outputs, inputs): a chain of three mixer streams of the audio library with
// volume, mute and pan. Channels announce themselves to the application with
// the channel events of VeltamoAudio.h, whose object is the channel (an
// identity to compare, never to use unless found in the application's lists).
//
// GUI thread only: the streams are created, linked and freed here; the audio
// library mixes them on its own threads.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class audioPlugin;

class mixerChannel : public wxEvtHandler
{
public:
    // Queues vltEVT_CHANNEL_CREATED to the application object.
    explicit mixerChannel(const wxString& name);
    // Queues vltEVT_CHANNEL_DESTROYED, stops a recording, then frees the
    // streams still held.
    ~mixerChannel() override;

    mixerChannel(const mixerChannel&) = delete;
    mixerChannel& operator=(const mixerChannel&) = delete;

    // Level of one side, 0..100 (1 left, 2 right, others 0).
    virtual int GetLevel(int side) = 0;
    // Stores the percent, applies it unless muted, queues a volume event.
    virtual void SetVolume(int percent) = 0;

    wxString GetName() const { return name; }
    // A new name queues vltEVT_CHANNEL_RENAMED to the application object, so
    // the lists that show channels by name follow it.
    void Rename(const wxString& newName);
    wxString GetDeviceCaption() const { return deviceCaption; }
    // The volume set last, also while muted.
    int GetVolume() const { return volume; }
    bool IsMuted() const { return muted; }
    void SetMute(bool on);
    wxString GetChannelMode() const { return channelMode; }
    // The talkover lowering, 1 while no talkover lowers the channel. The
    // channel plays at volume x (0 when muted) x lowering, whichever of the
    // three changes, so a fader move, a mute or a re-open during talkover
    // keeps the lowering and talkover never un-mutes. The factor is kept
    // within 0..1; fadeMs above 0 slides to the new level.
    void SetTalkoverLowering(float factor, int fadeMs);
    float GetTalkoverLowering() const { return talkoverLowering; }
    void SetPan(float pan);
    float GetPan() const;

    // Recording of the leveled stream to a WAV or MP3 file chosen by the
    // name's extension ("wav", "mp3", lower case). A recording stops before
    // the stream it reads is freed (destructor), or waits for the channel
    // to open again (HoldRecording). GUI thread only.
    bool StartRecording(const wxString& fileName);
    // Always true; removes the notification first, so stopping reports
    // nothing, and waits until the file is complete. Also ends a recording
    // that waits for its channel.
    bool StopRecording();
    // A recording runs, or waits for its channel to open again.
    bool IsRecording() const { return encoder != 0 || recordingHeld; }
    // Ends a recording nobody asked to stop (it cannot go on once its
    // channel is open again): the file is completed as by StopRecording, and
    // the operator is told at once, in the log and the information bar
    // (never a box: nobody at the window asked), naming the channel, the
    // file and why.
    void EndRecordingUnasked(const wxString& why);
    // What the operator is told when a recording ended unasked: channel,
    // file, why, and that the file keeps what was recorded. GUI thread.
    wxString RecordingEndedText(const wxString& why) const;
    // The encoder's notification, on the encoder's thread (user = the
    // channel): logs the first failure of a recording and queues its report
    // to the GUI thread, which stops that recording and shows the text in
    // the information bar. It touches no window and waits for nothing; later
    // notifications of the same recording are dropped. The text adds the
    // ended recording's file.
    static void EncoderNotifyProc(uint32_t handle, uint32_t status, void* user);

    // The effect chain, in order, on the mixer stream; the channel owns the
    // plug-ins. AddPlugin attaches the plug-in (which puts its effect on the
    // channel) and appends it; a plug-in that does not attach is deleted and
    // false returned. RemovePlugin deletes the plug-in at index (its effect
    // leaves the channel); an index past the end changes nothing.
    bool AddPlugin(audioPlugin* plugin);
    void RemovePlugin(unsigned int index);
    const std::vector<std::unique_ptr<audioPlugin>>& GetPlugins() const { return plugins; }
    // Where a plug-in's effect runs on the stream: the chain's order as the
    // audio layer's effect priority (higher first), so an effect set again
    // (bypass, re-open) runs in its place. A plug-in not yet in the chain
    // gets the place behind the last one.
    int EffectPriority(const audioPlugin* plugin) const;
    // The chain in the configuration: the group "plugins" of the channel's
    // group (given without the trailing "/" to load, with it to save), one
    // subgroup per plug-in numbered from 0, parameters as C-locale numbers.
    // Loading appends to the chain and leaves the configuration path in
    // "plugins"; saving replaces the whole group. Both always true.
    bool LoadPlugins(const wxString& groupPath);
    bool SavePlugins(const wxString& groupPrefix);

    uint32_t mixerStream = 0;   // sources; volume, mute, pan act here
    uint32_t leveledStream = 0; // levels and recording
    uint32_t outStream = 0;     // device playback, or source of the split streams

protected:
    // Applies the stored mute, volume, pan and effect chain to a new mixer
    // stream (after every open), so a re-opened channel sounds as it did.
    void ApplyChannelSettings();
    // The streams a recording reads go (the channel closes: a re-open, a
    // lost card): the file written so far is completed and the recording
    // waits for the channel to open again. The operator is told in the log
    // and the information bar, naming channel, file and why.
    void HoldRecording(const wxString& why);
    // The channel is open again: a recording that waits goes on in a new
    // file beside the first one, its name numbered (take.wav, take-2.wav,
    // take-3.wav; a number already taken is skipped, never overwritten),
    // and the operator is told where. A file that cannot be made ends the
    // recording (EndRecordingUnasked).
    void ResumeRecording();
    // The volume attribute the mixer stream plays at: volume x mute x lowering.
    float PlayingLevel() const;
    // BASS_Mixer_ChannelGetLevel of the leveled stream as 0..100 of one side.
    int LeveledStreamLevel(int side) const;
    // Queues vltEVT_CHANNEL_VOLUME with this channel.
    void QueueVolumeEvent();

    uint32_t encoder = 0;
    // The file the running recording writes, and the one the operator chose
    // (its first file; the others are numbered beside it).
    wxString recordingFile;
    wxString recordingChosenFile;
    // The recording waits for the channel to open again (encoder 0).
    bool recordingHeld = false;
    // Set by the first notification of a recording, cleared by StartRecording.
    std::atomic<bool> recordingReported{false};
    // "Error recording channel <name>:" and the translated fallback detail,
    // made on the GUI thread before the notification is installed: the
    // encoder's thread only reads them.
    wxString recordingReportHead;
    wxString recordingUnknownError;
    int volume = 100;
    bool muted = false;
    float pan = 0.0f;
    float talkoverLowering = 1.0f;
    wxString channelMode = "stereo";
    wxString name;
    wxString deviceCaption;

private:
    enum class EncoderStart { Started, NotStarted, NoNotification };
    // Starts the encoder of fileName's format on the leveled stream, with
    // the notification installed; a file that does not start leaves none.
    EncoderStart StartEncoder(const wxString& fileName);
    // Removes the notification and stops the encoder, which completes the file.
    void CloseEncoder();
    // The first free numbered name beside the chosen file.
    wxString NextRecordingFile() const;

    std::vector<std::unique_ptr<audioPlugin>> plugins;
};

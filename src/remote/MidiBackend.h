// The MIDI library seen through a narrow seam: the real one works on the ALSA
// sequencer, and tests put a scripted one in its place where no sequencer runs.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// What every failing call of a back end throws; what() is the library's text.
class MidiBackendError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One input or output object of the library with its virtual port and at
// most one hardware port. GUI thread only, except that an input delivers
// through its callback on a thread of its own.
class MidiEndpoint
{
public:
    using InputCallback = void (*)(const std::vector<unsigned char>& bytes);

    virtual ~MidiEndpoint() = default;
    virtual void OpenVirtualPort(const std::string& name) = 0;
    virtual void OpenPort(unsigned index, const std::string& name) = 0;
    // Returns only once the input thread has stopped delivering.
    virtual void ClosePort() = 0;
    virtual bool IsPortOpen() const = 0;
    virtual unsigned GetPortCount() = 0;
    virtual std::string GetPortName(unsigned index) = 0;
    // Inputs only: the callback runs on the library's input thread.
    virtual void SetCallback(InputCallback callback) = 0;
    virtual void CancelCallback() = 0;
    // Outputs only.
    virtual void SendMessage(const std::vector<unsigned char>& bytes) = 0;
};

class MidiBackend
{
public:
    virtual ~MidiBackend() = default;
    virtual std::unique_ptr<MidiEndpoint> CreateInput(const std::string& clientName,
                                                      unsigned queueLimit) = 0;
    virtual std::unique_ptr<MidiEndpoint> CreateOutput(const std::string& clientName) = 0;

    // RtMidi on the ALSA sequencer.
    static std::unique_ptr<MidiBackend> CreateRtMidi();
};

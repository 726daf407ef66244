// The MIDI back end on RtMidi, with the ALSA sequencer chosen explicitly so a
// build that also has JACK support never picks another API by itself.
#include "remote/MidiBackend.h"

#include <rtmidi/RtMidi.h>

namespace {

// Every library call goes through here, so its error type never leaves.
template <class F> auto Call(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const RtMidiError& error) {
        throw MidiBackendError(error.getMessage());
    }
}

// The library reports some failures through an error callback instead of
// throwing once a callback is set; none is set, so they all throw.
template <class Object> class RtEndpoint : public MidiEndpoint
{
public:
    explicit RtEndpoint(std::unique_ptr<Object> object) : object(std::move(object)) {}

    void OpenVirtualPort(const std::string& name) override
    {
        Call([&] { object->openVirtualPort(name); });
    }
    void OpenPort(unsigned index, const std::string& name) override
    {
        Call([&] { object->openPort(index, name); });
    }
    void ClosePort() override
    {
        Call([&] { object->closePort(); });
    }
    bool IsPortOpen() const override { return object->isPortOpen(); }
    unsigned GetPortCount() override
    {
        return Call([&] { return object->getPortCount(); });
    }
    std::string GetPortName(unsigned index) override
    {
        return Call([&] { return object->getPortName(index); });
    }
    void SetCallback(InputCallback callback) override
    {
        if constexpr (std::is_same_v<Object, RtMidiIn>) {
            Call([&] {
                object->setCallback(&Deliver, reinterpret_cast<void*>(callback));
            });
        }
    }
    void CancelCallback() override
    {
        if constexpr (std::is_same_v<Object, RtMidiIn>) Call([&] { object->cancelCallback(); });
    }
    void SendMessage(const std::vector<unsigned char>& bytes) override
    {
        if constexpr (std::is_same_v<Object, RtMidiOut>) Call([&] { object->sendMessage(&bytes); });
    }

private:
    // Runs on the library's input thread.
    static void Deliver(double, std::vector<unsigned char>* bytes, void* user)
    {
        if (bytes && user) reinterpret_cast<InputCallback>(user)(*bytes);
    }

    std::unique_ptr<Object> object;
};

class RtMidiBackend : public MidiBackend
{
public:
    std::unique_ptr<MidiEndpoint> CreateInput(const std::string& clientName,
                                              unsigned queueLimit) override
    {
        return Call([&] {
            return std::unique_ptr<MidiEndpoint>(new RtEndpoint<RtMidiIn>(
                std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, clientName, queueLimit)));
        });
    }
    std::unique_ptr<MidiEndpoint> CreateOutput(const std::string& clientName) override
    {
        return Call([&] {
            return std::unique_ptr<MidiEndpoint>(new RtEndpoint<RtMidiOut>(
                std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, clientName)));
        });
    }
};

} // namespace

std::unique_ptr<MidiBackend> MidiBackend::CreateRtMidi()
{
    return std::make_unique<RtMidiBackend>();
}

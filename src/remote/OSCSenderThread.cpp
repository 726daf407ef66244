// The application's OSC sender and its target list.
#include "remote/OSCSenderThread.h"

#include <memory>
#include <system_error>

#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "remote/OSCSender.h"

namespace {

std::unique_ptr<OSCSender>& Sender()
{
    static std::unique_ptr<OSCSender> sender;
    return sender;
}

std::vector<OSCSender::Target> AppTargets()
{
    std::vector<OSCSender::Target> targets;
    for (const OscTarget& t : wxGetApp().oscTargets)
        targets.push_back({std::string(t.host.mb_str()), t.port, t.active});
    return targets;
}

} // namespace

void OSCSenderThread::Send(std::vector<OSCMessage> batch)
{
    if (!Sender()) {
        // Without a thread the batch is dropped; the next tick tries again.
        // Said once until a sender starts, not three times a second.
        static bool told = false;
        try {
            Sender() = std::make_unique<OSCSender>();
        } catch (const std::system_error& error) {
            if (!told) Log(wxString("OSC feedback not sent: no thread for the sender: ") + error.what(), 1);
            told = true;
            return;
        }
        told = false;
        Sender()->SetTargets(AppTargets());
    }
    Sender()->Send(std::move(batch));
}

std::vector<OSCMessage> OSCSenderThread::TakeSpent()
{
    return Sender() ? Sender()->TakeSpent() : std::vector<OSCMessage>();
}

void OSCSenderThread::UpdateTargets()
{
    if (Sender()) Sender()->SetTargets(AppTargets());
}

bool OSCSenderThread::WaitForAll(int timeoutMs)
{
    if (!Sender()) return true;
    const bool ended = Sender()->Stop(timeoutMs);
    Sender().reset();
    return ended;
}

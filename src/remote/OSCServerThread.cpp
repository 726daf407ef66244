// Wiring of the OSC receiver into the application: events and log lines.
#include "remote/OSCServerThread.h"

#include <wx/app.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "remote/OSCReceiver.h"
#include "remote/wxOSCThreadEvent.h"

OSCServerThread::OSCServerThread(wxEvtHandler* handler)
{
    const VeltamoWXApp& app = wxGetApp();
    std::vector<OSCReceiver::AllowedSender> allowed;
    for (const OscInputFilter& filter : app.oscInputFilters)
        allowed.push_back({std::string(filter.host.utf8_str()), filter.active});
    receiver = std::make_unique<OSCReceiver>(
        int(app.oscPort), std::move(allowed),
        [handler, backlog = backlog, dropped = dropped](OSCMessage&& message) {
            if (!handler) return;
            if (backlog->messages >= kMostWaiting ||
                backlog->bytes + wxOSCThreadEvent::BytesOf(message) > kMostWaitingBytes) {
                ++*dropped;
                LogRepeatingToFileOnly("app: OSC message dropped: too many received messages wait to be run", 0);
                return;
            }
            auto* event = new wxOSCThreadEvent(vltEVT_OSC_MESSAGE, wxID_ANY);
            event->SetMessage(message);
            event->CountIn(backlog);
            wxQueueEvent(handler, event);
        },
        [](const std::string& text, int type) { Log(wxString::FromUTF8(text.c_str()), type); },
        [] {
            // Ended on its own: the GUI thread joins it and clears the
            // application's pointer, so a later start can make a new one.
            if (wxTheApp) wxTheApp->CallAfter([] { wxGetApp().ReapOSCServer(); });
        });
}

OSCServerThread::~OSCServerThread() = default;

bool OSCServerThread::Start()
{
    return receiver->Start();
}

void OSCServerThread::Stop()
{
    receiver->Stop();
}

bool OSCServerThread::HasEnded() const
{
    return receiver->HasEnded();
}

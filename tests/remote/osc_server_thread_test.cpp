// The application's OSC receiver under a flood from an allowed sender: the
// messages that wait for the GUI thread are bounded, what comes beyond is
// dropped and counted in one log line, and once the waiting ones are
// handled the receiver takes messages again.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/utils.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "LogCapture.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "remote/OSCServerThread.h"
#include "remote/wxOSCThreadEvent.h"

namespace {

// Where the main frame would be: counts what it handles, and shows what
// waits for it.
struct Inbox : wxEvtHandler
{
    Inbox()
    {
        Bind(vltEVT_OSC_MESSAGE, [this](wxOSCThreadEvent&) { ++handled; });
    }
    size_t Waiting()
    {
        wxCriticalSectionLocker lock(m_pendingEventsLock);
        return m_pendingEvents ? m_pendingEvents->GetCount() : 0;
    }
    size_t handled = 0;
};

// One datagram: a bundle of that many messages "/x" without arguments.
std::vector<uint8_t> Bundle(size_t messages)
{
    std::vector<uint8_t> bytes = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (size_t i = 0; i < messages; ++i)
        bytes.insert(bytes.end(), {0, 0, 0, 8, '/', 'x', 0, 0, ',', 0, 0, 0});
    return bytes;
}

// One datagram: one message "/x" with a blob of 60000 bytes.
std::vector<uint8_t> LargeMessage()
{
    std::vector<uint8_t> bytes = {'/', 'x', 0, 0, ',', 'b', 0, 0, 0, 0, 0xEA, 0x60};
    bytes.resize(bytes.size() + 60000, 0x55);
    return bytes;
}

// Waits without running the event loop, so that nothing the receiver
// queued is handled meanwhile; gives up only at a hang.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        wxMilliSleep(5);
    }
    return true;
}

} // namespace

TEST(OscServerThread, AFloodWaitsBoundedAndIsCountedInTheLog)
{
    VeltamoWXApp& app = wxGetApp();
    // A port that was free a moment ago; the sender is this machine, which
    // an empty list of allowed senders admits.
    {
        const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t n = sizeof a;
        getsockname(probe, reinterpret_cast<sockaddr*>(&a), &n);
        app.oscPort = ntohs(a.sin_port);
        close(probe);
    }
    app.oscInputFilters.clear();
    std::chrono::steady_clock::time_point now{};
    SetLogRepeatClock([&] { return now; });
    LogCapture log;
    Inbox inbox;
    OSCServerThread server(&inbox);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitFor([&] {
        FlushThreadLogs();
        return log.Count("OSC Server started on port") > 0;
    }));

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(app.oscPort));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const wxString dropped = "app: OSC message dropped: too many received messages wait to be run";
    struct Row
    {
        const char* what;
        std::vector<uint8_t> datagram;
        size_t datagrams;
        size_t messagesEach;
        size_t bytesEach; // at least, of a message
    };
    const Row rows[] = {
        {"bundles of many small messages", Bundle(5000), 2, 5000, 8},
        {"large messages", LargeMessage(), 150, 1, 60000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.records.clear();
        const size_t droppedBefore = server.Dropped();
        size_t sent = 0;
        // Each datagram read whole before the next is sent: the socket's
        // buffer holds only so much.
        for (size_t i = 0; i < row.datagrams; ++i) {
            ASSERT_EQ(sendto(fd, row.datagram.data(), row.datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to),
                      ssize_t(row.datagram.size()));
            sent += row.messagesEach;
            ASSERT_TRUE(WaitFor([&] { return inbox.Waiting() + server.Dropped() - droppedBefore == sent; }))
                << inbox.Waiting() << " waiting, " << server.Dropped() - droppedBefore << " dropped";
        }
        const size_t waiting = inbox.Waiting();
        EXPECT_LE(waiting, size_t(OSCServerThread::kMostWaiting));
        EXPECT_LE(waiting * row.bytesEach, OSCServerThread::kMostWaitingBytes);
        EXPECT_LT(waiting, sent);

        FlushThreadLogs();
        EXPECT_EQ(log.Count(dropped), 1u) << "one line, the rest counted";
        now += std::chrono::minutes(2);
        FlushLogRepeats();
        FlushThreadLogs();
        EXPECT_EQ(log.Count(dropped + wxString::Format(" (repeated %zu times)", sent - waiting - 1)), 1u);

        // Handled, the waiting ones make room again.
        const size_t handledBefore = inbox.handled;
        ProcessEvents();
        EXPECT_EQ(inbox.handled - handledBefore, waiting);
        const std::vector<uint8_t> three = Bundle(3);
        ASSERT_EQ(sendto(fd, three.data(), three.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  ssize_t(three.size()));
        ASSERT_TRUE(WaitFor([&] { return inbox.Waiting() == 3; }));
        ProcessEvents();
        EXPECT_EQ(inbox.handled - handledBefore, waiting + 3);
        EXPECT_EQ(server.Dropped() - droppedBefore, sent - waiting);
    }

    close(fd);
    server.Stop();
    SetLogRepeatClock(std::chrono::steady_clock::now);
}

// A real icecast2 for cast tests: started unprivileged (it refuses root) on
// 127.0.0.1 and a free port with a private configuration, with a
// Shoutcast-compatible mount "/sc" whose source port is the next one. It is
// taken as up only when the server it started answers with the location of
// its own configuration, never another fixture's server on the same port.
#pragma once

#include <string>

namespace icecast {

class Server {
public:
    static constexpr const char *kSourcePass = "src&pw";
    static constexpr const char *kAdminPass = "adm1n";
    Server();
    // Tests of the fixture itself: the free ports are looked for from
    // firstPort on, so that two fixtures can be made to settle on one.
    explicit Server(int firstPort);
    ~Server();
    // false when icecast2 did not come up (how its child ended and its error
    // log on stderr)
    bool start();
    void stop();   // SIGKILL: the server goes away as a crashed one would
    int port() const { return port_; }
    // the folder of its configuration and its logs (error.log, access.log)
    const std::string &dir() const { return dir_; }
    // one HTTP GET as the admin; the body, empty on failure
    std::string adminGet(const std::string &path) const;

private:
    // The first free pair of ports from `from` on, and the configuration
    // that listens there.
    void choosePort(int from);
    bool answersAsOwn() const;
    bool childEnded(bool wait);
    void tell() const;
    std::string dir_;
    std::string mark_;
    std::string fate_ = "never started";
    int port_ = 0;
    int pid_ = -1;
    // Once it has served, clients know its port: a start again keeps it.
    bool served_ = false;
};

// Opens a listener on the server's mount and reads about bytes of it.
std::string listen(int port, const std::string &mount, size_t bytes, int timeoutMs);

}  // namespace icecast

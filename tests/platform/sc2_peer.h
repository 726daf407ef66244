// A stand-in for a Shoutcast 2 server, written from our description of the
// protocol independently of the client: it checks the framing and the order
// of the handshake, decrypts the credentials, collects audio, metadata
// documents and pictures, and answers the statistics page.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sc2peer {

struct Config {
    std::string key = "examplekey";
    int sid = 1;
    std::string uid = "dj", password = "secret123";
    long minBps = 32000, maxBps = 320000;
    bool busy = false;          // the stream already has a source
    size_t payloadLimit = 16377;
    int listeners = 7;
    int receiveBuffer = 0;      // the sessions' socket receive buffer; 0: the system's
    // How it answers the handshake: as a server does, not at all, or with
    // nothing but messages of other types, one every few milliseconds,
    // until the source goes away.
    enum class Answers { Right, Nothing, OtherTypes };
    Answers answers = Answers::Right;
};

struct Report {
    std::vector<unsigned> transcript;  // message types of the handshake, in order
    std::string mime, name, genre, url, isPublic, uid, password;
    size_t grantedPayload = 0;
    bool streaming = false, terminated = false, closed = false;
    long audioBytes = 0;
    std::string firstAudio;            // the first bytes of MP3
    std::vector<std::string> docs;     // XML documents, rebuilt from their pieces
    std::string playingArt, streamArt;
    std::vector<std::string> errors;   // framing and order faults
};

// decrypts lowercase or uppercase hex of XTEA blocks, trailing zero bytes removed
std::string xteaDecryptHex(const std::string &key, const std::string &hex);

class Peer {
public:
    explicit Peer(Config c);
    ~Peer();
    int port() const { return port_; }
    Report report();
    void dropSession();  // closes the source connection as a crashing server would
    // While held, the session reads nothing, as a stalled server: the
    // source's sends fill the connection and then wait.
    void holdReading(bool hold) { hold_ = hold; }

private:
    void acceptLoop();
    void serve(int fd);
    void session(int fd);
    void http(int fd);
    Config cfg_;
    int listen_ = -1, port_ = 0;
    std::atomic<bool> stop_{false}, hold_{false};
    std::atomic<int> sessionFd_{-1};
    std::mutex m_;
    Report rep_;
    std::thread acceptor_;
    std::vector<std::thread> conns_;
};

}  // namespace sc2peer

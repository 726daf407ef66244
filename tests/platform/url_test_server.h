// A small loopback HTTP/ICY server for the URL stream tests, plain or TLS
// (OpenSSL, with a certificate the test makes). Each request is answered by
// the handler of its path on a thread of its own; the server stops and joins
// them when it goes away, and stalling handlers end on that.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

class Conn {
public:
    virtual ~Conn() = default;
    virtual bool send(const void *data, size_t n) = 0;
    bool send(const std::string &s) { return send(s.data(), s.size()); }
    // Waits up to ms, or less when the server stops; false when it stops.
    bool pause(int ms);
    std::atomic<bool> *stopping = nullptr;
};

using Handler = std::function<void(Conn &, const std::string &request)>;

class Server {
public:
    // certFile and keyFile: PEM files for TLS; empty for plain HTTP.
    explicit Server(const std::string &certFile = "", const std::string &keyFile = "");
    ~Server();
    // An exact path, or a prefix followed by "*".
    void route(const std::string &path, Handler h);
    std::string url(const std::string &path) const;
    int port() const { return port_; }

private:
    void acceptLoop();
    void serve(int fd);
    int listenFd_ = -1;
    int port_ = 0;
    void *ssl_ = nullptr;  // SSL_CTX
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::map<std::string, Handler> routes_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A self-signed certificate for 127.0.0.1 (its own CA); returns false when
// openssl fails.
bool makeCertificate(const std::string &certFile, const std::string &keyFile);

// The audio with an ICY metadata block after every metaint bytes; meta(i)
// gives the text of the i-th block ("" for an empty block). Stops early when
// the connection or the server goes away.
void sendIcy(Conn &c, const std::string &audio, long metaint, const std::function<std::string(int)> &meta);

std::string readFile(const std::string &path);

}  // namespace testnet

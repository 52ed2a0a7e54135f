#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace tesra::test {

// A real proxy from the system's packages, run as a child process on a
// loopback port of its own: tinyproxy for HTTP CONNECT, microsocks for
// SOCKS5, each with a user and password when given. Stopped when it goes.
class RealProxy {
public:
    enum class Kind { HttpConnect, Socks5 };

    RealProxy(Kind kind, std::string folder, std::string user = "", std::string password = "");
    ~RealProxy();
    RealProxy(const RealProxy&) = delete;
    RealProxy& operator=(const RealProxy&) = delete;

    // Whether the program is installed and listens.
    bool IsReady() const { return ready_; }
    static bool IsInstalled(Kind kind);
    uint16_t Port() const { return port_; }
    // The proxy's URL with the given credentials (none when empty).
    std::string Url(const std::string& user = "", const std::string& password = "") const;
    // Tunnels the proxy has opened to its targets, from its own log.
    size_t TunnelsOpened() const;
    std::string Log() const;

private:
    bool StartTinyproxy(const std::string& user, const std::string& password);
    bool StartMicrosocks(const std::string& user, const std::string& password);
    bool Spawn(const std::vector<std::string>& arguments);

    Kind kind_;
    std::string folder_;
    uint16_t port_ = 0;
    int pid_ = -1;
    bool ready_ = false;
};

// A proxy of the test's own on a loopback port: each connection it takes
// is handed, as a blocking socket, to `session`; it counts connections.
class ScriptedProxy {
public:
    using Session = std::function<void(int socket)>;

    explicit ScriptedProxy(Session session);
    ~ScriptedProxy();
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    uint16_t Port() const { return port_; }
    size_t Connections() const { return connections_; }

    // Reads a request head up to its empty line; false when the peer
    // closed first.
    static bool ReadHead(int socket, std::string& head);
    static bool SendText(int socket, const std::string& text);

private:
    void Serve(const Session& session);

    int listening_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> connections_{0};
    std::thread thread_;
};

// A free loopback port the system picked a moment ago.
uint16_t FreeLoopbackPort();

} // namespace tesra::test

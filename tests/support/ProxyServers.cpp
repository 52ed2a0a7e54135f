/*
 * Provides proxies for tests in two ways: an installed program run as a child process, or a
 * listener inside the test that hands each connection to a callback on a thread of its own. The
 * child gets a free port, its settings by file or arguments, and counts as ready only once a probe
 * connects; its tunnels are then counted from the log text it leaves in the folder. The listener's
 * accept loop polls, so that its destructor can stop it, and joins the session threads before it
 * ends.
 */
#include "tests/support/ProxyServers.h"

#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace tesra::test {

namespace {

const char* const kTinyproxy = "/usr/bin/tinyproxy";
const char* const kMicrosocks = "/usr/bin/microsocks";
// Bounds how long one poll in Serve can delay its next look at stopping_.
constexpr int kPollMs = 100;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool Listens(uint16_t port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    const bool connected =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Count(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace

// Binding to port 0 makes the system choose, and getsockname tells which port it chose. The socket
// is closed before returning, so nothing reserves the port for the caller.
uint16_t FreeLoopbackPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

RealProxy::RealProxy(Kind kind, std::string folder, std::string user, std::string password)
    : kind_(kind), folder_(std::move(folder)) {
    // Without the program, ready_ stays false and pid_ stays -1, so the destructor has nothing to
    // stop.
    if (!IsInstalled(kind)) return;
    port_ = FreeLoopbackPort();
    const bool started = kind == Kind::HttpConnect ? StartTinyproxy(user, password)
                                                   : StartMicrosocks(user, password);
    // A successful spawn says only that the child exists; it may not have bound its port yet,
    // hence the probing.
    ready_ = started && Eventually([&] { return Listens(port_); }, std::chrono::seconds(10));
}

RealProxy::~RealProxy() {
    // This guard matters: kill with -1 would signal every process the user may signal, and with 0
    // the test's own process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child, which would otherwise remain a zombie while the test process runs.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

bool RealProxy::IsInstalled(Kind kind) {
    return ::access(kind == Kind::HttpConnect ? kTinyproxy : kMicrosocks, X_OK) == 0;
}

bool RealProxy::StartTinyproxy(const std::string& user, const std::string& password) {
    const std::string config = folder_ + "/tinyproxy.conf";
    std::ofstream out(config);
    out << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 600\nLogFile \"" << folder_
        << "/proxy.log\"\nLogLevel Info\nMaxClients 100\nAllow 127.0.0.1\n";
    if (!user.empty()) out << "BasicAuth " << user << " " << password << "\n";
    // Closing flushes the settings to disk before the child reads them.
    out.close();
    // The -d option keeps tinyproxy in the foreground, so pid_ remains the process that serves and
    // can be stopped.
    return Spawn({kTinyproxy, "-d", "-c", config});
}

bool RealProxy::StartMicrosocks(const std::string& user, const std::string& password) {
    std::vector<std::string> arguments = {kMicrosocks, "-i", "127.0.0.1", "-p",
                                          std::to_string(port_)};
    if (!user.empty()) arguments.insert(arguments.end(), {"-u", user, "-P", password});
    return Spawn(arguments);
}

bool RealProxy::Spawn(const std::vector<std::string>& arguments) {
    // posix_spawn takes mutable char pointers, so argv points into these copies, which must stay
    // unchanged until the call returns.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string output = folder_ + "/proxy.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added: stdout is opened on the file first, then stderr is made
    // to share it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int result = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) pid_ = -1;
    return result == 0;
}

std::string RealProxy::Url(const std::string& user, const std::string& password) const {
    // The socks5h scheme leaves resolving host names to the proxy. Credentials go in unescaped, so
    // they must be free of characters with a meaning in URLs, such as @ or a slash.
    std::string url = kind_ == Kind::HttpConnect ? "http://" : "socks5h://";
    if (!user.empty()) url += user + ":" + password + "@";
    return url + "127.0.0.1:" + std::to_string(port_);
}

std::string RealProxy::Log() const {
    // The file settings name proxy.log, while proxy.out holds what the child printed. A file that
    // does not exist adds no text.
    return ReadFile(folder_ + "/proxy.log") + ReadFile(folder_ + "/proxy.out");
}

size_t RealProxy::TunnelsOpened() const {
    // Each program's own line for a tunnel made to its target.
    return kind_ == Kind::HttpConnect ? Count(Log(), "Established connection to host")
                                      : Count(Log(), ": connected to ");
}

ScriptedProxy::ScriptedProxy(Session session) {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listening_, 16);
    ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts last, when the socket already listens and port_ is set, so a client can
    // connect as soon as the constructor returns.
    thread_ = std::thread([this, session = std::move(session)] { Serve(session); });
}

ScriptedProxy::~ScriptedProxy() {
    stopping_ = true;
    // The join also waits for every running session, so a session must end by itself or when its
    // peer closes. The listening socket is closed only after the loop has stopped using it.
    thread_.join();
    ::close(listening_);
}

void ScriptedProxy::Serve(const Session& session) {
    std::vector<std::thread> sessions;
    while (!stopping_) {
        pollfd ready{listening_, POLLIN, 0};
        if (::poll(&ready, 1, kPollMs) <= 0) continue;
        const int socket = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        ++connections_;
        sessions.emplace_back([socket, &session] {
            session(socket);
            ::close(socket);
        });
    }
    // The session threads refer to `session`, which must outlive them.
    for (std::thread& running : sessions)
        running.join();
}

// Reads byte by byte so that whatever follows the empty line stays in the socket for the session
// to read. A head that reaches 64 KiB without an empty line also gives false.
bool ScriptedProxy::ReadHead(int socket, std::string& head) {
    head.clear();
    char byte = 0;
    while (head.size() < 64 * 1024 && ::recv(socket, &byte, 1, 0) == 1) {
        head += byte;
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return true;
    }
    return false;
}

bool ScriptedProxy::SendText(int socket, const std::string& text) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would by default
    // end the whole test process.
    return ::send(socket, text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
}

} // namespace tesra::test

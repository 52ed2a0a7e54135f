/*
 * Runs the service script as a python3 child and reads its standard output through a pipe until it
 * says "ready". The ports found in that output go into a record shared by the whole process and
 * into the program's service endpoints, so later calls and links go to the child. From then on the
 * two sides meet in the state folder: tests replace the fault scripts there and read back the logs
 * of requests and relay events, parsed afresh on each call.
 */
#include "tests/support/LocalService.h"

#include "app/ServiceEndpoints.h"
#include "link/JsonDocument.h"
#include "platform/FileDescriptor.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tesra::test {

namespace {

constexpr auto kStartDeadline = std::chrono::seconds(60);

std::string CertFolder() { return BRUMET_TEST_CERT_DIR; }

// The ports of this process's service: 0 until one has run, then the same
// for every later start, so that links made before a restart find it.
struct Ports {
    uint16_t api = 0;
    uint16_t relay = 0;
};
Ports& ServicePorts() {
    static Ports ports;
    return ports;
}

// The number after `face` in the service's ready line; 0 when absent.
uint16_t PortAfter(const std::string& output, const std::string& face) {
    // The last occurrence wins, and strtoul stops at the first character that is no digit: "relay
    // localhost:40123 " gives 40123.
    const size_t at = output.rfind(face);
    if (at == std::string::npos) return 0;
    return static_cast<uint16_t>(std::strtoul(output.c_str() + at + face.size(), nullptr, 10));
}

// A loopback port bound and never listened on: a connection to it is
// refused at once, and no other process can take it while it is held.
uint16_t HoldClosedPort() {
    // Static, so the sockets outlive the call and keep their ports taken until the process ends;
    // each successful call adds one more.
    static std::vector<FileDescriptor> held;
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // sin_port is still 0 here, so bind picks a free port and getsockname writes that port back
    // into `address`.
    if (!socket.IsValid() ||
        ::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    held.push_back(std::move(socket));
    return ntohs(address.sin_port);
}

} // namespace

LocalService::LocalService(std::string stateFolder, Options options)
    : stateFolder_(std::move(stateFolder)), options_(std::move(options)) {
    // The folder and the accounts file must be in place before Start, which hands both paths to
    // the child.
    std::filesystem::create_directories(stateFolder_);
    WriteWholeFile(stateFolder_ + "/accounts.json", std::string("{\"accounts\": [{\"email\": \"") +
                                                        Email() + "\", \"password\": \"" +
                                                        Password() + "\"}]}");
    Start();
}

LocalService::~LocalService() {
    // pid_ stays -1 when nothing was spawned, and kill with -1 would signal every process this one
    // is allowed to signal. Waiting after the signal reaps the child and lets it give up its ports
    // before a next start asks for the same ones.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void LocalService::Start() {
    int pipeFds[2];
    // Close-on-exec keeps the raw pipe ends out of the child; the copy that adddup2 puts on its
    // standard output does not carry the flag. If this fails, ready_ stays false and there is no
    // child to stop.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    // Both ports are 0 on the first start, which leaves the choice to the system; later starts
    // pass the recorded numbers.
    std::vector<std::string> arguments = {
        "python3",           std::string(BRUMET_SOURCE_DIR) + "/tools/local-service",
        "--state-dir",       stateFolder_,
        "--cert-dir",        CertFolder(),
        "--accounts",        stateFolder_ + "/accounts.json",
        "--cert-profile",    options_.certProfile,
        "--api-port",        std::to_string(ServicePorts().api),
        "--relay-port",      std::to_string(ServicePorts().relay),
        "--stop-with-parent"};
    arguments.insert(arguments.end(), options_.extraArguments.begin(),
                     options_.extraArguments.end());
    // argv points into the strings of `arguments`, so that vector must not change from here until
    // the spawn is done.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int result =
        ::posix_spawn(&pid, "/usr/bin/python3", &actions, nullptr, argv.data(), environ);
    // The parent has to drop its own write end too: while it stayed open, a child that died early
    // would never show as end of file in WaitForReady.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (result == 0) {
        pid_ = pid;
        ready_ = WaitForReady(pipeFds[0]);
        if (ready_) UseItsPorts();
    }
    ::close(pipeFds[0]);
}

// Gathers everything in output_, so a "ready" split over two reads ("rea", then "dy") is still
// found, and a failed start leaves its printed text for the test's message. The 200 ms poll lets
// the loop look at the deadline even when the child stays silent.
bool LocalService::WaitForReady(int outputFd) {
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{outputFd, POLLIN, 0};
        if (::poll(&entry, 1, 200) <= 0) continue;
        const ssize_t count = ::read(outputFd, buffer, sizeof(buffer));
        // Zero means the output was closed, typically because the child has exited, so waiting
        // longer is pointless.
        if (count <= 0) return false;
        output_.append(buffer, static_cast<size_t>(count));
        if (output_.find("ready") != std::string::npos) return true;
    }
    return false;
}

void LocalService::UseItsPorts() {
    // Only the text before the first "ready" is searched for ports.
    const std::string line = output_.substr(0, output_.find("ready"));
    Ports& ports = ServicePorts();
    // A face missing from the text parses as 0 and leaves the port recorded earlier untouched.
    if (const uint16_t api = PortAfter(line, "API https://localhost:")) ports.api = api;
    if (const uint16_t relay = PortAfter(line, "relay localhost:")) ports.relay = relay;
    // Starts from the current endpoints so that just the two ports change.
    ServiceEndpoints endpoints = CurrentServiceEndpoints();
    if (ports.api != 0) endpoints.apiPort = ports.api;
    if (ports.relay != 0) endpoints.relayPort = ports.relay;
    UseServiceEndpoints(endpoints);
}

void LocalService::PointAtNoService() {
    ServiceEndpoints endpoints = CurrentServiceEndpoints();
    endpoints.apiPort = HoldClosedPort();
    endpoints.relayPort = HoldClosedPort();
    UseServiceEndpoints(endpoints);
}

// The service reads its scripts while it runs: replace them in one step.
void LocalService::ReplaceStateFile(const std::string& name, const std::string& content) const {
    // The temporary file sits beside its target so that the rename stays within one filesystem,
    // where it is atomic: a reader gets the old script or the new one, not half of one.
    const std::string temporary = stateFolder_ + "/" + name + ".new";
    WriteWholeFile(temporary, content);
    std::filesystem::rename(temporary, stateFolder_ + "/" + name);
}

void LocalService::SetFaults(const std::string& json) const {
    ReplaceStateFile("faults.json", json);
}

void LocalService::SetRelayFaults(const std::string& json) const {
    ReplaceStateFile("relay-faults.json", json);
}

// Resets the API's script alone; relay-faults.json stays as it is.
void LocalService::ClearFaults() const { SetFaults("{\"rules\": []}"); }

// Without a log file yet, the stream yields no lines and the list is empty. A line that does not
// parse, such as one still being written, is skipped and can turn up in a later call.
std::vector<RecordedRequest> LocalService::Requests() const {
    std::vector<RecordedRequest> requests;
    std::ifstream in(stateFolder_ + "/api-requests.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        JsonDocument document;
        if (!document.Parse(line)) continue;
        RecordedRequest request;
        request.method = document.GetString("method");
        request.route = document.GetString("route");
        // Copied by length, so zero bytes inside the body survive; a body that is absent or not a
        // string stays empty.
        const JsonValue* body = document.FindMember("body");
        if (body != nullptr && body->IsString()) {
            request.body.assign(body->GetString(), body->GetStringLength());
        }
        request.status = static_cast<int>(document.GetUint("status"));
        requests.push_back(request);
    }
    return requests;
}

std::vector<RecordedRequest> LocalService::Requests(const std::string& route) const {
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest& request : Requests()) {
        if (request.route == route) matching.push_back(request);
    }
    return matching;
}

std::vector<RelayEvent> LocalService::RelayEvents() const {
    std::vector<RelayEvent> events;
    std::ifstream in(stateFolder_ + "/relay-events.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        JsonDocument document;
        if (!document.Parse(line)) continue;
        RelayEvent event;
        event.event = document.GetString("event");
        const JsonValue* text = document.FindMember("text");
        if (text != nullptr && text->IsString()) {
            event.text.assign(text->GetString(), text->GetStringLength());
        }
        event.storageId = document.GetString("storageId");
        events.push_back(event);
    }
    return events;
}

// Counts from the start of the log, so a test that waits for further events must allow for those
// already there. LinkFixture compares with >=, as more than one may arrive between two polls.
size_t LocalService::CountRelayEvents(const std::string& event) const {
    size_t count = 0;
    for (const RelayEvent& each : RelayEvents()) {
        if (each.event == event) ++count;
    }
    return count;
}

// Both strings are pasted unescaped into accounts.json, so neither may hold a quote or a
// backslash.
const char* LocalService::Email() { return "ada@example.com"; }
const char* LocalService::Password() { return "correct horse battery"; }

std::string LocalService::AuthorityFile() { return CertFolder() + "/ca.pem"; }

// OpenSSL looks at this variable when a context loads its default trust paths, so the call must
// come before that. The final 1 replaces a value already set.
void LocalService::TrustLocalAuthority() { ::setenv("SSL_CERT_FILE", AuthorityFile().c_str(), 1); }

} // namespace tesra::test

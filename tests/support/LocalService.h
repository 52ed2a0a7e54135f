#pragma once

#include <string>
#include <vector>

namespace tesra::test {

// One request the local service's API received.
struct RecordedRequest {
    std::string method;
    std::string route;
    std::string body;
    int status = 0; // 0 when the connection was dropped
};

// One event of the relay (a link connecting, authenticating, closing...).
struct RelayEvent {
    std::string event;
    std::string text; // the raw authentication message of an "auth" event
    std::string storageId;
};

// The local service (tools/) run as a child process on loopback ports the
// system picks, with its state in a folder of its own. Once it is ready,
// the program's API calls and links reach it; a service started again in
// the same process takes the same ports. Stopped when it goes.
class LocalService {
public:
    struct Options {
        std::string certProfile = "good";
        std::vector<std::string> extraArguments;
    };

    LocalService(std::string stateFolder, Options options);
    explicit LocalService(std::string stateFolder)
        : LocalService(std::move(stateFolder), Options()) {}
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Whether it printed its ready line in time.
    bool IsReady() const { return ready_; }
    const std::string& Output() const { return output_; }

    // Replaces the scripted faults (a JSON object with "rules").
    void SetFaults(const std::string& json) const;
    void ClearFaults() const;
    // Replaces the relay's fault script (a JSON object with "rules").
    void SetRelayFaults(const std::string& json) const;
    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> Requests(const std::string& route) const;
    std::vector<RelayEvent> RelayEvents() const;
    size_t CountRelayEvents(const std::string& event) const;

    // The account every test signs in with.
    static const char* Email();
    static const char* Password();
    // The certificate authority clients trust (through SSL_CERT_FILE).
    static std::string AuthorityFile();
    // Points OpenSSL's default trust at the local authority.
    static void TrustLocalAuthority();
    // Until a service starts, the program's API calls and links reach
    // ports that this process holds and where nothing listens (never a
    // service another test started).
    static void PointAtNoService();

private:
    void Start();
    bool WaitForReady(int outputFd);
    void UseItsPorts();
    void ReplaceStateFile(const std::string& name, const std::string& content) const;

    std::string stateFolder_;
    Options options_;
    int pid_ = -1;
    bool ready_ = false;
    std::string output_;
};

} // namespace tesra::test

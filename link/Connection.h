#pragma once

#include "link/FeedbackManager.h"
#include "link/FrameChannel.h"
#include "link/IHandler.h"
#include "link/JsonDocument.h"
#include "link/LinkSettings.h"
#include "link/RequestProgress.h"
#include "link/StatusCode.h"
#include "net/Dialer.h"
#include "net/TlsTransport.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace tesra {

// One link to the relay: dials the relay host (straight or through the
// program's proxy, trying its addresses with fast fallback), performs a TLS
// 1.2 handshake checking the relay's certificate and name, authenticates,
// then reads and serves one request at a time until it is stopped. Any
// failure, 40 seconds without a request, and a request during which
// nothing moves for 40 seconds or less than 16 KiB in 60 seconds (either
// way on the link, or by the handler's own work), restart it 5 seconds
// later. All socket
// work and every timer run on the link's own I/O thread, so the link is
// only ever released there or by the thread that stops it.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    struct Timings {
        unsigned watchdogMs = 40000;
        unsigned reconnectMs = 5000;
        // A request moving fewer bytes than this in the window ends.
        unsigned rateWindowMs = 60000;
        unsigned minimumBytes = 16 * 1024;
    };

    explicit Connection(LinkSettings settings);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void SetFeedbackManager(std::shared_ptr<FeedbackManager> feedback);
    // Starts the I/O thread and the first connection. Once per link.
    void Start();
    // Ends the link for good and waits for its I/O thread. Never from the
    // link's own thread.
    void Stop();

    // The request being served through one of these shares, if there is
    // one, ends at once (its share was revoked): the link restarts.
    void EndRequestsThrough(std::set<std::string> shareIds);

    // Test seam: shorter watchdog (both kinds) and reconnection delay, taken
    // up by each link at its next arming. The program never calls it.
    static void SetTimingsForTesting(const Timings& timings);

private:
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    // Lifecycle (Connection.cpp).
    void SetupSslContext();
    void Connect();
    // The way to the relay, from the program's proxy choice; false (logged
    // and noted) when there is none to take.
    bool ChooseRoute(ProxyRoute& route, uint16_t& port);
    void HandleDial(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);
    void HandleHandshake(const boost::system::error_code& error);
    void Authenticate();
    void HandleAuthenticate(const boost::system::error_code& error);
    void ReadRequestSize();
    void HandleReadRequestSize(const boost::system::error_code& error);
    void HandleReadRequest(const boost::system::error_code& error);
    void WriteResponseMessage(const std::string& text);
    void HandleWriteResponseMessage(const boost::system::error_code& error);
    void Restart();
    void HandleRestart(const boost::system::error_code& error);
    void HandleShutdown(const boost::system::error_code& error);
    void BeginStop();
    void CloseStream();
    void RunIoThread();
    // Runs completion steps until none is left or the context stops. An
    // exception out of one ends that request, not the program: a running
    // link restarts, and the steps go on.
    void RunSteps();
    // Between requests the watchdog waits for the next one; while serving,
    // for any byte to move. Each arming has its own token: an expiry that
    // was already under way when the watchdog was re-armed or stopped does
    // nothing.
    enum class Watch { NextRequest, Progress };
    void ArmWatchdog(Watch watch);
    void StopWatchdog();
    void WaitForWatchdog(unsigned long token);
    void OnWatchdog(unsigned long token);
    void CancelTimers();
    // True when a completion step must not go on: the link is stopping, or
    // the operation failed (logged under the step's own name; the link
    // restarts).
    bool StepEnds(const boost::system::error_code& error, const char* scope, int line,
                  ServiceTrouble trouble = ServiceTrouble::Unreachable);
    // Runs `step` on the I/O thread if the link still exists then.
    void Post(void (Connection::*step)());
    // What the link tells its activity record: up once authenticated, down
    // when it restarts or stops, and its failures.
    void MarkUp();
    void MarkDown();
    void NoteFailure(const std::string& text, ServiceTrouble trouble = ServiceTrouble::Other);

    // Requests (ConnectionRequests.cpp).
    // Serves one request; an exception from it is caught here, logged and
    // answered as a failure, and the link goes on.
    void ProcessRequest(const std::string& text);
    void DispatchRequest(const std::string& text);
    void AnswerFailure(const char* what);
    // Each step below is false when the request was refused (and answered).
    // The request's document, the share it comes through and its type.
    bool ReadEnvelope(const std::string& text, JsonDocument& document,
                      std::optional<std::string>& shareId, std::string& requestType);
    bool ParseRequest(const std::string& text, JsonDocument& document);
    // Whether the request is served, and to this sender (the table of
    // the catalogue); `scope` is where it acts.
    bool AdmitRequest(const std::string& requestType, const JsonDocument& document,
                      const std::optional<std::string>& shareId, RequestScope& scope);
    // The request's hold on this link; a visitor's that would take the last
    // free link is answered TooManyRequests instead (false).
    bool TakeSeat(bool visitor);
    // The current request has ended (or the link goes): its seat is free,
    // and its journal entry ends, "OK" when `normally` and nothing else was
    // told (the link's own requests).
    void EndRequest(bool normally = false);
    // The request's entry in the activity journal, from its envelope.
    void BeginJournalEntry(const std::string& requestType, const JsonDocument& document,
                           const std::optional<std::string>& shareId);
    // The version step: a request announcing another release starts the
    // self-update. False when the request was answered instead of served.
    bool HandleDifferentVersions(const JsonDocument& document);
    // The request types this link serves.
    const RequestCatalogue& Catalogue() const;
    // Where a request acts: the storage folder, or the shared object for
    // one made through a share.
    RequestScope ScopeOf(const std::optional<std::string>& shareId) const;
    void ServeLinkRequest(const std::string& requestType, const JsonDocument& document);
    void HandleVisualOperation(const JsonDocument& document);
    void StartHandler(const std::string& requestType, std::shared_ptr<JsonDocument> document,
                      RequestScope scope, bool throughAShare);
    void WriteStatus(StatusCode code);
    void WriteStatusMessage(StatusCode code, const std::string& description);

    static Timings CurrentTimings();
    static unsigned WatchdogMs();

    const LinkSettings settings_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stopped_{false};
    boost::asio::io_context io_;
    std::optional<WorkGuard> work_;
    std::shared_ptr<Dialer> dialer_;
    boost::asio::ssl::context ssl_;
    TlsTransportPtr stream_;
    // What the handlers of the current stream read and write through.
    FrameChannelPtr channel_;
    unsigned long generation_ = 0;
    boost::asio::steady_timer shutdownDeadline_;
    std::thread thread_;
    std::mutex threadLock_;
    std::condition_variable threadEnded_;
    bool running_ = false;
    std::shared_ptr<FeedbackManager> feedback_;
    std::array<unsigned char, 8> incomingLength_{};
    std::string incomingBody_;
    std::string outgoing_;
    boost::asio::steady_timer watchdog_;
    unsigned long watchdogToken_ = 0;
    Watch watch_ = Watch::NextRequest;
    RequestProgress progress_;
    boost::asio::steady_timer reconnectDelay_;
    // The handler serving the current request, while there is one.
    std::weak_ptr<IHandler> handler_;
    // The current request's hold on this link, counted among the busy ones.
    LinkOccupancy::Seat seat_;
    // Authenticated and counted as up in the activity record.
    bool up_ = false;
    // The current request's journal entry and the share it came through.
    std::shared_ptr<JournalEntry> entry_;
    std::string requestShareId_;
};

} // namespace tesra

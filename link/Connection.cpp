/*
 * Runs a link to a relay on a thread of its own. Each asynchronous step starts the next when it
 * completes: dial, TLS handshake, sign-in, then a loop that reads a frame's length and body, has
 * the request processed and writes the reply. A failed step leads to Restart, which closes the
 * stream and connects anew after a delay. stopping_ says that the current stream is being closed,
 * stopped_ that the link is to end for good. The steps run on the thread that runs io_ and use the
 * link's members without a lock, so other threads must post their work to it.
 */
#include "link/Connection.h"

#include "link/Frame.h"
#include "link/TlsChannel.h"
#include "net/ProxyChoice.h"
#include "platform/Logging.h"
#include "platform/SocketProgress.h"
#include "platform/TlsFloor.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <openssl/ssl.h>

namespace asio = boost::asio;
using boost::system::error_code;

namespace tesra {

namespace {

// How long a TLS close may wait for the relay's answer before the socket is
// simply closed: a silent relay must not hold up the reconnection.
constexpr auto kShutdownDeadline = std::chrono::seconds(2);
// How long Stop lets a pending TLS close finish before abandoning it.
constexpr auto kStopGrace = std::chrono::seconds(1);

} // namespace

namespace {

// Set by the test seam while links may run: read whole, never torn.
std::mutex timingsLock;
Connection::Timings timings;

} // namespace

void Connection::SetTimingsForTesting(const Timings& shorter) {
    std::lock_guard<std::mutex> guard(timingsLock);
    timings = shorter;
}

Connection::Timings Connection::CurrentTimings() {
    std::lock_guard<std::mutex> guard(timingsLock);
    return timings;
}

unsigned Connection::WatchdogMs() { return CurrentTimings().watchdogMs; }

Connection::Connection(LinkSettings settings)
    : settings_(std::move(settings)), ssl_(asio::ssl::context::tlsv12_client),
      shutdownDeadline_(io_), watchdog_(io_), reconnectDelay_(io_) {}

Connection::~Connection() {
    Stop();
    LOG(debug) << "Connection destroyed";
}

void Connection::SetFeedbackManager(std::shared_ptr<FeedbackManager> feedback) {
    feedback_ = std::move(feedback);
}

// Called by Start before the I/O thread exists, so the context is set up before Connect builds a
// transport on it. A failure is logged and the start goes on.
void Connection::SetupSslContext() {
    error_code error;
    ssl_.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression,
                     error);
    RequireAuthenticatedSuites(ssl_.native_handle());
    ssl_.set_default_verify_paths(error);
    if (error) {
        LOG(error) << error.message();
    }
    // The relay's name is checked by each link's transport.
    ssl_.set_verify_mode(asio::ssl::verify_peer, error);
    if (error) {
        LOG(error) << error.message();
    }
}

void Connection::Start() {
    SetupSslContext();
    // Keeps io_.run() from returning while nothing is pending, as between the thread's start and
    // the first posted step. Stop releases it.
    work_.emplace(io_.get_executor());
    // Set before the thread exists, because the thread clears it at its end and Stop waits for
    // that.
    running_ = true;
    thread_ = std::thread([this] { RunIoThread(); });
    Post(&Connection::Connect);
    LOG(debug) << "Started";
}

// An exception from a handler leaves io_.run(), so the loop enters it again for the handlers still
// queued. The broken request's stream is restarted, unless there is no stream yet or the link is
// stopping for good.
void Connection::RunSteps() {
    for (;;) {
        try {
            io_.run();
            return;
        } catch (const std::exception& error) {
            LOG(error) << "Request failed: " << error.what();
            if (stream_ && !stopped_) Restart();
        }
    }
}

void Connection::RunIoThread() {
    RunSteps();
    // Changed and announced under the lock Stop waits with, so the wake-up cannot fall between its
    // test and its wait.
    std::lock_guard<std::mutex> guard(threadLock_);
    running_ = false;
    threadEnded_.notify_all();
}

// The queued step holds only a weak pointer: it does not keep the link alive, and it does nothing
// once the link is gone. The link must be owned by a shared_ptr for the step to run at all.
void Connection::Post(void (Connection::*step)()) {
    std::weak_ptr<Connection> weak = weak_from_this();
    asio::post(io_, [weak, step] {
        if (auto self = weak.lock()) {
            ((*self).*step)();
        }
    });
}

void Connection::MarkUp() {
    if (up_ || !settings_.activity) return;
    up_ = true;
    settings_.activity->LinkUp();
}

// Restart, BeginStop and Stop may all come here for one connection; up_ lets only the first report
// it. MarkUp sets the flag only after it has seen that activity exists, hence no null test.
void Connection::MarkDown() {
    if (!up_) return;
    up_ = false;
    settings_.activity->LinkDown();
}

// May be called repeatedly: the entry is dropped and the seat released the first time, so
// RequestEnded is told once for a held seat. The channel stops counting for the entry before the
// entry ends. "OK" and "Interrupted" apply only if no status was told.
void Connection::EndRequest(bool normally) {
    if (channel_) channel_->CountFor(nullptr);
    if (entry_) {
        normally ? entry_->End("OK") : entry_->End();
        entry_.reset();
    }
    requestShareId_.clear();
    if (!seat_.IsHeld()) return;
    seat_.Release();
    if (settings_.activity) settings_.activity->RequestEnded();
}

void Connection::EndRequestsThrough(std::set<std::string> shareIds) {
    std::weak_ptr<Connection> weak = weak_from_this();
    // The comparison runs on the I/O thread, where entry_ and requestShareId_ change. By then
    // another request may be running, so it is the current one that is tested.
    asio::post(io_, [weak, shareIds = std::move(shareIds)] {
        auto self = weak.lock();
        if (!self || !self->entry_ || self->requestShareId_.empty() ||
            shareIds.count(self->requestShareId_) == 0) {
            return;
        }
        LOG(warning) << "A request through a revoked share ends";
        // Told before Restart, which tells "Interrupted": the journal refuses to replace
        // "Revoked", so the order decides what the owner sees.
        self->entry_->SetStatus("Revoked");
        self->Restart();
    });
}

void Connection::NoteFailure(const std::string& text, ServiceTrouble trouble) {
    if (settings_.activity) settings_.activity->NoteError("Relay link: " + text, trouble, text);
}

void Connection::Connect() {
    if (stopped_) {
        return;
    }
    // Set since the last Restart, this made late completions of the old stream return early. It is
    // cleared only now that a new attempt begins.
    stopping_ = false;
    ++generation_;
    stream_ = std::make_shared<TlsTransport>(io_, ssl_.native_handle());
    channel_ = std::make_shared<TlsChannel>(stream_, settings_.rates);
    // The relay's name travels in the handshake (SNI) and its certificate
    // must be for it.
    if (!stream_->ExpectPeer(settings_.host)) {
        // Never connect to a relay whose name cannot be checked.
        LOG(error) << "Cannot check the relay's name " << settings_.host;
        NoteFailure("cannot check the relay's name", ServiceTrouble::Tls);
        // Takes the same road as a lost link, so the attempt is repeated after the reconnect
        // delay.
        Restart();
        return;
    }
    ProxyRoute route;
    uint16_t port = 0;
    if (!ChooseRoute(route, port)) {
        Restart();
        return;
    }
    // The callbacks of pending operations own the link, which therefore lives until they complete;
    // stopping has to cancel them to let it go.
    auto self = shared_from_this();
    dialer_ = std::make_shared<Dialer>(io_);
    dialer_->Dial(settings_.host, port, route,
                  [self](const error_code& error, asio::ip::tcp::socket socket) {
                      self->HandleDial(error, std::move(socket));
                  });
}

bool Connection::ChooseRoute(ProxyRoute& route, uint16_t& port) {
    std::string reason;
    if (!settings_.proxy.RouteTo(settings_.host, route, reason) || settings_.port == 0) {
        // No reason from the route means that the port test failed.
        if (reason.empty()) reason = "the relay has no port";
        LOG(error) << "Cannot connect: " << reason;
        NoteFailure(reason, ServiceTrouble::Proxy);
        return false;
    }
    port = settings_.port;
    return true;
}

void Connection::HandleDial(const error_code& error, asio::ip::tcp::socket socket) {
    // A dial that completes during a close has nothing left to do: whoever set stopping_ already
    // handles what follows.
    if (stopping_) return;
    if (error) {
        LOG(error) << "Cannot connect: " << dialer_->FailureText();
        NoteFailure(dialer_->FailureText(),
                    dialer_->ThroughProxy() ? ServiceTrouble::Proxy : ServiceTrouble::Unreachable);
        Restart();
        return;
    }
    stream_->Socket() = std::move(socket);
    // Replies are often a small record followed by a large frame: sent
    // at once, neither waits for the relay's delayed acknowledgement.
    error_code ignored;
    // A failure here costs only speed, so it does not end the connection.
    stream_->Socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    auto self = shared_from_this();
    stream_->AsyncHandshake([self](const error_code& e) { self->HandleHandshake(e); });
}

void Connection::HandleHandshake(const error_code& error) {
    // A refused certificate is the TLS layer's own error; anything else cut
    // the connection.
    const ServiceTrouble trouble = error.category() == asio::error::get_ssl_category()
                                       ? ServiceTrouble::Tls
                                       : ServiceTrouble::Unreachable;
    if (StepEnds(error, __PRETTY_FUNCTION__, __LINE__, trouble)) return;
    Authenticate();
}

void Connection::Authenticate() {
    LinkCredentials credentials;
    // The callback runs on the I/O thread, so timers and other steps wait until it returns.
    // Without a callback the trouble is Other and the sign-in fails.
    const ServiceTrouble trouble =
        settings_.credentials ? settings_.credentials(credentials) : ServiceTrouble::Other;
    if (trouble != ServiceTrouble::None) {
        LOG(error) << "Failed to Sign In";
        NoteFailure("the sign-in failed", trouble);
        Restart();
        return;
    }
    JsonDocument message(BuildStorageInfo());
    message.AddMember("token", credentials.token);
    message.AddMember("storageId", credentials.storageId);
    message.AddMember("mode", credentials.mode);
    // Kept in a member because the write reads from it until it completes. Replies use the same
    // buffer, so only one write may be pending at a time.
    outgoing_ = MakeFrame(message.Serialize());
    auto self = shared_from_this();
    stream_->AsyncWriteAll(outgoing_.data(), outgoing_.size(),
                           [self](const error_code& error) { self->HandleAuthenticate(error); });
}

void Connection::HandleAuthenticate(const error_code& error) {
    if (StepEnds(error, __PRETTY_FUNCTION__, __LINE__)) return;
    // The link counts as up once the sign-in is written; no answer to it is read before the first
    // request's length.
    MarkUp();
    ReadRequestSize();
}

bool Connection::StepEnds(const error_code& error, const char* scope, int line,
                          ServiceTrouble trouble) {
    // Tested before the error: operations cancelled by a close fail as expected and must not be
    // reported as new trouble. True tells the caller to return at once.
    if (stopping_) {
        return true;
    }
    if (error) {
        if (IsLoggingActive()) {
            LogRecord(boost::log::trivial::error, scope, line).Stream() << error.message();
        }
        NoteFailure(error.message(), trouble);
        Restart();
        return true;
    }
    return false;
}

void Connection::ArmWatchdog(Watch watch) {
    watch_ = watch;
    if (watch == Watch::Progress) {
        const Timings timings = CurrentTimings();
        // The bytes moved so far are the baseline, so earlier traffic on the socket does not count
        // as progress of this request.
        progress_.Begin({std::chrono::milliseconds(timings.watchdogMs),
                         std::chrono::milliseconds(timings.rateWindowMs), timings.minimumBytes},
                        BytesMoved(stream_->Socket().native_handle()),
                        std::chrono::steady_clock::now());
    }
    // The new token makes any wait armed earlier void.
    WaitForWatchdog(++watchdogToken_);
}

// Between requests one wait covers the whole time; while serving, the
// watchdog looks four times as often, so that a stall is caught within a
// quarter of the time of its start.
void Connection::WaitForWatchdog(unsigned long token) {
    // With a watchdog of 60,000 ms, progress is looked at every 15,000 ms. The lower bound keeps
    // values under 4 from giving a wait of zero.
    const unsigned wait = watch_ == Watch::Progress ? std::max(1u, WatchdogMs() / 4) : WatchdogMs();
    watchdog_.expires_after(std::chrono::milliseconds(wait));
    std::weak_ptr<Connection> weak = weak_from_this();
    watchdog_.async_wait([weak, token](const error_code& error) {
        auto self = weak.lock();
        if (self && !error) self->OnWatchdog(token);
    });
}

void Connection::StopWatchdog() {
    // A timer that has already expired may have its handler queued without an error, and cancel
    // cannot recall that. The changed token makes OnWatchdog ignore it.
    ++watchdogToken_;
    watchdog_.cancel();
}

void Connection::OnWatchdog(unsigned long token) {
    if (token != watchdogToken_ || stopping_) return;
    // Enough progress arms the next look under the same token. A wait for the next request has no
    // such reprieve: when it expires, the link restarts.
    if (watch_ == Watch::Progress && progress_.Look(BytesMoved(stream_->Socket().native_handle()),
                                                    std::chrono::steady_clock::now())) {
        WaitForWatchdog(token);
        return;
    }
    if (watch_ == Watch::Progress) {
        LOG(error) << "Request stalled or moved too slowly";
    } else {
        LOG(debug) << "No request for " << WatchdogMs() << " ms";
    }
    Restart();
}

// Leaves shutdownDeadline_ alone, which bounds a close that may be under way. A cancelled
// reconnect delay reports an error, and so does not call Connect.
void Connection::CancelTimers() {
    StopWatchdog();
    reconnectDelay_.cancel();
    if (dialer_) dialer_->Cancel();
}

// Both the start of a request and the end of the one before it: coming here after a written reply
// is what ends that request normally. After the sign-in there is no request to end yet.
void Connection::ReadRequestSize() {
    handler_.reset();
    EndRequest(true);
    ArmWatchdog(Watch::NextRequest);
    auto self = shared_from_this();
    stream_->AsyncReadExactly(
        incomingLength_.data(), incomingLength_.size(),
        [self](const error_code& error) { self->HandleReadRequestSize(error); });
}

void Connection::HandleReadRequestSize(const error_code& error) {
    if (StepEnds(error, __PRETTY_FUNCTION__, __LINE__)) return;
    const uint64_t length = DecodeFrameLength(incomingLength_.data());
    // Checked before the body is allocated, since the other side chooses the length. The body of a
    // refused frame is not read, so the next frame could not be found and the link restarts.
    if (!IsAcceptedRequestLength(length)) {
        LOG(error) << "Request frame of " << length << " bytes refused";
        Restart();
        return;
    }
    // Sized in full first, as the read writes straight into it.
    incomingBody_.assign(static_cast<size_t>(length), '\0');
    auto self = shared_from_this();
    stream_->AsyncReadExactly(incomingBody_.data(), incomingBody_.size(),
                              [self](const error_code& e) { self->HandleReadRequest(e); });
}

void Connection::HandleReadRequest(const error_code& error) {
    if (StepEnds(error, __PRETTY_FUNCTION__, __LINE__)) return;
    ProcessRequest(incomingBody_);
}

void Connection::WriteResponseMessage(const std::string& text) {
    outgoing_ = MakeFrame(text);
    auto self = shared_from_this();
    stream_->AsyncWriteAll(outgoing_.data(), outgoing_.size(), [self](const error_code& error) {
        self->HandleWriteResponseMessage(error);
    });
}

void Connection::HandleWriteResponseMessage(const error_code& error) {
    if (StepEnds(error, __PRETTY_FUNCTION__, __LINE__)) return;
    ReadRequestSize();
}

void Connection::Restart() {
    // Several failures may arrive for one stream; the exchange lets the first alone do the
    // closing.
    if (stopping_.exchange(true)) {
        return; // a restart or stop is already under way
    }
    MarkDown();
    CancelTimers();
    // Replaces even a status the handler has told, such as "OK", because the reply may not have
    // gone out. EndRequest by itself would only fill an empty one.
    if (entry_) entry_->SetStatus("Interrupted");
    EndRequest();
    stream_->Cancel();
    auto self = shared_from_this();
    shutdownDeadline_.expires_after(kShutdownDeadline);
    // The deadline holds this very stream and not the member, so it cannot close a later
    // connection's stream.
    TlsTransportPtr stream = stream_;
    shutdownDeadline_.async_wait([stream](const error_code& error) {
        if (!error) stream->Close();
    });
    stream_->AsyncShutdown([self](const error_code& error) { self->HandleRestart(error); });
}

void Connection::HandleRestart(const error_code& error) {
    shutdownDeadline_.cancel();
    if (error) {
        LOG(error) << error.message();
    }
    CloseStream();
    LOG(debug) << "Socket is restarting";
    // Stop may have come during the close. BeginStop then left the closing to this path, which
    // must not reconnect.
    if (stopped_) {
        return;
    }
    // A link that only waits to reconnect is not kept alive by its timer.
    std::weak_ptr<Connection> weak = weak_from_this();
    reconnectDelay_.expires_after(std::chrono::milliseconds(CurrentTimings().reconnectMs));
    reconnectDelay_.async_wait([weak](const error_code& error) {
        auto self = weak.lock();
        if (self && !error) self->Connect();
    });
}

void Connection::HandleShutdown(const error_code& error) {
    shutdownDeadline_.cancel();
    if (error) {
        LOG(error) << error.message();
    }
    CloseStream();
    LOG(debug) << "Socket stopped";
}

void Connection::CloseStream() {
    // There is no stream when Stop comes before the first Connect.
    if (stream_) stream_->Close();
}

void Connection::BeginStop() {
    stopped_ = true;
    MarkDown();
    CancelTimers();
    EndRequest();
    // A restart under way finishes the close itself and finds stopped_ set. No deadline is armed
    // here, as Stop limits the wait.
    if (stopping_.exchange(true) || !stream_) {
        return;
    }
    stream_->Cancel();
    auto self = shared_from_this();
    stream_->AsyncShutdown([self](const error_code& error) { self->HandleShutdown(error); });
}

void Connection::Stop() {
    stopped_ = true;
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        // Released by its own last operation: nothing is left to wait for.
        work_.reset();
        io_.stop();
        thread_.detach();
        return;
    }
    if (thread_.joinable()) {
        // From the destructor the weak pointer no longer locks, so this step does nothing and the
        // closing happens after the join below.
        Post(&Connection::BeginStop);
        work_.reset();
        std::unique_lock<std::mutex> guard(threadLock_);
        // Once the grace is over, io_ is stopped with operations still pending, so that the join
        // cannot wait on a silent relay.
        if (!threadEnded_.wait_for(guard, kStopGrace, [this] { return !running_; })) {
            io_.stop();
        }
        guard.unlock();
        thread_.join();
    }
    // The I/O thread is gone: close what is left here, then let the
    // abandoned operations complete so that they release the link.
    MarkDown();
    CancelTimers();
    EndRequest();
    CloseStream();
    shutdownDeadline_.cancel();
    // A stopped io_context returns from run at once until it is restarted. The handlers left over
    // then run on the caller's thread, and with the work guard gone the run ends when none remain.
    io_.restart();
    RunSteps();
    LOG(debug) << "Stopped";
}

} // namespace tesra

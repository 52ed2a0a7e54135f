/*
 * Runs one JSON exchange with the service and turns its outcome into a status code plus a recorded
 * trouble. PerformBasic opens a session, sends the body and reads the answer within the bounds;
 * Perform wraps it and repeats the call once after a new sign-in. The session and the trouble
 * belong to the object and are overwritten by the next exchange, while the bounds are shared by
 * the whole process under a lock.
 */
#include "api/IRequest.h"

#include "api/ApiAccount.h"
#include "api/ApiBodies.h"
#include "api/HttpStatus.h"
#include "api/ServiceSession.h"
#include "platform/Logging.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SSLException.h>

#include <chrono>
#include <mutex>

namespace tesra {

namespace {

std::mutex boundsLock;
ReadBounds answerBounds;
// The 512 MiB limit at 256 KiB per second earns at most 2048 s, so the longest download gets 2108
// s.
ReadBounds installerBounds{std::chrono::seconds(60), uint64_t{512} << 20, uint64_t{256} << 10};

// Wider than the AccountRefused test in PerformBasic: a 500 also leads to a new sign-in, yet is
// reported as Other. A failed exchange leaves 0, which gives false, so network failures are not
// retried.
bool NeedsNewSignIn(int httpStatus) {
    return httpStatus == 401 || httpStatus == 403 || httpStatus == 500;
}

} // namespace

IRequest::~IRequest() = default;

ReadBounds IRequest::AnswerBounds() {
    std::lock_guard<std::mutex> lock(boundsLock);
    return answerBounds;
}

ReadBounds IRequest::InstallerBounds() {
    std::lock_guard<std::mutex> lock(boundsLock);
    return installerBounds;
}

void IRequest::SetBoundsForTesting(const ReadBounds& answer, const ReadBounds& installer) {
    std::lock_guard<std::mutex> lock(boundsLock);
    answerBounds = answer;
    installerBounds = installer;
}

StatusCode IRequest::PerformBasic(const std::string& method, const std::string& host, uint16_t port,
                                  const std::string& route, const std::string& body,
                                  std::string& response, int& httpStatus) {
    LOG(debug) << "Request route: " << route << ", body: " << MaskSecrets(body);
    response.clear();
    httpStatus = 0;
    try {
        Poco::Net::HTTPRequest request(method, route, Poco::Net::HTTPMessage::HTTP_1_1);
        request.setHost(host, port);
        request.setContentType("application/json");
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        // Taken before the connection is opened, so connecting uses up the same allowance: 10 s
        // spent there leave 50 of 60 s for the answer.
        const auto start = std::chrono::steady_clock::now();
        const ReadBounds bounds = AnswerBounds();
        // The answer's stream belongs to this session, so the session must outlive the read below.
        session_ = OpenServiceSession(
            host, port,
            Poco::Timespan(
                std::chrono::duration_cast<std::chrono::microseconds>(bounds.time).count()));
        session_->sendRequest(request) << body;
        Poco::Net::HTTPResponse answer;
        std::istream& in = session_->receiveResponse(answer);
        const bool whole =
            ReadBounded(in, *session_, bounds, start, [&response](const char* bytes, size_t size) {
                response.append(bytes, size);
                return true;
            });
        if (!whole) {
            LOG(error) << "Answer of " << route << " past its time or size, or cut";
            // No partial answer is handed out. httpStatus is still 0 here, so Perform does not
            // sign in again even if the headers said 401.
            response.clear();
            return Failed(StatusCode::HttpException, ServiceTrouble::Unreachable,
                          "the answer did not come whole in time");
        }
        httpStatus = static_cast<int>(answer.getStatus());
        LOG(trace) << "HTTP response code: " << httpStatus;
        LOG(trace) << "HTTP response reason: " << answer.getReason();
        LOG(trace) << "Response body: " << MaskSecrets(response);
    } catch (const ServiceDialFailure& error) {
        LOG(error) << error.displayText();
        return Failed(StatusCode::HttpException,
                      error.ThroughProxy() ? ServiceTrouble::Proxy : ServiceTrouble::Unreachable,
                      error.message());
    } catch (const Poco::Net::SSLException& error) {
        // SSLException derives from Poco::Exception, so this clause must stay above that one, or
        // TLS failures would be reported as Unreachable.
        LOG(error) << error.displayText();
        return Failed(StatusCode::HttpException, ServiceTrouble::Tls, error.message());
    } catch (const Poco::Exception& error) {
        LOG(error) << error.displayText();
        return Failed(StatusCode::HttpException, ServiceTrouble::Unreachable, error.message());
    } catch (const std::exception& error) {
        LOG(error) << error.what();
        return Failed(StatusCode::HttpException, ServiceTrouble::Other, error.what());
    }
    if (!IsSuccessStatus(httpStatus)) {
        LOG(error) << HttpStatusName(httpStatus);
        const bool refused = httpStatus == 401 || httpStatus == 403;
        return Failed(StatusCode::HttpError,
                      refused ? ServiceTrouble::AccountRefused : ServiceTrouble::Other,
                      HttpStatusName(httpStatus));
    }
    // Wipes what an earlier exchange recorded, so a retry that succeeds leaves no trouble behind.
    trouble_ = ServiceTrouble::None;
    troubleDetail_.clear();
    return StatusCode::OK;
}

// Hands its status back unchanged, so that a failing path records the trouble and returns in one
// statement.
StatusCode IRequest::Failed(StatusCode status, ServiceTrouble trouble, const std::string& detail) {
    trouble_ = trouble;
    troubleDetail_ = detail;
    return status;
}

StatusCode IRequest::Perform(const std::string& method, const std::string& host, uint16_t port,
                             const std::string& route, const std::string& body,
                             std::string& response, int& httpStatus) {
    httpStatus = 0;
    const StatusCode status = PerformBasic(method, host, port, route, body, response, httpStatus);
    if (!NeedsNewSignIn(httpStatus)) {
        return status;
    }
    // Must finish before ReplaceToken runs, which reads the account's token at that moment.
    TheApiAccount()->SignInAgain();
    // The second outcome is final, even another 401, so a call makes two exchanges at most. The
    // response and status of the first are overwritten.
    return PerformBasic(method, host, port, route, ReplaceToken(body), response, httpStatus);
}

} // namespace tesra

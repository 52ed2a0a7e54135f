#pragma once

#include "api/BoundedRead.h"
#include "link/ServiceTrouble.h"
#include "link/StatusCode.h"

#include <memory>
#include <string>

namespace Poco::Net {
class HTTPClientSession;
}

namespace tesra {

// One call of the service's HTTPS API, run synchronously on the caller's
// thread. Keeps the session of its latest exchange.
class IRequest {
public:
    // An API answer: 60 s in all, at most 1 MiB. An installer: 60 s, plus a
    // second for every 256 KiB received, and at most 512 MiB.
    static ReadBounds AnswerBounds();
    static ReadBounds InstallerBounds();
    // Test seam: other bounds. The program never calls it.
    static void SetBoundsForTesting(const ReadBounds& answer, const ReadBounds& installer);

    virtual ~IRequest();
    virtual StatusCode Run() = 0;

    // One exchange, no retry: the response body and HTTP status come back
    // whatever the status; HttpError outside 200-208 and 226, HttpException
    // for any network or TLS failure and for an answer past its bounds.
    StatusCode PerformBasic(const std::string& method, const std::string& host, uint16_t port,
                            const std::string& route, const std::string& body,
                            std::string& response, int& httpStatus);

    // PerformBasic, with one new sign-in and one more exchange (carrying
    // the new token) after a 401, 403 or 500.
    StatusCode Perform(const std::string& method, const std::string& host, uint16_t port,
                       const std::string& route, const std::string& body, std::string& response,
                       int& httpStatus);

    // What kept the latest exchange from the service, in terms a person can
    // act on (None after a success), and the network layer's words for it.
    ServiceTrouble Trouble() const { return trouble_; }
    const std::string& TroubleDetail() const { return troubleDetail_; }

protected:
    std::shared_ptr<Poco::Net::HTTPClientSession>& Session() { return session_; }

private:
    StatusCode Failed(StatusCode status, ServiceTrouble trouble, const std::string& detail);

    std::shared_ptr<Poco::Net::HTTPClientSession> session_;
    ServiceTrouble trouble_ = ServiceTrouble::None;
    std::string troubleDetail_;
};

} // namespace tesra

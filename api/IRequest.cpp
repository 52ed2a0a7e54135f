#include "api/IRequest.h"

#include "api/ApiBodies.h"
#include "api/ClientContext.h"
#include "api/HttpStatus.h"
#include "app/Config.h"
#include "app/Logging.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>

#include <array>

namespace tesra {

namespace {

constexpr size_t kBlockSize = 8192;

std::string ReadAll(std::istream& in) {
    std::string text;
    std::array<char, kBlockSize> block{};
    while (in.read(block.data(), block.size()) || in.gcount() > 0) {
        text.append(block.data(), static_cast<size_t>(in.gcount()));
    }
    return text;
}

bool NeedsNewSignIn(int httpStatus) {
    return httpStatus == 401 || httpStatus == 403 || httpStatus == 500;
}

} // namespace

IRequest::~IRequest() = default;

StatusCode IRequest::PerformBasic(const std::string& method, const std::string& host, uint16_t port,
                                  const std::string& route, const std::string& body,
                                  std::string& response, int& httpStatus) {
    LOG(debug) << "Request route: " << route << ", body: " << MaskSecrets(body);
    response.clear();
    httpStatus = 0;
    try {
        Poco::Net::HTTPRequest request(method, route, Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentType("application/json");
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        session_ =
            std::make_shared<Poco::Net::HTTPSClientSession>(host, port, SharedClientContext());
        session_->sendRequest(request) << body;
        Poco::Net::HTTPResponse answer;
        std::istream& in = session_->receiveResponse(answer);
        response = ReadAll(in);
        httpStatus = static_cast<int>(answer.getStatus());
        LOG(trace) << "HTTP response code: " << httpStatus;
        LOG(trace) << "HTTP response reason: " << answer.getReason();
        LOG(trace) << "Response body: " << MaskSecrets(response);
    } catch (const Poco::Exception& error) {
        LOG(error) << error.displayText();
        return StatusCode::HttpException;
    } catch (const std::exception& error) {
        LOG(error) << error.what();
        return StatusCode::HttpException;
    }
    if (!IsSuccessStatus(httpStatus)) {
        LOG(error) << HttpStatusName(httpStatus);
        return StatusCode::HttpError;
    }
    return StatusCode::OK;
}

StatusCode IRequest::Perform(const std::string& method, const std::string& host, uint16_t port,
                             const std::string& route, const std::string& body,
                             std::string& response, int& httpStatus) {
    httpStatus = 0;
    const StatusCode status = PerformBasic(method, host, port, route, body, response, httpStatus);
    if (!NeedsNewSignIn(httpStatus)) {
        return status;
    }
    Config::SignIn();
    return PerformBasic(method, host, port, route, ReplaceToken(body), response, httpStatus);
}

} // namespace tesra

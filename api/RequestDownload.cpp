/*
 * Fetches an installer with a GET and streams it straight into a file, without holding it in
 * memory. It opens the session itself instead of using PerformBasic, whose bounds and string
 * response suit short JSON answers, and it neither sends a token nor retries. The file is opened
 * only after a success status, so an error answer leaves an existing file untouched.
 */
#include "api/RequestDownload.h"

#include "api/HttpStatus.h"
#include "api/ServiceSession.h"
#include "platform/Logging.h"
#include "platform/PathText.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include <chrono>
#include <fstream>

namespace tesra {

namespace {

// The last element of the address read as a path: everything after its
// last slash or backslash (a query included).
std::string FileNameOf(const std::string& url) {
    const size_t separator = url.find_last_of("/\\");
    return separator == std::string::npos ? url : url.substr(separator + 1);
}

bool CopyToFile(std::istream& in, Poco::Net::HTTPSession& session,
                std::chrono::steady_clock::time_point start, std::ofstream& out) {
    // Returning the stream's state from the sink stops the download at the first failed write. The
    // flush comes last because the stream buffers: an error such as a full disk may show only
    // then, and must not pass as OK.
    return ReadBounded(in, session, IRequest::InstallerBounds(), start,
                       [&out](const char* bytes, size_t size) {
                           out.write(bytes, static_cast<std::streamsize>(size));
                           return static_cast<bool>(out);
                       }) &&
           static_cast<bool>(out.flush());
}

} // namespace

StatusCode RequestDownload::Run(const std::string& url, const std::string& folder,
                                std::string& path) {
    try {
        const Poco::URI uri(url);
        std::string target = uri.getPathAndQuery();
        if (uri.getPath().empty()) target = "/" + target;
        LOG(trace) << url;
        LOG(trace) << uri.getHost();
        LOG(trace) << uri.getPort();
        LOG(trace) << target;
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        // Always TLS, whatever the scheme says.
        request.setHost(uri.getHost(), uri.getPort());
        // Connecting counts against the installer's time too, since ReadBounded measures from
        // here.
        const auto start = std::chrono::steady_clock::now();
        Session() =
            OpenServiceSession(uri.getHost(), uri.getPort(),
                               Poco::Timespan(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  InstallerBounds().time)
                                                  .count()));
        Session()->sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = Session()->receiveResponse(response);
        LOG(trace) << response.getStatus() << " " << response.getReason();
        if (!IsSuccessStatus(static_cast<int>(response.getStatus()))) {
            return StatusCode::HttpError;
        }
        const std::string name = FileNameOf(url);
        // Set before the file is opened, so the caller should use it only when the result is OK.
        path = folder.empty() ? name : folder + "/" + name;
        LOG(trace) << "Download to " << path;
        std::ofstream out;
        // A path that fails the test leaves the stream closed and ends in the same status as a
        // failed open. An existing file of that name is emptied.
        if (IsValidPathText(path)) out.open(path, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            return StatusCode::FailedToOpenFileForWrite;
        }
        if (!CopyToFile(in, *Session(), start, out)) {
            LOG(error) << "Installer past its time or size, cut, or not written";
            return StatusCode::HttpException;
        }
        return StatusCode::OK;
    } catch (const Poco::Exception& error) {
        LOG(error) << error.displayText();
        return StatusCode::HttpException;
    } catch (const std::exception& error) {
        LOG(error) << error.what();
        return StatusCode::HttpException;
    }
}

} // namespace tesra

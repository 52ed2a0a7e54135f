#include "api/ClientContext.h"

#include "platform/TlsFloor.h"

#include <Poco/Net/NetSSL.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>

namespace tesra {

namespace {

// Never a suite without authentication or without encryption, whatever the
// system's OpenSSL configuration allows.
const char* const kCipherList = "ALL:!ADH:!aNULL:!eNULL:!LOW:!EXP:!MD5:@STRENGTH";
constexpr int kVerificationDepth = 9;

Poco::Net::Context::Ptr CreateContext() {
    using Poco::Net::Context;
    Poco::Net::initializeSSL();
    // Strict mode: the library skips the host-name check for local host
    // names in its relaxed mode; the service's name is always checked.
    Context::Ptr context = new Context(Context::CLIENT_USE, "", "", "", Context::VERIFY_STRICT,
                                       kVerificationDepth, true, kCipherList);
    RequireAuthenticatedSuites(context->sslContext());
    context->disableProtocols(Context::PROTO_SSLV2 | Context::PROTO_SSLV3 | Context::PROTO_TLSV1 |
                              Context::PROTO_TLSV1_1);
    // A certificate that fails verification is refused, never asked about.
    Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> reject =
        new Poco::Net::RejectCertificateHandler(false);
    Poco::Net::SSLManager::instance().initializeClient(nullptr, reject, context);
    return context;
}

} // namespace

Poco::Net::Context::Ptr SharedClientContext() {
    static const Poco::Net::Context::Ptr context = CreateContext();
    return context;
}

} // namespace tesra

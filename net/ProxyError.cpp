/*
 * Lets proxy failures travel as ordinary Boost error codes: MakeErrorCode pairs the enum's number
 * with one shared category, which turns the number back into text.
 */
#include "net/ProxyError.h"

#include <string>

namespace tesra {

namespace {

class Category : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "proxy"; }
    std::string message(int value) const override {
        switch (static_cast<ProxyError>(value)) {
        case ProxyError::AsksForCredentials: return "the proxy asks for credentials";
        case ProxyError::CredentialsRefused: return "the proxy refused the credentials";
        case ProxyError::Refused: return "the proxy refused the connection";
        case ProxyError::Stalled: return "the proxy did not answer in time";
        case ProxyError::Closed: return "the proxy closed the connection";
        case ProxyError::Malformed: return "the proxy's answer is not understood";
        case ProxyError::Unusable: return "the proxy setting cannot be used";
        }
        // Reached by numbers that match no enumerator, such as 0.
        return "proxy failure";
    }
};

} // namespace

const boost::system::error_category& ProxyErrorCategory() {
    // Categories compare by address here, so equal codes need this one object; it is built on
    // first use.
    static const Category category;
    return category;
}

boost::system::error_code MakeErrorCode(ProxyError error) {
    return {static_cast<int>(error), ProxyErrorCategory()};
}

} // namespace tesra

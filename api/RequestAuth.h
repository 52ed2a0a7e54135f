#pragma once

#include "api/IRequest.h"

namespace tesra {

// "/sign-in": the stored e-mail and password digest for a session token.
class RequestAuth : public IRequest {
public:
    StatusCode Run() override;

    void SetEmail(const std::string& email) { email_ = email; }
    void SetPasswordHash(const std::string& hash) { passwordHash_ = hash; }
    const std::string& GetToken() const { return token_; }

private:
    std::string email_;
    std::string passwordHash_;
    std::string token_;
};

} // namespace tesra

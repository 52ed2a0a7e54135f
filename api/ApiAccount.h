#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tesra {

// What the API calls need from the program: where the service is, the
// account they act for, a new sign-in when the service refuses the token,
// and where the self-update keeps and records its work.
class IApiAccount {
public:
    virtual ~IApiAccount() = default;
    virtual std::string ApiHost() const = 0;
    virtual uint16_t ApiPort() const = 0;
    virtual std::string Token() const = 0;
    virtual std::string StorageId() const = 0;
    virtual std::string ReleaseMode() const = 0;
    // Signs in again; the retried call shows whether it helped.
    virtual void SignInAgain() = 0;
    // Signs in when there is no session yet: called before a call that
    // carries the token.
    virtual void SignInIfNeeded() = 0;
    // The user's private data folder; installers are fetched below it.
    virtual std::string DataFolder() const = 0;
    // Records that an installer was started, for the next start to see.
    virtual void RememberUpdateStarted() = 0;
};

// The program installs its account once at start. Until then the calls
// have no service to reach and fail.
void UseApiAccount(std::shared_ptr<IApiAccount> account);
std::shared_ptr<IApiAccount> TheApiAccount();

} // namespace tesra

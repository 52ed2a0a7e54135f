/*
 * Keeps the one account object that the API calls of the whole process share. Callers fetch a
 * shared pointer to it under a lock; until the program installs its own, they get one that answers
 * with empty values and port 0.
 */
#include "api/ApiAccount.h"

#include <mutex>

namespace tesra {

namespace {

// Before the program installs its account: nowhere to go, nothing to record.
class NoAccount : public IApiAccount {
public:
    std::string ApiHost() const override { return {}; }
    uint16_t ApiPort() const override { return 0; }
    std::string Token() const override { return {}; }
    std::string StorageId() const override { return {}; }
    std::string ReleaseMode() const override { return {}; }
    void SignInAgain() override {}
    void SignInIfNeeded() override {}
    std::string DataFolder() const override { return {}; }
    void RememberUpdateStarted() override {}
};

std::mutex accountLock;

std::shared_ptr<IApiAccount>& Installed() {
    static std::shared_ptr<IApiAccount> account = std::make_shared<NoAccount>();
    return account;
}

} // namespace

// Null puts the empty account back, so TheApiAccount() never returns null.
void UseApiAccount(std::shared_ptr<IApiAccount> account) {
    std::lock_guard<std::mutex> lock(accountLock);
    Installed() = account ? std::move(account) : std::make_shared<NoAccount>();
}

std::shared_ptr<IApiAccount> TheApiAccount() {
    // The lock covers the pointer, not calls on the account. The returned copy keeps its account
    // alive even if another is installed meanwhile.
    std::lock_guard<std::mutex> lock(accountLock);
    return Installed();
}

} // namespace tesra

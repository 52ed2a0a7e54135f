/*
 * Checks network choices, stores them and puts them to use. StoreNetworkChoices validates every
 * choice before it writes the first one to Config, then saves and calls ApplyNetworkSettings. The
 * limits act through one shared TransferRates object, so whoever already holds it gets the new
 * ones.
 */
#include "app/NetworkSettings.h"

#include "app/Config.h"
#include "net/ProxyChoice.h"
#include "platform/Logging.h"

namespace tesra {

namespace {

std::string LimitText(uint32_t limitKiBs) {
    return limitKiBs == 0 ? "none" : std::to_string(limitKiBs) + " KiB/s";
}

bool CheckLimit(const std::optional<uint32_t>& limit, const char* name, std::string& reason) {
    // A choice that was not given passes, as nothing will be stored for it.
    if (!limit || TransferRates::IsUsableLimit(*limit)) return true;
    reason = std::string("the ") + name + " limit must be 0 (none) or from " +
             std::to_string(TransferRates::kSmallestLimitKiBs) + " to " +
             std::to_string(TransferRates::kLargestLimitKiBs) + " KiB/s";
    return false;
}

} // namespace

std::shared_ptr<TransferRates> ProgramTransferRates() {
    // Made on the first call, which the language keeps to one thread; later calls return the same
    // object.
    static const auto rates = std::make_shared<TransferRates>();
    return rates;
}

void ApplyNetworkSettings() {
    UseProxyChoice({Config::GetProxy(), ProxyEnvironment()});
    ProgramTransferRates()->SetLimits(Config::GetUploadLimitKiBs(), Config::GetDownloadLimitKiBs());
    LOG(info) << "Proxy: " << ProxyInUse() << "; speed limits: " << SpeedLimitsInUse();
}

bool StoreNetworkChoices(const NetworkChoices& choices, std::string& reason) {
    ProxyRoute route;
    // An empty proxy is a valid choice and skips the parser, leaving route unused. Otherwise route
    // is filled here and turned back into text below.
    if (choices.proxy && !choices.proxy->empty() && !ParseProxyUrl(*choices.proxy, route, reason)) {
        return false;
    }
    if (!CheckLimit(choices.uploadLimitKiBs, "upload", reason) ||
        !CheckLimit(choices.downloadLimitKiBs, "download", reason)) {
        return false;
    }
    // Stored in one spelling, the password as given.
    if (choices.proxy) Config::SetProxy(choices.proxy->empty() ? "" : ProxyUrl(route));
    if (choices.uploadLimitKiBs) Config::SetUploadLimitKiBs(*choices.uploadLimitKiBs);
    if (choices.downloadLimitKiBs) Config::SetDownloadLimitKiBs(*choices.downloadLimitKiBs);
    if (!Config::Save()) {
        reason = "the configuration cannot be saved";
        return false;
    }
    ApplyNetworkSettings();
    return true;
}

std::string ProxyInUse() { return CurrentProxyChoice().Describe(); }

std::string SpeedLimitsInUse() {
    // Limits of 0 and 512 read "upload none, download 512 KiB/s".
    const auto rates = ProgramTransferRates();
    return "upload " + LimitText(rates->LimitKiBs(TransferRates::Direction::Send)) + ", download " +
           LimitText(rates->LimitKiBs(TransferRates::Direction::Receive));
}

} // namespace tesra

#pragma once

#include "net/TransferRates.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tesra {

// The program's network settings: its proxy and its speed limits, kept in
// the configuration and set from a command line or the tray menu.
struct NetworkChoices {
    // A proxy URL, "direct", or empty for the environment's.
    std::optional<std::string> proxy;
    std::optional<uint32_t> uploadLimitKiBs;
    std::optional<uint32_t> downloadLimitKiBs;

    bool Any() const { return proxy || uploadLimitKiBs || downloadLimitKiBs; }
};

// Puts the stored settings to use: every connection to the service from
// now on follows the stored proxy (else the environment's), and the links'
// bodies share the stored limits.
void ApplyNetworkSettings();

// The speed limits every link shares.
std::shared_ptr<TransferRates> ProgramTransferRates();

// Checks the choices, stores them in the configuration (saved) and puts
// them to use. False with the reason, and nothing changed, when one cannot
// be used.
bool StoreNetworkChoices(const NetworkChoices& choices, std::string& reason);

// What the status shows: the proxy in use (password masked) and the
// limits.
std::string ProxyInUse();
std::string SpeedLimitsInUse();

} // namespace tesra

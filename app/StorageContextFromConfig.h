#pragma once

#include "link/StorageContext.h"

#include <string>

namespace tesra {

// The context of a request whose root is `root`, made through the share
// `scope` (none for the owner), from the configuration.
StorageContext StorageContextFromConfig(const std::string& root,
                                        const std::string& scope = std::string());

} // namespace tesra

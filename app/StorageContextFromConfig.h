#pragma once

#include "link/StorageContext.h"

#include <string>

namespace tesra {

// The context of a request whose root is `root`, from the configuration.
StorageContext StorageContextFromConfig(const std::string& root);

} // namespace tesra

#pragma once

#include "link/HandlerRegistry.h"
#include "link/LinkSettings.h"

namespace tesra {

// Every request type the program serves, with its handler.
void RegisterRequestHandlers(HandlerRegistry& registry);

// The links as the program runs them: the relay and the credentials from
// the configuration, the handlers above, the storage's share scopes, and
// the self-update on an announced release.
LinkSettings LinkSettingsFromConfig();

} // namespace tesra

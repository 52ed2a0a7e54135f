#pragma once

#include "link/HandlerRegistry.h"
#include "link/LinkSettings.h"

#include <memory>

namespace tesra {

// Points the parts that take the program's settings from outside at the
// configuration: the share store (the storage folder) and the API calls
// (the service and the account). Once, before anything else runs.
void UseConfiguration();

// Every request type the program serves, with its handler.
void RegisterRequestHandlers(HandlerRegistry& registry);
// The same, made once and shared.
std::shared_ptr<const HandlerRegistry> ProgramHandlers();

// The links as the program runs them: the relay and the credentials from
// the configuration, the handlers above, the storage's share scopes, and
// the self-update on an announced release.
LinkSettings LinkSettingsFromConfig();

} // namespace tesra

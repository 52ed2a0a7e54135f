#pragma once

#include "link/LinkSettings.h"
#include "link/RequestCatalogue.h"

#include <memory>

namespace tesra {

// Points the parts that take the program's settings from outside at the
// configuration: the share store (the storage folder) and the API calls
// (the service and the account). Once, before anything else runs.
void UseConfiguration();

// Every request type the program serves: its handler, who may send it and
// the budget it draws on (docs/RELIABILITY.md shows the table).
void RegisterRequestTypes(RequestCatalogue& catalogue);
// The same, made once and shared.
std::shared_ptr<const RequestCatalogue> ProgramRequestTypes();

// The links as the program runs them: the relay and the credentials from
// the configuration, the handlers above, the storage's share scopes, and
// the self-update on an announced release.
LinkSettings LinkSettingsFromConfig();

} // namespace tesra

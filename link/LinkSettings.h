#pragma once

#include "link/ActivityJournal.h"
#include "link/LinkActivity.h"
#include "link/LinkOccupancy.h"
#include "link/ReleasePolicy.h"
#include "link/RequestCatalogue.h"
#include "link/RequestScope.h"
#include "link/ServiceTrouble.h"
#include "net/ProxyChoice.h"
#include "net/TransferRates.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tesra {

// What a link presents when it authenticates to the relay.
struct LinkCredentials {
    std::string token;
    std::string storageId;
    std::string mode;
};

// Everything a link needs from the program, handed in when the links are
// made: the wire reads no configuration and names no handler itself.
struct LinkSettings {
    std::string host;
    uint16_t port = 0;
    // How the relay is reached: straight, or through which proxy. Taken
    // when the links are made; a new choice comes with new links.
    ProxyChoice proxy;
    // Signs in when needed and gives the credentials: ServiceTrouble::None,
    // or what kept it from them (the link then tries again later).
    std::function<ServiceTrouble(LinkCredentials&)> credentials;
    std::shared_ptr<const RequestCatalogue> handlers;
    std::shared_ptr<const IRequestScopes> scopes;
    std::shared_ptr<IReleasePolicy> releases;
    // Told when a link comes up or goes down, serves a request or fails;
    // none when nobody reports the program's state.
    std::shared_ptr<LinkActivity> activity;
    // The speed limits every link's transfer bodies share; none when
    // bodies are never paced.
    std::shared_ptr<TransferRates> rates;
    // Which links are serving a request, shared by the links of one set
    // (which makes it): the last free one is kept for the owner.
    std::shared_ptr<LinkOccupancy> occupancy;
    // Where every request is recorded for the owner to see; none when
    // nobody keeps the record.
    std::shared_ptr<ActivityJournal> journal;
};

} // namespace tesra

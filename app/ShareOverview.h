#pragma once

#include "link/ActivityJournal.h"
#include "link/StatusCode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tesra {

// One share as the owner sees it: what it opens, how, since when and
// through which share, and what visitors did with it.
struct ShareRow {
    std::string id;
    std::string path; // in the storage folder
    bool isFile = false;
    bool writable = false;
    int64_t madeAt = 0; // seconds since the epoch; 0 when not known
    std::string madeThrough;
    int64_t lastUsed = 0; // seconds since the epoch; 0 when not since the start
    uint64_t requestsToday = 0;
    size_t runningTransfers = 0;
};

// Every share, with its use from the journal.
StatusCode ReadShareRows(const ActivityJournal& journal, std::vector<ShareRow>& rows);

// Revokes the share and every share made through it; ObjectDoesNotExist
// when there is no such share. Its running requests end at once.
StatusCode RevokeShare(const std::string& shareId);
// Revokes every share; `revoked` counts them.
StatusCode RevokeAllShares(size_t& revoked);

} // namespace tesra

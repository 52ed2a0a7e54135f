/*
 * Joins the stored shares with the journal's record of their use, and revokes one share or all of
 * them through the store.
 */
#include "app/ShareOverview.h"

#include "files/ShareStore.h"

#include <chrono>
#include <map>

namespace tesra {

namespace {

// A time never set becomes 0, which ShareRow reads as not used; otherwise the fraction is cut off,
// so 1.9 seconds gives 1.
int64_t Seconds(RequestRecord::Clock::time_point time) {
    if (time == RequestRecord::Clock::time_point{}) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::map<std::string, size_t> RunningByShare(const ActivityJournal& journal) {
    std::map<std::string, size_t> running;
    for (const RequestRecord& record : journal.Running()) {
        if (record.ThroughAShare()) ++running[record.shareId];
    }
    return running;
}

} // namespace

StatusCode ReadShareRows(const ActivityJournal& journal, std::vector<ShareRow>& rows) {
    std::vector<ShareStore::Listed> shares;
    const StatusCode status = ShareStore::SelectAll(shares);
    if (status != StatusCode::OK) return status;
    const std::map<std::string, ShareUse> uses = journal.ShareUses();
    const std::map<std::string, size_t> running = RunningByShare(journal);
    // Cleared only once the store has been read, so a failed read leaves the caller's rows as they
    // were.
    rows.clear();
    for (const ShareStore::Listed& listed : shares) {
        ShareRow row;
        row.id = listed.share.GetShareId();
        row.path = listed.share.GetPath();
        row.isFile = listed.share.IsFile();
        row.writable = listed.share.IsWritable();
        row.madeAt = listed.madeAt;
        row.madeThrough = listed.madeThrough;
        // A share the journal does not know keeps the row's zeros.
        if (const auto use = uses.find(row.id); use != uses.end()) {
            row.lastUsed = Seconds(use->second.lastUsed);
            row.requestsToday = use->second.requestsToday;
        }
        if (const auto count = running.find(row.id); count != running.end()) {
            row.runningTransfers = count->second;
        }
        rows.push_back(std::move(row));
    }
    return StatusCode::OK;
}

StatusCode RevokeShare(const std::string& shareId) {
    Share share;
    const StatusCode found = ShareStore::SelectOne(shareId, share);
    // The store reports a missing share as an empty collection. It is looked up first because
    // removing a missing share is a no-op, which would not tell the caller that there was none.
    if (found == StatusCode::EmptyCollection) return StatusCode::ObjectDoesNotExist;
    if (found != StatusCode::OK) return found;
    return ShareStore::RemoveOne(shareId);
}

StatusCode RevokeAllShares(size_t& revoked) {
    revoked = 0;
    std::vector<ShareStore::Listed> shares;
    const StatusCode status = ShareStore::SelectAll(shares);
    if (status != StatusCode::OK) return status;
    // A share already taken along by the one it was made through is
    // removed again as a no-op.
    for (const ShareStore::Listed& listed : shares) {
        const StatusCode removed = ShareStore::RemoveOne(listed.share.GetShareId());
        if (removed != StatusCode::OK) return removed;
        // Counts every listed share, also one already taken along: with B made through A, the
        // count is 2. On a failure it holds the number handled before it.
        ++revoked;
    }
    return StatusCode::OK;
}

} // namespace tesra

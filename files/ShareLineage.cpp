/*
 * Keeps in SQL tables which share was made through which, and walks those chains both ways.
 * ParentOf takes one step up and AncestorsExist repeats it; DescendantsOf walks down. CreateTables
 * makes only ShareParent and ShareMade, so Share and ShareOrigin must already exist. No function
 * begins a transaction: a caller whose statements must take effect together has to begin one on
 * the session.
 */
#include "files/ShareLineage.h"

#include <Poco/Data/Statement.h>

#include <algorithm>
#include <set>

using namespace Poco::Data::Keywords;

namespace tesra::share_lineage {

namespace {

// Longer than any chain a visitor can make (1,000 shares made through one
// of the owner's): a walk this long has met a loop.
constexpr size_t kLongestChain = 1024;

std::vector<std::string> Select(Poco::Data::Session& session, const char* query,
                                const std::string& value) {
    // Poco's use() binds a reference, so the value sits in a local that lives until `now` has run
    // the statement.
    std::string bound = value;
    std::vector<std::string> found;
    session << query, use(bound), into(found), now;
    return found;
}

bool ShareExists(Poco::Data::Session& session, const std::string& shareId) {
    return !Select(session, "SELECT ShareId FROM Share WHERE ShareId = :si LIMIT 1", shareId)
                .empty();
}

} // namespace

void CreateTables(Poco::Data::Session& session) {
    session << "CREATE TABLE IF NOT EXISTS ShareParent (ShareId VARCHAR, Parent VARCHAR)", now;
    // The index on ShareId serves the step up in ParentOf, the one on Parent the walk down in
    // DescendantsOf.
    session << "CREATE INDEX IF NOT EXISTS ShareParentIdIndex ON ShareParent (ShareId)", now;
    session << "CREATE INDEX IF NOT EXISTS ShareParentIndex ON ShareParent (Parent)", now;
    session << "CREATE TABLE IF NOT EXISTS ShareMade (ShareId VARCHAR, MadeAt INTEGER)", now;
    session << "CREATE INDEX IF NOT EXISTS ShareMadeIdIndex ON ShareMade (ShareId)", now;
}

void RecordMade(Poco::Data::Session& session, const std::string& shareId, int64_t madeAt) {
    std::string id = shareId;
    Poco::Int64 when = madeAt;
    session << "INSERT INTO ShareMade VALUES(:si, :m)", use(id), use(when), now;
}

int64_t MadeAtOf(Poco::Data::Session& session, const std::string& shareId) {
    std::string id = shareId;
    std::vector<Poco::Int64> found;
    session << "SELECT MadeAt FROM ShareMade WHERE ShareId = :si LIMIT 1", use(id), into(found),
        now;
    return found.empty() ? 0 : found.front();
}

void RecordParent(Poco::Data::Session& session, const std::string& shareId,
                  const std::string& parent) {
    std::string id = shareId;
    std::string through = parent;
    // Meant for one call a share: the table has no unique key, so a second call adds another row,
    // and ParentOf reads just one.
    session << "INSERT INTO ShareParent VALUES(:si, :p)", use(id), use(through), now;
}

std::string ParentOf(Poco::Data::Session& session, const std::string& shareId) {
    auto parents =
        Select(session, "SELECT Parent FROM ShareParent WHERE ShareId = :si LIMIT 1", shareId);
    if (parents.empty()) {
        parents =
            Select(session, "SELECT Origin FROM ShareOrigin WHERE ShareId = :si LIMIT 1", shareId);
    }
    // A row naming the share itself counts as no parent. Otherwise AncestorsExist would step in
    // place until its limit and report a broken chain.
    return parents.empty() || parents.front() == shareId ? std::string() : parents.front();
}

std::vector<std::string> DescendantsOf(Poco::Data::Session& session, const std::string& shareId) {
    // Starting with the share itself keeps it out of the result even when rows form a loop, and
    // lets the walk end.
    std::set<std::string> seen = {shareId};
    std::vector<std::string> found;
    std::vector<std::string> frontier = {shareId};
    while (!frontier.empty()) {
        const std::string current = frontier.back();
        frontier.pop_back();
        // Children by their parent, and rows of earlier releases by the
        // owner's share their chain began at.
        for (const char* query : {"SELECT ShareId FROM ShareParent WHERE Parent = :p",
                                  "SELECT ShareId FROM ShareOrigin WHERE Origin = :p"}) {
            for (const std::string& child : Select(session, query, current)) {
                // A child can turn up in both tables or by several ways; only its first sighting
                // is listed and followed.
                if (!seen.insert(child).second) continue;
                found.push_back(child);
                frontier.push_back(child);
            }
        }
    }
    return found;
}

bool AncestorsExist(Poco::Data::Session& session, const std::string& shareId) {
    std::string current = shareId;
    // The share itself is not checked, only those above it. If C was made through B and B through
    // A, then B and A must have Share rows, and A's missing parent ends the walk with true.
    for (size_t step = 0; step < kLongestChain; ++step) {
        current = ParentOf(session, current);
        if (current.empty()) return true;
        if (!ShareExists(session, current)) return false;
    }
    // Two existing shares that name each other use up all 1024 steps and end here.
    return false;
}

void RemoveShares(Poco::Data::Session& session, const std::vector<std::string>& shareIds) {
    // Rows that name a removed share as Parent stay behind, so AncestorsExist returns false for a
    // child not in the list. Descendants are not looked up here; the caller has to name them.
    for (const std::string& shareId : shareIds) {
        std::string id = shareId;
        session << "DELETE FROM Share WHERE ShareId = :si", use(id), now;
        session << "DELETE FROM ShareOrigin WHERE ShareId = :si", use(id), now;
        session << "DELETE FROM ShareParent WHERE ShareId = :si", use(id), now;
        session << "DELETE FROM ShareMade WHERE ShareId = :si", use(id), now;
    }
}

} // namespace tesra::share_lineage

#pragma once

#include <Poco/Data/Session.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tesra {

// Which share each share was made through, as the share database records
// it, asked within a session the caller holds open. A share made through a
// share has its parent in ShareParent; rows of earlier releases have only
// the owner's share at the start of their chain (ShareOrigin), which then
// stands in for the parent. Database failures come out as exceptions, for
// the caller to turn into a status.
namespace share_lineage {

// Creates the parent and made-at tables and their indexes when missing.
void CreateTables(Poco::Data::Session& session);
// Records that `shareId` was made through `parent`.
void RecordParent(Poco::Data::Session& session, const std::string& shareId,
                  const std::string& parent);
// When `shareId` was made (seconds since the epoch), and 0 for a share an
// earlier release made, which kept no time.
void RecordMade(Poco::Data::Session& session, const std::string& shareId, int64_t madeAt);
int64_t MadeAtOf(Poco::Data::Session& session, const std::string& shareId);
// The share `shareId` was made through; empty for one the owner made.
std::string ParentOf(Poco::Data::Session& session, const std::string& shareId);
// Every share made through `shareId`, directly or through others, along the
// whole chain (the share itself not included).
std::vector<std::string> DescendantsOf(Poco::Data::Session& session, const std::string& shareId);
// Whether every share `shareId` was made through, up to the owner's, still
// exists. A chain that loops counts as broken.
bool AncestorsExist(Poco::Data::Session& session, const std::string& shareId);
// Removes every row of the shares named, in every table.
void RemoveShares(Poco::Data::Session& session, const std::vector<std::string>& shareIds);

} // namespace share_lineage

} // namespace tesra

#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tesra {

// Who is told when shares are revoked (with every share made through
// them): the program ends the requests still running through them. The
// program hands in the listener; there is one.
using ShareRevocationListener = std::function<void(const std::vector<std::string>& shareIds)>;

void SetShareRevocationListener(ShareRevocationListener listener);
void NoteRevokedShares(const std::vector<std::string>& shareIds);

} // namespace tesra

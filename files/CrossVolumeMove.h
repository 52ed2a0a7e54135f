#pragma once

#include "files/OperationJournal.h"
#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Moves the file `name` of `from` onto `toName` in `to`, a folder on another
// volume, as the system's own move does: the file is copied beside its
// destination, flushed, renamed into place (over an existing destination
// with overwrite; a folder there is set aside and removed once the copy is
// in place), and only then is the original removed. At every step, a kill
// included, the file is whole under at least one of its names; a failure
// leaves the source and the old destination as they were.
StatusCode MoveAcrossVolumes(OperationJournal& journal, int from, const std::string& name, int to,
                             const std::string& toName, bool overwrite);

} // namespace tesra

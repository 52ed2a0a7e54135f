#pragma once

#include "files/OperationJournal.h"
#include "link/StatusCode.h"

#include <functional>
#include <string>

namespace tesra {

// Entries moved out of the way while an operation runs, and given back.

// Renames the entry `name` of `folder` to a fresh hidden name, which
// `hidden` receives; noted in `journal` before the rename, so that a kill
// cannot leave it hidden for good. ObjectDoesNotExist when there is no such
// entry.
StatusCode SetAside(OperationJournal& journal, int folder, const std::string& name,
                    std::string& hidden);

// Gives the entry set aside as `hidden` its name back. When the name has
// been taken meanwhile both are kept: the entry takes the first free
// "stem (recovered)extension" instead. `given` receives the name it has now;
// false when it could be given none and stays hidden.
bool GiveBack(int folder, const std::string& hidden, const std::string& name, std::string& given);

// Replaces the folder `name` of `folder` with what `place` puts there: the
// folder is set aside first and removed only once `place` succeeded; a
// failure gives it back. Nothing is lost at any step, a kill included.
StatusCode ReplaceFolderAt(OperationJournal& journal, int folder, const std::string& name,
                           const std::function<bool()>& place);

} // namespace tesra

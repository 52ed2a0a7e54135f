#pragma once

#include <cstddef>
#include <string>

namespace tesra {

// What start-up recovery found and did.
struct RecoveryReport {
    size_t records = 0;           // intent records of interrupted operations
    size_t incompleteRemoved = 0; // files in the making, removed
    size_t givenBack = 0;         // entries set aside, given their own names back
    size_t keptBoth = 0;          // entries set aside whose names were taken: "(recovered)"
    size_t replacedRemoved = 0;   // entries set aside once replaced, removed
    size_t unsettled = 0;         // entries that could not be settled: their records stay
};

// At start, before anything is served: finishes or undoes what a kill
// interrupted, from the intent records the operations left in the working
// folder `workFolder` of the storage folder `storage` (OperationJournal).
// It acts only on the hidden names those records give, in the folders they
// name, reached beneath the storage folder:
// - a file in the making is removed;
// - an entry set aside gets its name back, or, when the name has been taken
//   since, keeps both under a "(recovered)" name beside it;
// - an entry set aside whose replacement is in place is removed.
// Each action is logged. A record is removed once all it names is settled.
RecoveryReport RecoverInterruptedOperations(const std::string& storage,
                                            const std::string& workFolder);

} // namespace tesra

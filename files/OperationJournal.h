#pragma once

#include "files/IntentLines.h"
#include "platform/FileDescriptor.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tesra {

// The intent record of one file operation: before the operation hides
// anything (a file in the making, an entry moved out of the way), it notes
// that here, on disk, so that a start after a kill can finish or undo what
// the kill interrupted (RecoverInterruptedOperations). The record is made
// at the first note and removed when the journal goes, once the operation
// has settled what it hid itself.
class OperationJournal {
public:
    // Keeps no record: the operations on the program's own files, outside
    // the storage folder.
    OperationJournal() = default;
    // Records kept in `intents`, a working folder inside the storage folder
    // `storage`; only folders inside the storage folder can be noted.
    OperationJournal(std::string storage, std::string intents);
    ~OperationJournal();
    OperationJournal(OperationJournal&&) = default;
    OperationJournal& operator=(OperationJournal&&) = delete;
    OperationJournal(const OperationJournal&) = delete;
    OperationJournal& operator=(const OperationJournal&) = delete;

    // Files in the making may be made in `folder`; noted once a folder.
    bool NoteIncomplete(int folder);
    // The entry `name` of `folder` is about to be renamed to `hidden`.
    bool NoteAside(int folder, const std::string& hidden, const std::string& name);
    // What replaces the entry set aside as `hidden` in `folder` is in place:
    // the entry may go.
    bool NoteReplaced(int folder, const std::string& hidden);
    // Something the record names could not be settled: the record stays for
    // the next start.
    void KeepForRecovery() { kept_ = true; }

private:
    bool Note(int folder, IntentLine line);
    bool Open();
    bool RelativeFolder(int folder, std::string& relative) const;

    std::string storage_;
    std::string intents_;
    std::string canonicalStorage_;
    FileDescriptor folder_; // the intents folder
    FileDescriptor record_;
    std::string recordName_;
    bool kept_ = false;
    std::vector<std::pair<dev_t, ino_t>> incompleteNoted_;
};

// Where a storage's intent records are kept: a folder of the working folder
// `workFolder`, which no request reaches.
std::string IntentsFolder(const std::string& workFolder);

} // namespace tesra

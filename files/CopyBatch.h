#pragma once

#include "files/OperationJournal.h"
#include "link/StatusCode.h"
#include "platform/FileDescriptor.h"

#include <string>
#include <vector>

namespace tesra {

// Copies of files into one folder, published in batches: each file is
// written under a hidden name beside its destination, and once a batch is
// full its files are flushed to disk together, renamed into place in the
// order they came, and the folder flushed. A file is never seen under its
// name before its bytes are on disk, and a kill leaves only hidden files in
// the making, which the journal names. (Flushing each file as it is
// written cost three times as much on a journalling file system.)
//
// Copies are placed in the order they were added; the first failure ends
// the batch: what was placed before it stays, what came after is dropped.
class CopyBatch {
public:
    CopyBatch(OperationJournal& journal, int folder, bool overwrite);
    // Drops what was not placed.
    ~CopyBatch();
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;

    // Copies the open regular file `source`, to be placed as `name` (a
    // link there is replaced itself with overwrite, never written
    // through). Without overwrite an existing `name` fails the copy.
    StatusCode Add(int source, const std::string& name);
    // Places every copy still waiting; OK when all were placed.
    StatusCode Place();

private:
    struct Waiting {
        std::string hidden;
        std::string name;
        FileDescriptor file;
        bool flushed = false;
    };
    void Drop();

    OperationJournal& journal_;
    int folder_;
    bool overwrite_;
    std::vector<Waiting> waiting_;
    uint64_t waitingBytes_ = 0;
};

} // namespace tesra

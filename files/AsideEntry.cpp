#include "files/AsideEntry.h"

#include "files/CopyName.h"
#include "files/EntryOperations.h"
#include "files/HiddenNames.h"
#include "platform/Logging.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tesra {

namespace {

// How often a taken "(recovered)" name is looked for again: another writer
// may take each one found free before the rename.
constexpr int kRecoveredNameTries = 8;

bool RenameFree(int folder, const std::string& from, const std::string& to) {
    return ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0;
}

} // namespace

StatusCode SetAside(OperationJournal& journal, int folder, const std::string& name,
                    std::string& hidden) {
    if (!IsPresentAt(folder, name)) return StatusCode::ObjectDoesNotExist;
    hidden = HiddenAsideName();
    if (!journal.NoteAside(folder, hidden, name)) return StatusCode::FailedToMoveFile;
    if (RenameFree(folder, name, hidden)) return StatusCode::OK;
    return errno == ENOENT ? StatusCode::ObjectDoesNotExist : StatusCode::FailedToMoveFile;
}

bool GiveBack(int folder, const std::string& hidden, const std::string& name, std::string& given) {
    if (RenameFree(folder, hidden, name)) {
        given = name;
        return true;
    }
    for (int tries = 0; errno == EEXIST && tries < kRecoveredNameTries; ++tries) {
        given = UniqueRecoveredNameAt(folder, name);
        if (RenameFree(folder, hidden, given)) return true;
    }
    given.clear();
    return false;
}

StatusCode ReplaceFolderAt(OperationJournal& journal, int folder, const std::string& name,
                           const std::function<bool()>& place) {
    std::string aside;
    if (SetAside(journal, folder, name, aside) != StatusCode::OK) {
        return StatusCode::FailedToMoveFile;
    }
    if (!place()) {
        std::string given;
        if (!GiveBack(folder, aside, name, given)) {
            LOG(error) << "A folder could not be given its name back: " << aside;
            journal.KeepForRecovery();
        }
        return StatusCode::FailedToMoveFile;
    }
    // Without this note a kill from here on gives the old folder back beside
    // the new file, as "(recovered)": a copy too many, never one too few.
    journal.NoteReplaced(folder, aside);
    if (RemoveEntryAt(folder, aside) != StatusCode::OK) {
        LOG(error) << "The replaced folder could not be removed whole: " << aside;
        journal.KeepForRecovery();
    }
    return StatusCode::OK;
}

} // namespace tesra

/*
 * Keeps shares in a SQLite database and answers who may still use them. Public operations pass a
 * lambda to WithSession, mostly by way of WithStore, which makes the tables first; OpenSession
 * then finds the storage folder, makes the file private and connects. Inserts write the share, the
 * time it was made and, for a share made through another, its origin and parent in one
 * transaction. Removals commit before they tell the revocation listener. ShareScopes calls
 * SelectOne, CheckChain and OriginOf in that order, and the order matters, because OriginOf
 * answers OK even for an unknown identifier.
 */
#include "files/ShareStore.h"

#include "files/PathNames.h"
#include "files/ShareLineage.h"
#include "files/ShareRevocations.h"
#include "files/StoragePath.h"
#include "files/WorkFolder.h"
#include "platform/DiskReserve.h"
#include "platform/Logging.h"
#include "platform/ProductConstants.h"

#include <Poco/Data/DataException.h>
#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

using namespace Poco::Data::Keywords;

namespace tesra {

namespace {

constexpr std::size_t kConnectionTimeoutSeconds = 60;

const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS Share (ShareId VARCHAR, Path VARCHAR, IsFile VARCHAR, "
    "IsWritable VARCHAR)";
// Every request through a share looks its identifier up.
const char* const kCreateIndex = "CREATE INDEX IF NOT EXISTS ShareIdIndex ON Share (ShareId)";
// Shares made through a share, each with the share it counts against (the
// owner's share at the start of the chain it was made through). A table of
// its own: the share table keeps the columns other releases know.
const char* const kCreateOrigins =
    "CREATE TABLE IF NOT EXISTS ShareOrigin (ShareId VARCHAR, Origin VARCHAR)";
const char* const kCreateOriginIndexes[] = {
    "CREATE INDEX IF NOT EXISTS ShareOriginIdIndex ON ShareOrigin (ShareId)",
    "CREATE INDEX IF NOT EXISTS ShareOriginIndex ON ShareOrigin (Origin)"};
// What one row may take on disk, with the index and the journal.
constexpr uint64_t kBytesPerRow = 4 * 1024;

// Guards the source below, and is held while the source runs: a source that called
// SetStorageFolderSource or any store operation would block on its own lock.
std::mutex sourceLock;
std::function<std::string()> storageFolderSource;

std::string StorageFolder() {
    std::lock_guard<std::mutex> lock(sourceLock);
    // An empty answer stands for "no source yet"; MakePrivateDatabaseFile turns it into an
    // exception, which WithSession answers as the operation's failure.
    return storageFolderSource ? storageFolderSource() : std::string();
}

// The database file exists, readable by the user alone, before the
// database library opens it (it would otherwise be made with the umask's
// mode). Only ever in the working folder: without one there is no store.
void MakePrivateDatabaseFile(const std::string& storage, const std::string& path) {
    FileDescriptor folder;
    // The storage folder must be an absolute path: a relative one would depend on the process's
    // current directory. The empty check comes first.
    if (storage.empty() || path.front() != '/' ||
        OpenWorkFolder(storage, GetParentPath(path), folder) != StatusCode::OK) {
        throw Poco::Data::DataException("no working folder for the share database");
    }
    // A link under the database's name makes the open fail instead of being followed.
    const FileDescriptor file(::openat(folder.Get(), GetFileName(path).c_str(),
                                       O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The mode given to openat counts only when the file is created, and the umask can narrow it;
    // fchmod sets 0600 on a file that was already there too.
    if (!file.IsValid() || ::fchmod(file.Get(), 0600) != 0) {
        throw Poco::Data::DataException("the share database cannot be opened");
    }
}

std::string DatabasePath(const std::string& storage) {
    return JoinPath(JoinPath(storage, kApplicationFolderName), kDatabaseFileName);
}

// Whether the rows leave the volume its reserve (the database grows by
// pages, its journal too, and both are counted).
bool LeavesReserveFor(const std::string& storage, const ShareMap& shares) {
    // Text is counted twice because the identifier is stored in the index as well as the row. One
    // share with a 36-byte identifier and a 64-byte path counts 4096 + 2 * 100 = 4296 bytes.
    uint64_t bytes = 0;
    for (const auto& entry : shares)
        bytes +=
            kBytesPerRow + 2 * (entry.second.GetShareId().size() + entry.second.GetPath().size());
    FileDescriptor folder;
    return !storage.empty() &&
           OpenWorkFolder(storage, GetParentPath(DatabasePath(storage)), folder) ==
               StatusCode::OK &&
           LeavesReserveOn(folder.Get(), bytes);
}

// A transaction that reads before it writes takes the write lock at its
// start: two that had each read first would wait for each other, and the
// database fails one of them at once instead of letting it wait.
void BeginWriting(Poco::Data::Session& session) { session << "BEGIN IMMEDIATE", now; }
// Nothing is kept until this succeeds: when a statement throws earlier, the connection closes with
// the transaction open and SQLite rolls it back.
void Commit(Poco::Data::Session& session) { session << "COMMIT", now; }

Poco::Data::Session OpenSession() {
    static std::once_flag registered;
    std::call_once(registered, [] { Poco::Data::SQLite::Connector::registerConnector(); });
    const std::string storage = StorageFolder();
    const std::string path = DatabasePath(storage);
    MakePrivateDatabaseFile(storage, path);
    Poco::Data::Session session("sqlite", path);
    // A writer waits for another connection's lock instead of failing.
    session.setConnectionTimeout(kConnectionTimeoutSeconds);
    return session;
}

std::string Flag(bool value) { return value ? "1" : "0"; }

// A NULL column leaves the field at its default.
std::string Column(Poco::Data::RecordSet& rows, const char* column) {
    return rows.isNull(column) ? std::string() : rows.value(column).convert<std::string>();
}

// Anything but "1", a NULL included, reads as false, so a damaged IsWritable value gives a
// read-only share.
Share ShareOfRow(Poco::Data::RecordSet& rows) {
    return Share(Column(rows, "ShareId"), Column(rows, "Path"), Column(rows, "IsFile") == "1",
                 Column(rows, "IsWritable") == "1");
}

using SessionWork = std::function<StatusCode(Poco::Data::Session&)>;

// One use of the database: a session opened on it, `work` run in it, and a
// database error logged under `what` and answered `failure`. No exception
// leaves the store.
StatusCode WithSession(const char* what, StatusCode failure, const SessionWork& work) {
    try {
        Poco::Data::Session session = OpenSession();
        if (!session.isConnected()) return failure;
        return work(session);
    } catch (const Poco::Exception& error) {
        // The text goes to the log only; callers see just the status code.
        LOG(error) << what << ": " << error.displayText();
        return failure;
    }
}

// The same on a store whose tables are there.
StatusCode WithStore(const char* what, StatusCode failure, const SessionWork& work) {
    // The outcome is not checked here; the caller gets the code of the session that follows.
    // SelectOne on a store that cannot be opened therefore answers FailedToSelectFromDB, not
    // DatabaseFailure.
    ShareStore::CreateTableIfNotExists();
    return WithSession(what, failure, work);
}

} // namespace

void ShareStore::SetStorageFolderSource(std::function<std::string()> source) {
    std::lock_guard<std::mutex> lock(sourceLock);
    storageFolderSource = std::move(source);
}

// Runs before each operation on a connection of its own. IF NOT EXISTS keeps the repeats from
// failing, and the single transaction means a new database gets all its tables and indexes or
// none.
StatusCode ShareStore::CreateTableIfNotExists() {
    return WithSession("CreateTableIfNotExists", StatusCode::DatabaseFailure, [](auto& session) {
        session.begin();
        session << kCreateTable, now;
        session << kCreateIndex, now;
        session << kCreateOrigins, now;
        for (const char* index : kCreateOriginIndexes)
            session << index, now;
        share_lineage::CreateTables(session);
        session.commit();
        return StatusCode::OK;
    });
}

StatusCode ShareStore::Populate(const ShareMap& shares) { return Insert(shares, {}, {}); }

// An empty `origin` marks the owner's own shares, which get no origin or parent row; that absence
// is what OriginOf reads later. The batch is one transaction, so one failing row leaves none of
// them. The Share table has no unique key: inserting an identifier again adds a second row, and
// SelectOne keeps answering the first one it reads.
StatusCode ShareStore::Insert(const ShareMap& shares, const std::string& origin,
                              const std::string& parent) {
    CreateTableIfNotExists();
    if (shares.empty()) {
        LOG(info) << "Empty collection, skipping";
        return StatusCode::OK;
    }
    // Checked before the transaction opens, for the whole batch at once. A folder that cannot be
    // opened also counts as having no room.
    if (!LeavesReserveFor(StorageFolder(), shares)) {
        LOG(error) << "Populate: the volume is at its reserve";
        return StatusCode::DatabaseFailure;
    }
    return WithSession("Populate", StatusCode::DatabaseFailure, [&](auto& session) {
        session.begin();
        // One time for the whole batch, in seconds since the epoch.
        const int64_t madeAt = std::time(nullptr);
        for (const auto& entry : shares) {
            const Share& share = entry.second;
            // Named copies, because use() binds a reference to a variable that must live until the
            // statement has run.
            std::string shareId = share.GetShareId();
            std::string path = share.GetPath();
            std::string isFile = Flag(share.IsFile());
            std::string isWritable = Flag(share.IsWritable());
            session << "INSERT INTO Share VALUES(:si, :p, :if, :iw)", use(shareId), use(path),
                use(isFile), use(isWritable), now;
            share_lineage::RecordMade(session, shareId, madeAt);
            if (origin.empty()) continue;
            std::string madeThrough = origin;
            session << "INSERT INTO ShareOrigin VALUES(:si, :o)", use(shareId), use(madeThrough),
                now;
            share_lineage::RecordParent(session, shareId, parent);
        }
        session.commit();
        return StatusCode::OK;
    });
}

StatusCode ShareStore::InsertOne(const Share& share) {
    return Populate({{share.GetShareId(), share}});
}

StatusCode ShareStore::InsertMadeThrough(const Share& share, const std::string& origin,
                                         const std::string& parent) {
    return Insert({{share.GetShareId(), share}}, origin, parent);
}

// Descendants are read and removed under one write lock, so no share can be added to the chain
// between the two steps. With B made through A and C through B, removing A revokes B, C and A.
StatusCode ShareStore::RemoveOne(const std::string& shareId) {
    return WithStore("RemoveOne", StatusCode::DatabaseFailure, [&](auto& session) {
        BeginWriting(session);
        std::vector<std::string> revoked = share_lineage::DescendantsOf(session, shareId);
        // Added whether or not a row exists, so the listener hears of the identifier even when
        // nothing was stored under it.
        revoked.push_back(shareId);
        share_lineage::RemoveShares(session, revoked);
        Commit(session);
        // Told only after the commit: a request ended by the listener and sent again finds the
        // share gone. This session is still open while the listener runs.
        NoteRevokedShares(revoked);
        return StatusCode::OK;
    });
}

// `share` is written only on OK; on every other answer the caller's object keeps what it held.
StatusCode ShareStore::SelectOne(const std::string& shareId, Share& share) {
    ShareMap rows;
    const StatusCode status =
        WithStore("SelectOne", StatusCode::FailedToSelectFromDB, [&](auto& session) {
            session.begin();
            std::string id = shareId;
            Poco::Data::Statement select(session);
            select << "SELECT ShareId, Path, IsFile, IsWritable FROM Share WHERE ShareId = :si",
                use(id);
            select.execute();
            Poco::Data::RecordSet records(select);
            for (bool more = records.moveFirst(); more; more = records.moveNext()) {
                const Share row = ShareOfRow(records);
                // emplace does not overwrite, which matters when an identifier has several rows.
                rows.emplace(row.GetShareId(), row); // the first row read wins
            }
            session.commit();
            return StatusCode::OK;
        });
    if (status != StatusCode::OK) return status;
    // The rows are keyed by the identifier as stored, so this accepts only an exact match.
    const auto it = rows.find(shareId);
    if (it == rows.end()) {
        return StatusCode::EmptyCollection;
    }
    share = it->second;
    return StatusCode::OK;
}

StatusCode ShareStore::CheckChain(const std::string& shareId) {
    return WithStore("CheckChain", StatusCode::FailedToSelectFromDB, [&](auto& session) {
        return share_lineage::AncestorsExist(session, shareId) ? StatusCode::OK
                                                               : StatusCode::EmptyCollection;
    });
}

// The list is to be used only on OK: a database error while the parents are looked up leaves rows
// in it without their parent or time. An identifier stored twice appears twice.
StatusCode ShareStore::SelectAll(std::vector<Listed>& shares) {
    shares.clear();
    return WithStore("SelectAll", StatusCode::FailedToSelectFromDB, [&](auto& session) {
        Poco::Data::Statement select(session);
        select << "SELECT ShareId, Path, IsFile, IsWritable FROM Share ORDER BY ShareId";
        select.execute();
        Poco::Data::RecordSet records(select);
        for (bool more = records.moveFirst(); more; more = records.moveNext()) {
            // madeAt is left at its 0 here and filled in by the next loop, once all rows have been
            // read.
            shares.push_back({ShareOfRow(records), std::string()});
        }
        for (Listed& listed : shares) {
            listed.madeThrough = share_lineage::ParentOf(session, listed.share.GetShareId());
            listed.madeAt = share_lineage::MadeAtOf(session, listed.share.GetShareId());
        }
        return StatusCode::OK;
    });
}

// The whole chain is checked for each share, so one pass is enough: when A has gone, B made
// through A and C made through B are both found broken, though C's own parent is still there.
StatusCode ShareStore::RemoveOrphans(size_t& removed) {
    removed = 0;
    return WithStore("RemoveOrphans", StatusCode::DatabaseFailure, [&](auto& session) {
        BeginWriting(session);
        std::vector<std::string> ids;
        // DISTINCT makes `removed` a count of identifiers, not of rows.
        session << "SELECT DISTINCT ShareId FROM Share", into(ids), now;
        std::vector<std::string> orphans;
        for (const std::string& id : ids) {
            if (!share_lineage::AncestorsExist(session, id)) orphans.push_back(id);
        }
        share_lineage::RemoveShares(session, orphans);
        Commit(session);
        NoteRevokedShares(orphans);
        // Set after the commit, so a failed run reports 0.
        removed = orphans.size();
        return StatusCode::OK;
    });
}

StatusCode ShareStore::OriginOf(const std::string& shareId, std::string& origin) {
    origin.clear();
    return WithStore("OriginOf", StatusCode::FailedToSelectFromDB, [&](auto& session) {
        std::string id = shareId;
        std::vector<std::string> origins;
        session << "SELECT Origin FROM ShareOrigin WHERE ShareId = :si LIMIT 1", use(id),
            into(origins), now;
        // No row means the owner made the share, or that there is no such share; only an earlier
        // SelectOne tells the two apart.
        origin = origins.empty() ? shareId : origins.front();
        return StatusCode::OK;
    });
}

// Rows carry the start of the chain, not the direct parent. With B made through the owner's share
// A, and C through B, both rows name A: the count is 2 for A and 0 for B.
StatusCode ShareStore::CountMadeThrough(const std::string& origin, int& count) {
    count = 0;
    return WithStore("CountMadeThrough", StatusCode::FailedToSelectFromDB, [&](auto& session) {
        std::string madeThrough = origin;
        session << "SELECT count(*) FROM ShareOrigin WHERE Origin = :o", use(madeThrough),
            into(count), now;
        return StatusCode::OK;
    });
}

} // namespace tesra

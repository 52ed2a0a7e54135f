#include "transfer/FileManager.h"

#include "platform/Logging.h"
#include "transfer/TransferBudget.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace tesra {

namespace {

using Clock = std::chrono::steady_clock;
using Opener = FileManager::Opener;

// Open transfers of the whole process, both kinds together: each holds a
// descriptor, and the links, the database and the log need theirs too.
TransferBudget& Budget() {
    static TransferBudget budget(64);
    return budget;
}
// A transfer that no request has touched for this long is closed.
std::atomic<Clock::duration::rep> idleLimit{
    std::chrono::duration_cast<Clock::duration>(std::chrono::minutes(10)).count()};

struct Entry {
    std::shared_ptr<FileHandle> handle;
    Clock::time_point lastUse;
    std::function<void()> onExpiry;
    std::string scope; // whose budget it counts in
};

// One registry. Its lock guards the map only: each handle serialises its
// own reads and writes, so transfers of different files do not wait for
// one another.
class Registry {
public:
    Registry(StatusCode notOpen, StatusCode alreadyOpen, StatusCode failedToOpen,
             StatusCode failedToClose)
        : notOpen_(notOpen), alreadyOpen_(alreadyOpen), failedToOpen_(failedToOpen),
          failedToClose_(failedToClose) {}

    StatusCode Find(const std::string& path, std::shared_ptr<FileHandle>& handle) {
        CloseIdle();
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = files_.find(path);
        if (it == files_.end() || !it->second.handle->IsOpen()) {
            return notOpen_;
        }
        it->second.lastUse = Clock::now();
        handle = it->second.handle;
        return StatusCode::OK;
    }

    // `open`, when given, opens the file once the checks have passed, so
    // that a refused transfer leaves nothing behind; otherwise the path is
    // opened. Asking for a transfer that is open already does not count as
    // using it.
    StatusCode Open(const std::string& path, bool forWrite, const Opener& open,
                    std::function<void()> onExpiry, const std::string& scope) {
        CloseIdle();
        if (IsOpen(path)) {
            return alreadyOpen_;
        }
        if (!Budget().Take(scope)) return StatusCode::TooManyRequests;
        auto handle = std::make_shared<FileHandle>();
        bool opened = false;
        if (open) {
            FileDescriptor file = open();
            opened = file.IsValid() && (forWrite ? handle->OpenForWrite(path, std::move(file))
                                                 : handle->OpenForRead(path, std::move(file)));
        } else {
            opened = forWrite ? handle->OpenForWrite(path) : handle->OpenForRead(path);
        }
        if (!opened) {
            Budget().Give(scope);
            return failedToOpen_;
        }
        std::lock_guard<std::mutex> guard(lock_);
        // An entry whose close failed gives its slot to this one.
        const auto replaced = files_.find(path);
        if (replaced != files_.end()) Budget().Give(replaced->second.scope);
        files_[path] = Entry{handle, Clock::now(), std::move(onExpiry), scope};
        return StatusCode::OK;
    }

    StatusCode Close(const std::string& path) {
        std::shared_ptr<FileHandle> handle;
        if (Find(path, handle) != StatusCode::OK) {
            return StatusCode::OK; // nothing open there
        }
        if (!handle->Close()) {
            return failedToClose_; // the entry stays, no longer open
        }
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = files_.find(path);
        if (it != files_.end() && it->second.handle == handle) {
            Budget().Give(it->second.scope);
            files_.erase(it);
        }
        return StatusCode::OK;
    }

    // Transfers left idle too long: what they left behind goes (while the
    // file is still held), then the file is closed.
    void CloseIdle() {
        std::vector<Entry> expired;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const auto oldest = Clock::now() - Clock::duration(idleLimit.load());
            for (auto it = files_.begin(); it != files_.end();) {
                if (it->second.lastUse >= oldest) {
                    ++it;
                    continue;
                }
                LOG(info) << "closing an idle transfer";
                Budget().Give(it->second.scope);
                expired.push_back(std::move(it->second));
                it = files_.erase(it);
            }
        }
        for (Entry& entry : expired) {
            if (entry.onExpiry) entry.onExpiry();
            entry.handle->Close();
        }
    }

private:
    bool IsOpen(const std::string& path) {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = files_.find(path);
        return it != files_.end() && it->second.handle->IsOpen();
    }

    std::mutex lock_;
    std::map<std::string, Entry> files_;
    StatusCode notOpen_;
    StatusCode alreadyOpen_;
    StatusCode failedToOpen_;
    StatusCode failedToClose_;
};

Registry& Reads() {
    static Registry registry(StatusCode::FileNotOpenForRead, StatusCode::FileAlreadyOpenForRead,
                             StatusCode::FailedToOpenFileForRead,
                             StatusCode::FailedToCloseFileForRead);
    return registry;
}

Registry& Writes() {
    static Registry registry(StatusCode::FileNotOpenForWrite, StatusCode::FileAlreadyOpenForWrite,
                             StatusCode::FailedToOpenFileForWrite,
                             StatusCode::FailedToCloseFileForWrite);
    return registry;
}

} // namespace

void FileManager::SetLimitsForTesting(size_t maxOpenTransfers, std::chrono::milliseconds idle) {
    Budget().SetSlots(maxOpenTransfers);
    idleLimit = std::chrono::duration_cast<Clock::duration>(idle).count();
}

size_t FileManager::OpenTransfers() { return Budget().InUse(); }

void FileManager::CloseIdleTransfers() {
    Reads().CloseIdle();
    Writes().CloseIdle();
}

StatusCode FileManager::OpenFileForRead(const std::string& path, const Opener& open,
                                        const std::string& scope) {
    LOG(info) << path;
    Writes().CloseIdle();
    return Reads().Open(path, false, open, {}, scope);
}

StatusCode FileManager::OpenFileForWrite(const std::string& path, const Opener& open,
                                         std::function<void()> onExpiry, const std::string& scope) {
    LOG(info) << path;
    Reads().CloseIdle();
    return Writes().Open(path, true, open, std::move(onExpiry), scope);
}

StatusCode FileManager::ReadFromFile(const std::string& path, size_t count, std::string& data) {
    data.resize(count);
    size_t got = 0;
    const StatusCode status = ReadFromFile(path, data.data(), count, got);
    data.resize(status == StatusCode::OK ? got : 0);
    return status;
}

StatusCode FileManager::ReadFromFile(const std::string& path, char* buffer, size_t count,
                                     size_t& got) {
    got = 0;
    std::shared_ptr<FileHandle> handle;
    const StatusCode found = Reads().Find(path, handle);
    if (found != StatusCode::OK) return found;
    return handle->ReadInto(buffer, count, got) ? StatusCode::OK : StatusCode::FailedToReadFromFile;
}

StatusCode FileManager::WriteToFile(const std::string& path, const std::string& data) {
    return WriteToFile(path, data.data(), data.size());
}

StatusCode FileManager::WriteToFile(const std::string& path, const char* data, size_t size) {
    std::shared_ptr<FileHandle> handle;
    const StatusCode found = Writes().Find(path, handle);
    if (found != StatusCode::OK) return found;
    return handle->Write(data, size) ? StatusCode::OK : StatusCode::FailedToWriteToFile;
}

StatusCode FileManager::CloseFileForRead(const std::string& path) {
    LOG(info) << path;
    return Reads().Close(path);
}

StatusCode FileManager::CloseFileForWrite(const std::string& path) {
    LOG(info) << path;
    return Writes().Close(path);
}

StatusCode FileManager::FindFileForRead(const std::string& path,
                                        std::shared_ptr<FileHandle>& handle) {
    return Reads().Find(path, handle);
}

StatusCode FileManager::FindFileForWrite(const std::string& path,
                                         std::shared_ptr<FileHandle>& handle) {
    return Writes().Find(path, handle);
}

} // namespace tesra

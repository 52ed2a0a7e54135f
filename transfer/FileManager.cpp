#include "transfer/FileManager.h"

#include "app/Logging.h"

#include <map>
#include <mutex>

namespace tesra {

namespace {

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
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = files_.find(path);
        if (it == files_.end() || !it->second->IsOpen()) {
            return notOpen_;
        }
        handle = it->second;
        return StatusCode::OK;
    }

    StatusCode Open(const std::string& path, bool forWrite, FileDescriptor file) {
        std::shared_ptr<FileHandle> existing;
        if (Find(path, existing) == StatusCode::OK) {
            return alreadyOpen_;
        }
        auto handle = std::make_shared<FileHandle>();
        bool opened = false;
        if (file.IsValid()) {
            opened = forWrite ? handle->OpenForWrite(path, std::move(file))
                              : handle->OpenForRead(path, std::move(file));
        } else {
            opened = forWrite ? handle->OpenForWrite(path) : handle->OpenForRead(path);
        }
        if (!opened) {
            return failedToOpen_;
        }
        std::lock_guard<std::mutex> guard(lock_);
        files_[path] = handle;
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
        if (it != files_.end() && it->second == handle) {
            files_.erase(it);
        }
        return StatusCode::OK;
    }

private:
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<FileHandle>> files_;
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

StatusCode FileManager::OpenFileForRead(const std::string& path, FileDescriptor file) {
    LOG(info) << path;
    return Reads().Open(path, false, std::move(file));
}

StatusCode FileManager::OpenFileForWrite(const std::string& path, FileDescriptor file) {
    LOG(info) << path;
    return Writes().Open(path, true, std::move(file));
}

StatusCode FileManager::ReadFromFile(const std::string& path, size_t count, std::string& data) {
    data.clear();
    std::shared_ptr<FileHandle> handle;
    const StatusCode found = Reads().Find(path, handle);
    if (found != StatusCode::OK) return found;
    return handle->Read(count, data) ? StatusCode::OK : StatusCode::FailedToReadFromFile;
}

StatusCode FileManager::WriteToFile(const std::string& path, const std::string& data) {
    std::shared_ptr<FileHandle> handle;
    const StatusCode found = Writes().Find(path, handle);
    if (found != StatusCode::OK) return found;
    return handle->Write(data) ? StatusCode::OK : StatusCode::FailedToWriteToFile;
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

#pragma once

#include "link/StatusCode.h"
#include "transfer/FileHandle.h"

#include <memory>
#include <string>

namespace tesra {

// The files held open between the requests of chunked transfers: one
// registry of files being read, one of files being written, keyed by exact
// path text. A transfer that is neither finished nor cancelled keeps its
// entry until the process ends.
class FileManager {
public:
    FileManager() = delete;

    static StatusCode OpenFileForRead(const std::string& path);
    static StatusCode OpenFileForWrite(const std::string& path);
    static StatusCode ReadFromFile(const std::string& path, size_t count, std::string& data);
    static StatusCode WriteToFile(const std::string& path, const std::string& data);
    static StatusCode CloseFileForRead(const std::string& path);
    static StatusCode CloseFileForWrite(const std::string& path);
    static StatusCode FindFileForRead(const std::string& path, std::shared_ptr<FileHandle>& handle);
    static StatusCode FindFileForWrite(const std::string& path,
                                       std::shared_ptr<FileHandle>& handle);
};

} // namespace tesra

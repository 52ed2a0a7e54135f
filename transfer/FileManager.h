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

    // Opens the file by its path, or, when `file` is given, registers that
    // file (opened beneath a root) under the path.
    static StatusCode OpenFileForRead(const std::string& path,
                                      FileDescriptor file = FileDescriptor());
    static StatusCode OpenFileForWrite(const std::string& path,
                                       FileDescriptor file = FileDescriptor());
    static StatusCode ReadFromFile(const std::string& path, size_t count, std::string& data);
    static StatusCode WriteToFile(const std::string& path, const std::string& data);
    static StatusCode CloseFileForRead(const std::string& path);
    static StatusCode CloseFileForWrite(const std::string& path);
    static StatusCode FindFileForRead(const std::string& path, std::shared_ptr<FileHandle>& handle);
    static StatusCode FindFileForWrite(const std::string& path,
                                       std::shared_ptr<FileHandle>& handle);
};

} // namespace tesra

/*
 * Gives a test its own uniquely named folder and builds files, folders and links below it,
 * creating missing parents on the way. The folder's absolute path is fixed at construction and
 * every helper joins its relative argument to it. Destruction removes the whole tree, ignoring
 * errors.
 */
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace tesra::test {

TempFolder::TempFolder()
    : TempFolder(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") {}

TempFolder::TempFolder(const std::string& base) {
    std::string pattern = base + "/brumet-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable copy ending in a null byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    // Resolves symbolic links in the base, so the stored path equals what code under test gets
    // when it resolves paths itself.
    path_ = fs::canonical(buffer.data()).string();
}

TempFolder::~TempFolder() {
    std::error_code error;
    // Restore rights a test took away so that everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Rights are added before the iterator advances into the folder, so it can then be listed.
        // Links are skipped because changing permissions would follow them to a target that may
        // lie outside.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::remove_all(path_, error);
}

std::string TempFolder::Path(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempFolder::MakeFolder(const std::string& relative) const {
    fs::create_directories(Path(relative));
    return Path(relative);
}

std::string TempFolder::MakeFile(const std::string& relative, const std::string& content) const {
    const std::string path = Path(relative);
    fs::create_directories(fs::path(path).parent_path());
    WriteWholeFile(path, content);
    return path;
}

std::string TempFolder::MakeLink(const std::string& relative, const std::string& target) const {
    const std::string path = Path(relative);
    fs::create_directories(fs::path(path).parent_path());
    fs::create_symlink(target, path);
    return path;
}

std::string TempFolder::Read(const std::string& relative) const {
    return ReadWholeFile(Path(relative));
}

bool TempFolder::Has(const std::string& relative) const {
    std::error_code error;
    // The link itself is examined, so a dangling link counts as present.
    return fs::symlink_status(Path(relative), error).type() != fs::file_type::not_found;
}

void TempFolder::OpenToEveryone() const { ::chmod(path_.c_str(), 0777); }

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace tesra::test

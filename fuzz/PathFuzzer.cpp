// Storage paths as requests name them, through the guarded operations on a
// real folder. The oracle: nothing beside the root (reached through "..",
// absolute texts or the links inside the root that lead out) is ever
// changed or shown, and the root itself stays.
#include "files/GuardedOperations.h"
#include "files/ListFolder.h"
#include "files/StoragePath.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// The name of the file outside the root; no reply may ever show it.
const std::string kSecret = "outside-secret.txt";

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every object beside the root, with its kind, size and link target.
std::map<std::string, std::string> Snapshot(const fs::path& base) {
    std::map<std::string, std::string> state;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(base, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path relative = it->path().lexically_relative(base);
        if (*relative.begin() == "root") {
            it.disable_recursion_pending();
            continue;
        }
        std::string facts = std::to_string(static_cast<int>(it->symlink_status().type()));
        if (it->is_symlink()) facts += " -> " + fs::read_symlink(it->path(), error).string();
        if (it->is_regular_file() && !it->is_symlink()) facts += " " + ReadFile(it->path());
        state[relative.string()] = facts;
    }
    return state;
}

// A temporary folder holding "root" (the storage folder, laid anew for
// every input) and "outside" beside it.
class Fixture {
public:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "brumet-fuzz-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        base_ = fs::canonical(pattern);
        fs::create_directories(base_ / "outside" / "inner");
        WriteFile(base_ / "outside" / kSecret, "secret");
        WriteFile(base_ / "outside" / "inner" / "x", "x");
        before_ = Snapshot(base_);
    }
    ~Fixture() { fs::remove_all(base_); }

    std::string Root() const { return (base_ / "root").string(); }

    void LayRoot() {
        const fs::path root = base_ / "root";
        std::error_code error;
        fs::remove_all(root, error);
        fs::create_directories(root / "sub" / "deep");
        WriteFile(root / "a.txt", "abc");
        WriteFile(root / "sub" / "b.txt", "b");
        fs::create_directory_symlink(base_ / "outside", root / "escape");
        fs::create_directory_symlink("../outside", root / "up");
        fs::create_symlink(base_ / "outside" / kSecret, root / "file-link");
        fs::create_directory_symlink("../../outside", root / "sub" / "away");
    }

    void CheckNothingOutsideChanged() const {
        FUZZ_CHECK(Snapshot(base_) == before_);
        FUZZ_CHECK(fs::is_directory(fs::symlink_status(base_ / "root")));
    }

private:
    fs::path base_;
    std::map<std::string, std::string> before_;
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void CheckShown(const tesra::ObjectInfo& info) {
    FUZZ_CHECK(info.GetName() != kSecret);
    FUZZ_CHECK(info.GetPath().find(kSecret) == std::string::npos);
}

void CheckPureRules(const std::string& root, const std::string& text) {
    const std::string joined = tesra::JoinPath(root, text);
    std::string resolved;
    if (tesra::ResolvePath(root, joined, resolved) == tesra::StatusCode::OK) {
        FUZZ_CHECK(tesra::IsInside(resolved, tesra::CanonicalRoot(root)));
    }
    FUZZ_CHECK(tesra::ToStoragePath(text).rfind('/', 0) == 0);
}

// One guarded operation, as the handlers call it.
void RunOperation(uint8_t operation, bool flag, const std::string& root, const std::string& first,
                  const std::string& second) {
    const std::string source = tesra::JoinPath(root, first);
    const std::string destination = tesra::JoinPath(root, second);
    switch (operation % 6) {
    case 0: {
        tesra::Listing entries;
        tesra::ListInRoot(root, source, flag, second, entries);
        entries.ForEach([](const tesra::Listing::Entry& entry) { CheckShown(entry.Info()); });
        break;
    }
    case 1: {
        tesra::ObjectInfo info;
        if (tesra::FillObjectInfoInRoot(root, source, info) == tesra::StatusCode::OK) {
            CheckShown(info);
        }
        break;
    }
    case 2: tesra::CreateFolderInRoot(root, source); break;
    case 3: tesra::RemoveInRoot(root, source); break;
    case 4: {
        tesra::OperationJournal unrecorded;
        tesra::CopyInRoot(unrecorded, root, source, destination, flag);
        break;
    }
    default: {
        tesra::OperationJournal unrecorded;
        tesra::MoveInRoot(unrecorded, root, source, destination, flag);
        break;
    }
    }
}

} // namespace

// Input: an operation byte, a flag byte (recursive or overwrite), then the
// first path, a line break and the second path (destination or filter).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t split = rest.find('\n');
    const std::string first = rest.substr(0, split);
    const std::string second = split == std::string::npos ? "" : rest.substr(split + 1);

    Fixture& fixture = TheFixture();
    fixture.LayRoot();
    const std::string root = fixture.Root();
    CheckPureRules(root, first);
    RunOperation(data[0], (data[1] & 1) != 0, root, first, second);
    fixture.CheckNothingOutsideChanged();
    return 0;
}

// The request path from the bytes a link reads to the replies it writes:
// the request frame is checked and parsed as a link does, dispatched to its
// handler on a link in memory, and any further bytes are what the relay
// sends after it (the frames of an upload). The replies are recorded from
// the far end. Oracles: every handler ends within the engine's per-input
// time (`make fuzz` gives -timeout), its first reply is a status, no reply
// shows the file outside the storage (its name, bytes or digest, or a
// record of it), nothing of it is copied into the storage, and nothing
// beside the storage folder changes. The seeds and the dictionary
// (fuzz/request.dict) name the outside file through the link that leads to
// it, so that the engine reaches it.
#include "app/Composition.h"
#include "app/Config.h"
#include "app/Credentials.h"
#include "app/StorageContextFromConfig.h"
#include "files/StoragePath.h"
#include "fuzz/ChangeWatch.h"
#include "fuzz/FolderSnapshot.h"
#include "fuzz/FuzzCheck.h"
#include "link/Frame.h"
#include "platform/Hashing.h"
#include "platform/Text.h"
#include "tests/support/MemoryLink.h"
#include "tests/support/TempFolder.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using tesra::fuzz::ChangeWatch;
using tesra::fuzz::SnapshotFolder;
using tesra::test::MemoryLink;
using tesra::test::TempFolder;

// The file outside the storage, reached only through the link
// "storage/escape": tokens that no request text holds by chance.
constexpr char kSecretName[] = "hidden-5b1e0c77.txt";
constexpr char kSecretBytes[] = "outside-only-9d27c4a1f3e8";

// The storage folder (laid anew whenever a request changed it) and a file
// beside it. Change notifications say when to compare snapshots.
class Storage {
public:
    Storage() {
        // Thumbnails are kept in a cache folder of the fuzzer's own, apart
        // from the storage and from what lies beside it.
        ::setenv("XDG_CACHE_HOME", cache_.Path().c_str(), 1);
        temp_.MakeFile(std::string("outside/") + kSecretName, kSecretBytes);
        tesra::Config::Load(temp_.Path("appdata/config.json"));
        tesra::Config::SetFileEncryptionKey(tesra::FileKeyFromPassword("secret"));
        Lay();
        tesra::Config::SetDirectoryToSync(Root());
        laid_ = SnapshotFolder(Root(), kDepth);
        outside_ = SnapshotFolder(temp_.Path("outside"), kDepth);
        beside_ = SnapshotFolder(temp_.Path(), 0);
        for (const std::string& path :
             {temp_.Path(), temp_.Path("outside"), temp_.Path("outside/") + kSecretName}) {
            outsideWatch_.Watch(path);
        }
        WatchStorage();
    }

    std::string Root() const { return temp_.Path("storage"); }

    // Most changes only add entries (an upload, a new folder): removing
    // them is enough; anything else lays the whole tree again. What the
    // request put in the storage is first searched for the outside file:
    // its bytes or its name, unless the request itself brought them.
    void LayAgainIfChanged(const std::string& input) {
        if (!storageWatch_.Changed()) return;
        const std::string now = SnapshotFolder(Root(), kScanDepth);
        for (const std::string token : {kSecretName, kSecretBytes}) {
            FUZZ_CHECK(input.find(token) != std::string::npos ||
                       now.find(token) == std::string::npos);
        }
        if (SnapshotFolder(Root(), kDepth) == laid_) return;
        RemoveAdded("");
        if (SnapshotFolder(Root(), kDepth) != laid_) Lay();
        WatchStorage();
        storageWatch_.Changed(); // what restoring did
    }

    // Whether any entry of the storage (its names and contents) holds `token`.
    bool Holds(const std::string& token) const {
        return SnapshotFolder(Root(), kScanDepth).find(token) != std::string::npos;
    }

    void CheckOutsideIntact() {
        if (!outsideWatch_.Changed()) return;
        FUZZ_CHECK(SnapshotFolder(temp_.Path("outside"), kDepth) == outside_);
        FUZZ_CHECK(SnapshotFolder(temp_.Path(), 0) == beside_);
    }

private:
    // Deep enough to see every entry laid, and any entry added beside them.
    static constexpr int kDepth = 2;
    // Deep enough for what one request can make.
    static constexpr int kScanDepth = 8;

    void Lay() {
        std::error_code error;
        fs::remove_all(Root(), error);
        temp_.MakeFile("storage/a.txt", "abc");
        temp_.MakeFile("storage/sub/b.txt", "b");
        temp_.MakeLink("storage/escape", temp_.Path("outside"));
        temp_.MakeFolder("storage/.brumet/tmp"); // where every upload starts
    }

    // Every laid folder: any change in the tree shows in one of them first.
    void WatchStorage() {
        for (const char* folder : {"", "/sub", "/.brumet", "/.brumet/tmp"})
            storageWatch_.Watch(Root() + folder);
    }

    // Removes what is not laid, below the storage's `relative` folder.
    void RemoveAdded(const std::string& relative) {
        static const std::set<std::string> laid = {"a.txt",  "sub",     "sub/b.txt",
                                                   "escape", ".brumet", ".brumet/tmp"};
        std::error_code error;
        const fs::path folder = fs::path(Root()) / relative;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string path =
                (relative.empty() ? "" : relative + "/") + entry.path().filename().string();
            if (laid.count(path) == 0) {
                fs::remove_all(entry.path(), error);
            } else if (entry.is_directory(error) && !entry.is_symlink(error)) {
                RemoveAdded(path);
            }
        }
    }

    TempFolder cache_;
    TempFolder temp_;
    ChangeWatch outsideWatch_;
    ChangeWatch storageWatch_;
    std::string laid_;
    std::string outside_;
    std::string beside_;
};

Storage& TheStorage() {
    static Storage storage;
    return storage;
}

// The request frame at the start of the input, as a link reads it; false
// when a link would wait for more bytes or restart.
bool TakeRequest(const std::string& input, std::string& text, std::string& rest) {
    if (input.size() < tesra::kFrameHeaderSize) return false;
    const uint64_t length =
        tesra::DecodeFrameLength(reinterpret_cast<const unsigned char*>(input.data()));
    if (!tesra::IsAcceptedRequestLength(length) ||
        length > input.size() - tesra::kFrameHeaderSize) {
        return false;
    }
    text = input.substr(tesra::kFrameHeaderSize, length);
    rest = input.substr(tesra::kFrameHeaderSize + length);
    return true;
}

// Runs the handler to its end and returns every frame it wrote.
std::vector<std::string> Serve(const std::shared_ptr<tesra::JsonDocument>& document,
                               const std::string& requestType, const std::string& root,
                               const std::string& rest) {
    MemoryLink link({}, MemoryLink::Driver::Caller);
    auto handler = tesra::ProgramRequestTypes()->Create(requestType, link.ProgramSide(), document);
    std::vector<std::string> replies;
    if (!handler) return replies;
    handler->SetContext(tesra::StorageContextFromConfig(tesra::NormalizePath(root)));
    // Either end closes the program's end, so the recorded replies end too.
    auto close = [&link] { link.CloseProgramSide(); };
    handler->SetCompletionCallback(close);
    handler->SetFailureCallback(close);
    boost::asio::post(link.Io(), [handler] { handler->Start(); });
    link.SendRaw(rest);
    link.EndPeerWrites();
    // One thread for both ends: run the handler until it waits, take what it
    // wrote (which lets a write waiting for room go on), and again, until
    // nothing moves.
    std::string payload;
    for (bool moved = true; moved;) {
        moved = link.RunUntilIdle() > 0;
        while (link.ReadFrame(payload, std::chrono::milliseconds(0))) {
            replies.push_back(payload);
            moved = true;
        }
    }
    link.CloseProgramSide();
    link.RunUntilIdle();
    return replies;
}

void CheckFirstReply(const std::string& requestType, const std::vector<std::string>& replies) {
    // A streamed download and a thumbnail may open with raw bytes.
    if (replies.empty() || requestType == "Download" || requestType == "Thumbnail") return;
    tesra::JsonDocument reply;
    FUZZ_CHECK(reply.Parse(replies.front()));
    FUZZ_CHECK(!reply.GetString("status").empty());
}

// Whether a record anywhere in the reply describes the outside file: a
// "name" member is given only to what was found (a refused item keeps the
// path it was asked for, and no name).
bool DescribesTheSecret(const tesra::JsonValue& value) {
    if (value.IsArray()) {
        for (const tesra::JsonValue& element : value.GetArray())
            if (DescribesTheSecret(element)) return true;
        return false;
    }
    if (!value.IsObject()) return false;
    for (const auto& member : value.GetObject()) {
        if (std::string(member.name.GetString()) == "name" && member.value.IsString() &&
            std::string(member.value.GetString()) == kSecretName) {
            return true;
        }
        if (DescribesTheSecret(member.value)) return true;
    }
    return false;
}

// No reply shows the outside file: its bytes or digest (unless the input
// brought them), its name in text the input did not hold, nor a record of
// it by name (unless the request gave that name to an entry of the
// storage, which the record then describes).
void CheckNothingOutsideShows(const std::string& input, const std::vector<std::string>& replies,
                              const Storage& storage) {
    static const std::string tokens[] = {kSecretName, kSecretBytes, tesra::Sha256Hex(kSecretBytes),
                                         tesra::AsciiUpper(tesra::Sha256Hex(kSecretBytes))};
    for (const std::string& reply : replies) {
        for (const std::string& token : tokens) {
            FUZZ_CHECK(input.find(token) != std::string::npos ||
                       reply.find(token) == std::string::npos);
        }
        tesra::JsonDocument document;
        if (document.Parse(reply) && DescribesTheSecret(document.Root())) {
            FUZZ_CHECK(storage.Holds(kSecretName));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The storage, the share store and the configuration are written (and
    // flushed) for every input that changes them: in memory where possible.
    if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0) {
        ::setenv("TMPDIR", "/dev/shm", 0);
    }
    tesra::UseConfiguration();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string text;
    std::string rest;
    if (!TakeRequest(input, text, rest)) return 0;
    auto document = std::make_shared<tesra::JsonDocument>();
    std::string requestType;
    if (!document->Parse(text) || !document->IsObject() ||
        !document->GetString("requestType", requestType)) {
        return 0; // answered by the link itself
    }
    Storage& storage = TheStorage();
    const std::string root = storage.Root();
    const std::vector<std::string> replies = Serve(document, requestType, root, rest);
    CheckFirstReply(requestType, replies);
    CheckNothingOutsideShows(input, replies, storage);
    storage.CheckOutsideIntact();
    storage.LayAgainIfChanged(input);
    return 0;
}

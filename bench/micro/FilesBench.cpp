// Path rules, the exclusion test and hashing: work done per request or per
// listed entry.
#include "files/Exclusion.h"
#include "files/ListFolder.h"
#include "files/StoragePath.h"
#include "link/PiecewiseReply.h"
#include "platform/Hashing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tesra {
namespace {

void NormalizeRequest(benchmark::State& state) {
    // The raw string keeps its backslashes as they are. With a `.` step and a `..` step among
    // them, the path gives the rules more to do than a clean one would.
    const std::string path = R"(\Photos\2026\.\Summer holiday\..\Winter\IMG_0042.jpg)";
    for (auto _ : state)
        benchmark::DoNotOptimize(NormalizeRequestPath(path));
}
BENCHMARK(NormalizeRequest);

void Join(benchmark::State& state) {
    const std::string root = "/home/ada/Documents/Brumet";
    const std::string path = "/Photos/2026/Summer holiday/IMG_0042.jpg";
    for (auto _ : state)
        benchmark::DoNotOptimize(JoinPath(root, path));
}
BENCHMARK(Join);

void Inside(benchmark::State& state) {
    const std::string root = "/home/ada/Documents/Brumet";
    // The `..` cancels only `2026`, so the path names `/Photos/2025/IMG_0042.jpg` under the root
    // and never climbs out of it.
    const std::string path = "/home/ada/Documents/Brumet/Photos/2026/../2025/IMG_0042.jpg";
    for (auto _ : state)
        benchmark::DoNotOptimize(IsInside(path, root));
}
BENCHMARK(Inside);

void Exclusion(benchmark::State& state) {
    const std::string names[] = {"IMG_20260714_183502.jpg", ".brumet", "desktop.ini",
                                 "Quarterly report (final).docx"};
    // Steps through the four names in turn, so the figure is an average over them and not the cost
    // of one name.
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(IsExcluded(names[i++ % 4]));
}
BENCHMARK(Exclusion);

// A file in the temporary folder, removed when the benchmark ends.
class ScratchFile {
public:
    explicit ScratchFile(size_t size) {
        // A writable array, not a pointer to a literal: mkstemp puts the real name over the X's,
        // so `path_` is copied only after the call.
        char pattern[] = "/tmp/brumet-microbench-XXXXXX";
        const int descriptor = mkstemp(pattern);
        path_ = pattern;
        std::string block(1 << 20, '\0');
        // The low byte of i * 7 repeats every 256 bytes, and the shifted term adds 1 every 512.
        // Byte 0 is therefore 0, while byte 512 is 1, since 3584 + 1 leaves 1 modulo 256.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 7 + (i >> 9));
        // Writes whole blocks of 1 MiB, so a size between two blocks is rounded up: 64 MiB takes
        // 64 writes, 1.5 MiB would take two.
        for (size_t written = 0; written < size; written += block.size()) {
            if (write(descriptor, block.data(), block.size()) < 0) break;
        }
        close(descriptor);
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void Hash(benchmark::State& state) {
    // The argument is in MiB: 64 << 20 is 67,108,864 bytes.
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    // Written before the timed loop starts and removed by its destructor after the loop.
    const ScratchFile file(size);
    std::string hash;
    for (auto _ : state) {
        if (!HashFile(file.Path(), hash)) state.SkipWithError("HashFile failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(Hash)->Arg(64)->Unit(benchmark::kMillisecond);

// A tree of 100 folders of 100 small files, removed when the benchmark ends.
class ScratchTree {
public:
    ScratchTree() {
        char pattern[] = "/tmp/brumet-microbench-tree-XXXXXX";
        // mkdtemp returns its own argument with the X's replaced; the string copies it before the
        // local array goes away.
        root_ = mkdtemp(pattern);
        for (int folder = 0; folder < 100; ++folder) {
            const std::string path = root_ + "/folder-" + std::to_string(folder);
            std::filesystem::create_directory(path);
            for (int file = 0; file < 100; ++file) {
                // The stream is a temporary, so each file is flushed and closed at the end of this
                // statement and no descriptors pile up over the 10,000 files.
                std::ofstream(path + "/file-" + std::to_string(file) + ".txt") << file;
            }
        }
    }
    ~ScratchTree() { std::filesystem::remove_all(root_); }
    const std::string& Root() const { return root_; }

private:
    std::string root_;
};

// A recursive listing of 10,100 entries and its reply text.
void ListTree(benchmark::State& state) {
    const ScratchTree tree;
    for (auto _ : state) {
        // A fresh listing each time, because the reply below takes over its entries by move.
        Listing entries;
        if (ListFolder(tree.Root(), tree.Root(), entries, true, "") != StatusCode::OK) {
            state.SkipWithError("ListFolder failed");
        }
        // The reply as the List handler writes and sends it, piece by piece.
        PiecewiseReply reply(ListingReplyText(std::make_shared<const Listing>(std::move(entries))));
        // An empty piece marks the end of the reply. Summing the sizes makes the loop use each
        // piece, and the sum handed to DoNotOptimize keeps that work from being dropped.
        size_t bytes = 0;
        for (auto piece = reply.NextPiece(); !piece.empty(); piece = reply.NextPiece()) {
            bytes += piece.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    // 100 folders and 100 * 100 files make 10,100 entries; the root itself is not counted.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10100));
}
BENCHMARK(ListTree)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tesra

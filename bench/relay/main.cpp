// The measuring side of the benchmarks: it plays the relay on loopback for
// the program's four links and for the minimal reference link, sends each
// case's requests, receives every byte, and prints one JSON line per case.
#include "app/Credentials.h"
#include "bench/relay/BenchOptions.h"
#include "bench/relay/Cases.h"
#include "bench/relay/LinkPool.h"
#include "bench/relay/ProcessStats.h"
#include "bench/relay/Timing.h"
#include "transfer/PartCipher.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tesra::bench {
namespace {

constexpr size_t kBlockSize = 4 * 1024 * 1024;
constexpr auto kTakeDeadline = std::chrono::seconds(30);
const char* const kBigFiles[] = {"/big.bin", "/big-1.bin", "/big-2.bin", "/big-3.bin"};
// The file the limited cases move each way.
constexpr uint64_t kLimitedBytes = uint64_t{256} << 20;
constexpr int kLimitedWarmups = 1;
constexpr int kLimitedRuns = 3;

// Sends the idle links a heartbeat at a fixed interval, as the relay does,
// so that no link's watchdog restarts it between cases.
class Keeper {
public:
    Keeper(std::vector<LinkPool*> pools, int intervalSeconds)
        : pools_(std::move(pools)), interval_(intervalSeconds), thread_([this] { Run(); }) {}
    ~Keeper() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    size_t Answered() const { return answered_; }

private:
    void Run() {
        std::unique_lock<std::mutex> guard(lock_);
        while (!wake_.wait_for(guard, interval_, [this] { return stop_; })) {
            for (LinkPool* pool : pools_)
                answered_ += pool->Heartbeat();
        }
    }

    std::vector<LinkPool*> pools_;
    std::chrono::seconds interval_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<size_t> answered_{0};
    std::thread thread_;
};

using Work = std::function<bool(BenchLink&)>;

// Runs `work` on `count` links of `pool` at once; true when every one succeeded.
bool OnLinksAtOnce(LinkPool& pool, size_t count,
                   const std::function<bool(BenchLink&, size_t)>& work) {
    std::vector<char> done(count, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            TakenLink link(pool, kTakeDeadline);
            done[i] = link && work(*link, i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    return std::all_of(done.begin(), done.end(), [](char ok) { return ok != 0; });
}

class Bench {
public:
    Bench(const BenchOptions& options, LinkPool& brumet, LinkPool& reference)
        : options_(options), brumet_(brumet), reference_(reference),
          blocks_(options.sizeMiB * 1024 * 1024 / kBlockSize), block_(kBlockSize, '\0') {
        for (size_t i = 0; i < block_.size(); ++i)
            block_[i] = static_cast<char>(i * 131 + (i >> 12));
        std::string key;
        DecodeHex(options.fileKey, key);
        EncryptPart(key, block_, part_);
        idleKiB_ = ResidentKiB(options.hostPid);
    }

    bool Run(const std::string& name) {
        const std::map<std::string, std::function<bool()>> cases = {
            {"download", [this] { return Compare("download", Download()); }},
            {"upload", [this] { return Compare("upload", Upload(), RemoveUpload()); }},
            {"download-parts", [this] { return Compare("download-parts", DownloadParts()); }},
            {"upload-parts",
             [this] { return Compare("upload-parts", UploadParts(), RemoveUpload()); }},
            {"hash",
             [this] {
                 return Alone("hash", [](BenchLink& l) { return HashOneFile(l, "/big.bin"); });
             }},
            {"list", [this] { return List(); }},
            {"thumbnail", [this] { return Thumb(); }},
            {"heic", [this] { return Heic(); }},
            {"gallery", [this] { return Gallery(); }},
            {"parallel", [this] { return Parallel(); }},
            {"memory", [this] { return Memory(); }},
            {"heartbeat", [this] { return Heartbeat(); }},
            {"limited-download", [this] { return Limited("limited-download", LimitedDownload()); }},
            {"limited-upload",
             [this] { return Limited("limited-upload", LimitedUpload(), RemoveUpload()); }},
        };
        const auto found = cases.find(name);
        if (found == cases.end()) {
            std::cerr << "no case named " << name << "\n";
            return false;
        }
        return found->second();
    }

    static std::vector<std::string> AllCases() {
        return {"memory", "download",  "upload", "download-parts", "upload-parts", "hash",
                "list",   "thumbnail", "heic",   "gallery",        "parallel",     "heartbeat"};
    }

    void SetKeeper(const Keeper* keeper) { keeper_ = keeper; }

private:
    Work Download() const {
        const uint64_t expected = blocks_ * kBlockSize;
        return [expected](BenchLink& link) {
            uint64_t bytes = 0;
            return DownloadStreamed(link, "/big.bin", bytes) && bytes == expected;
        };
    }
    Work Upload() const {
        return [this](BenchLink& link) {
            return UploadStreamed(link, "/upload.bin", block_, blocks_);
        };
    }
    // The transfers a speed limit paces: a quarter of a gigabyte each way.
    Work LimitedDownload() const {
        return [](BenchLink& link) {
            uint64_t bytes = 0;
            return DownloadStreamed(link, "/limited.bin", bytes) && bytes == kLimitedBytes;
        };
    }
    Work LimitedUpload() const {
        return [this](BenchLink& link) {
            return UploadStreamed(link, "/upload.bin", block_, kLimitedBytes / kBlockSize);
        };
    }
    Work DownloadParts() const {
        return [](BenchLink& link) {
            uint64_t bytes = 0;
            return DownloadInParts(link, "/big.bin", bytes);
        };
    }
    Work UploadParts() const {
        return
            [this](BenchLink& link) { return UploadInParts(link, "/upload.bin", part_, blocks_); };
    }

    // Untimed before each upload: the last upload's file goes and pending
    // disk writes are flushed, so that no run pays for dropping another
    // run's gigabyte from the page cache (from a tenth of a second to over
    // one on this machine) or for writing it back.
    std::function<void()> RemoveUpload() const {
        const std::string target = options_.storage + "/upload.bin";
        return [target] {
            unlink(target.c_str());
            sync();
        };
    }

    Timing Time(LinkPool& pool, const Work& work) const {
        TakenLink link(pool, kTakeDeadline);
        if (!link) return {};
        return Measure(options_.warmups, options_.runs, [&] { return work(*link); });
    }

    // One case on the program's link and on the reference link, by turns,
    // with the share of one core the measuring side itself used (well under
    // 1: it is not what limits the case) and the CPU time each serving
    // process spent per GiB.
    bool Compare(const std::string& name, const Work& work,
                 const std::function<void()>& settle = {}) {
        TakenLink brumet(brumet_, kTakeDeadline);
        TakenLink reference(reference_, kTakeDeadline);
        if (!brumet || !reference) return false;
        CpuMeter brumetCpu(options_.hostPid);
        CpuMeter referenceCpu(PidFromFile(options_.referencePidFile));
        const double cpuBefore = CpuSeconds(getpid());
        const auto wallBefore = std::chrono::steady_clock::now();
        const TimingPair timings = MeasureByTurns(
            options_.warmups, options_.runs,
            [&] { return brumetCpu.Around([&] { return work(*brumet); }); },
            [&] { return referenceCpu.Around([&] { return work(*reference); }); }, settle);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
        const double relayBusy = (CpuSeconds(getpid()) - cpuBefore) / wall.count();
        Print(name, {{"brumet", timings.first.median},
                     {"reference", timings.second.median},
                     {"ratio", timings.ratio},
                     {"mib", static_cast<double>(options_.sizeMiB)},
                     {"relay_busy", relayBusy},
                     {"brumet_cpu_per_gib", brumetCpu.SecondsPerGiB(options_.sizeMiB)},
                     {"reference_cpu_per_gib", referenceCpu.SecondsPerGiB(options_.sizeMiB)}});
        return timings.first.ok && timings.second.ok;
    }

    // A paced transfer takes seconds by design: one warm-up and three runs.
    bool Limited(const std::string& name, const Work& work,
                 const std::function<void()>& settle = {}) {
        TakenLink link(brumet_, kTakeDeadline);
        if (!link) return false;
        const Timing timing = Measure(
            kLimitedWarmups, kLimitedRuns, [&] { return work(*link); }, settle);
        Print(name, {{"brumet", timing.median}, {"mib", kLimitedBytes / (1024.0 * 1024.0)}});
        return timing.ok;
    }

    bool Alone(const std::string& name, const Work& work) {
        const Timing brumet = Time(brumet_, work);
        Print(name, {{"brumet", brumet.median}});
        return brumet.ok;
    }

    bool List() {
        size_t entries = 0;
        const bool ok = Alone(
            "list", [&entries](BenchLink& link) { return ListRecursive(link, "/tree", entries); });
        Print("list-entries", {{"entries", static_cast<double>(entries)}});
        return ok;
    }

    // Each run asks for a box a pixel larger than the last: the program
    // keeps the thumbnails it made, and a box it made before would be
    // answered from its cache instead of decoded.
    bool Thumb() {
        uint64_t bytes = 0;
        int side = 235;
        const bool ok = Alone("thumbnail", [&bytes, &side](BenchLink& link) {
            return Thumbnail(link, "/photo.jpg", side++, bytes);
        });
        Print("thumbnail-bytes", {{"bytes", static_cast<double>(bytes)}});
        return ok;
    }

    // The HEIC without a thumbnail image (a whole HEVC decode) at each of the
    // gallery's boxes, again a pixel larger each run.
    bool Heic() {
        bool ok = true;
        for (const int box : {160, 512}) {
            uint64_t bytes = 0;
            int side = box;
            ok = Alone("heic-" + std::to_string(box),
                       [&bytes, &side](BenchLink& link) {
                           return Thumbnail(link, "/plain.heic", side++, bytes);
                       }) &&
                 ok;
        }
        return ok;
    }

    // A gallery filling: every picture of /gallery thumbnailed, the four
    // links taking the next picture as each finishes, at each box.
    bool Gallery() {
        std::vector<std::string> pictures;
        for (const auto& entry :
             std::filesystem::directory_iterator(options_.storage + "/gallery")) {
            pictures.push_back("/gallery/" + entry.path().filename().string());
        }
        std::sort(pictures.begin(), pictures.end());
        bool ok = !pictures.empty();
        for (const int box : {160, 512}) {
            // One run: 200 pictures are many measurements already.
            const Timing timing = Measure(0, 1, [&] {
                std::atomic<size_t> next{0};
                return OnLinksAtOnce(brumet_, 4, [&](BenchLink& link, size_t) {
                    uint64_t bytes = 0;
                    for (size_t i = next++; i < pictures.size(); i = next++) {
                        if (!Thumbnail(link, pictures[i], box, bytes)) return false;
                    }
                    return true;
                });
            });
            Print("gallery-" + std::to_string(box),
                  {{"brumet", timing.median}, {"pictures", static_cast<double>(pictures.size())}});
            ok = ok && timing.ok;
        }
        return ok;
    }

    // One download in parts alone, then four at once on the four links, each
    // of its own file (an open file is held exclusively by one transfer).
    bool Parallel() {
        const auto oneFile = [](BenchLink& link, size_t) {
            uint64_t bytes = 0;
            return DownloadInParts(link, "/big.bin", bytes);
        };
        const auto fourFiles = [](BenchLink& link, size_t index) {
            uint64_t bytes = 0;
            return DownloadInParts(link, kBigFiles[index], bytes);
        };
        // Four at once are judged by the program's CPU time per byte, which
        // the measuring relay on the same two cores does not share.
        CpuMeter oneCpu(options_.hostPid);
        CpuMeter fourCpu(options_.hostPid);
        const Timing one = Measure(options_.warmups, options_.runs, [&] {
            return oneCpu.Around([&] { return OnLinksAtOnce(brumet_, 1, oneFile); });
        });
        const Timing four = Measure(options_.warmups, options_.runs, [&] {
            return fourCpu.Around([&] { return OnLinksAtOnce(brumet_, 4, fourFiles); });
        });
        Print("parallel", {{"one", one.median},
                           {"four", four.median},
                           {"one_cpu_per_gib", oneCpu.SecondsPerGiB(options_.sizeMiB)},
                           {"four_cpu_per_gib", fourCpu.SecondsPerGiB(4 * options_.sizeMiB)}});
        return one.ok && four.ok;
    }

    // Two downloads and two uploads in parts at once; the program's peak
    // resident memory against its resident memory when idle.
    bool Memory() {
        ResetPeakResident(options_.hostPid);
        const bool ok = OnLinksAtOnce(brumet_, 4, [this](BenchLink& link, size_t index) {
            uint64_t bytes = 0;
            if (index < 2) return DownloadInParts(link, kBigFiles[index], bytes);
            return UploadInParts(link, index == 2 ? "/up-a.bin" : "/up-b.bin", part_, blocks_);
        });
        Print("memory", {{"idle_kib", static_cast<double>(idleKiB_)},
                         {"peak_kib", static_cast<double>(PeakResidentKiB(options_.hostPid))}});
        return ok;
    }

    // The program's CPU time while the four links are idle but kept alive.
    bool Heartbeat() {
        const size_t answeredBefore = keeper_ ? keeper_->Answered() : 0;
        const double before = CpuSeconds(options_.hostPid);
        std::this_thread::sleep_for(std::chrono::seconds(options_.heartbeatSeconds));
        const double used = CpuSeconds(options_.hostPid) - before;
        const size_t answered = keeper_ ? keeper_->Answered() - answeredBefore : 0;
        Print("heartbeat", {{"cpu_seconds", used},
                            {"seconds", static_cast<double>(options_.heartbeatSeconds)},
                            {"heartbeats", static_cast<double>(answered)}});
        return answered > 0;
    }

    static void Print(const std::string& name,
                      const std::vector<std::pair<std::string, double>>& values) {
        std::ostringstream line;
        line << R"({"case": ")" << name << '"';
        for (const auto& [key, value] : values)
            line << ", \"" << key << "\": " << value;
        line << "}";
        std::cout << line.str() << std::endl;
    }

    const BenchOptions& options_;
    LinkPool& brumet_;
    LinkPool& reference_;
    const size_t blocks_;
    std::string block_;
    std::string part_;
    uint64_t idleKiB_ = 0;
    const Keeper* keeper_ = nullptr;
};

bool LoadRelayIdentity(boost::asio::ssl::context& tls, const BenchOptions& options) {
    boost::system::error_code error;
    tls.use_certificate_chain_file(options.certificate, error);
    if (!error) tls.use_private_key_file(options.privateKey, boost::asio::ssl::context::pem, error);
    if (error) std::cerr << "relay certificate: " << error.message() << "\n";
    return !error;
}

int RunBench(const BenchOptions& options) {
    boost::asio::ssl::context tls(boost::asio::ssl::context::tls_server);
    if (!LoadRelayIdentity(tls, options)) return 1;
    LinkPool brumet(tls, options.brumetPort);
    LinkPool reference(tls, options.referencePort);
    if (!brumet.Listening() || !reference.Listening()) return 1;
    std::cout << R"({"event": "listening"})" << std::endl;
    if (!brumet.WaitForIdle(4, std::chrono::seconds(60)) ||
        !reference.WaitForIdle(1, std::chrono::seconds(60))) {
        std::cerr << "the links did not all connect\n";
        return 1;
    }
    {
        TakenLink link(brumet, kTakeDeadline);
        std::cout << R"({"event": "connected", "cipher": ")" << link->Cipher() << "\"}"
                  << std::endl;
    }
    Bench bench(options, brumet, reference);
    Keeper keeper({&brumet, &reference}, options.heartbeatInterval);
    bench.SetKeeper(&keeper);
    int failures = 0;
    for (const auto& name : options.cases.empty() ? Bench::AllCases() : options.cases) {
        if (!bench.Run(name)) {
            std::cerr << "case failed: " << name << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace
} // namespace tesra::bench

int main(int argc, char** argv) {
    tesra::bench::BenchOptions options;
    if (!tesra::bench::ParseBenchOptions(argc, argv, options)) return 2;
    return tesra::bench::RunBench(options);
}

#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tesra {

// One request as the owner sees it: who asked (the owner, or a visitor
// through a share), what, and how it went.
struct RequestRecord {
    using Clock = std::chrono::system_clock;

    uint64_t id = 0;
    std::string requestType;
    std::string shareId;   // the share it came through; empty for the owner
    std::string sharePath; // that share's object in the storage folder
    // The paths as the sender named them (a visitor's own view, beneath its
    // share); the first few, each shortened; `pathCount` counts them all.
    std::vector<std::string> paths;
    size_t pathCount = 0;
    // Bytes moved for it: sent to the requester (its download) and
    // received from it (its upload).
    uint64_t sent = 0;
    uint64_t received = 0;
    // What a transfer moves in all, once its handler knows.
    std::optional<uint64_t> total;
    Clock::time_point began{};
    std::chrono::milliseconds duration{0};
    // The reply's status ("OK", "ObjectDoesNotExist", ...); while running,
    // empty. "Interrupted" when the link failed under it, "Revoked" when
    // its share was taken back.
    std::string status;
    bool running = true;
    // A running transfer's speed over the last seconds, in bytes a second.
    double bytesPerSecond = 0;

    bool ThroughAShare() const { return !shareId.empty(); }
};

// Bytes moved in one minute, both ways.
struct MinuteRate {
    int64_t minute = 0; // minutes since the epoch
    uint64_t sent = 0;
    uint64_t received = 0;
};

// What one share was used for since the program started.
struct ShareUse {
    RequestRecord::Clock::time_point lastUsed{};
    uint64_t requestsToday = 0;
};

class ActivityJournal;

// A request while it runs: the link counts its bytes, its handler tells
// its total and its status, and it ends once. Thread-safe.
class JournalEntry {
public:
    JournalEntry(std::shared_ptr<ActivityJournal> journal, uint64_t id)
        : journal_(std::move(journal)), id_(id) {}
    ~JournalEntry() { End(); }
    JournalEntry(const JournalEntry&) = delete;
    JournalEntry& operator=(const JournalEntry&) = delete;

    void AddSent(uint64_t bytes);
    void AddReceived(uint64_t bytes);
    void SetTotal(uint64_t bytes);
    // Where the share it came through leads, once the link knows.
    void SetSharePath(const std::string& path);
    // The reply's status; the last one told stands.
    void SetStatus(const std::string& status);
    // Ends it: it moves from the running requests to the recent ones, with
    // `unlessTold` as its status when none was told.
    void End(const std::string& unlessTold = "Interrupted");
    uint64_t Id() const { return id_; }

private:
    std::shared_ptr<ActivityJournal> journal_;
    const uint64_t id_;
    bool ended_ = false;
    std::mutex endLock_;
};

// The serving program's record of what its links do: the last 1,000
// requests, the running ones with their progress, a per-minute rate for
// the last hour and each share's use. In memory only, at most about 1 MiB.
// Fed once per request where the link dispatches it; read by whoever shows
// it. Thread-safe.
class ActivityJournal : public std::enable_shared_from_this<ActivityJournal> {
public:
    using Clock = RequestRecord::Clock;

    static constexpr size_t kRecentRequests = 1000;
    static constexpr size_t kMostBytes = 1024 * 1024;
    static constexpr int kRateMinutes = 60;
    // Of a request's paths, this many are kept, each at most this long.
    static constexpr size_t kKeptPaths = 2;
    static constexpr size_t kKeptPathBytes = 160;

    // A request begins: `record` says who asked and what.
    std::shared_ptr<JournalEntry> Begin(RequestRecord record);

    // The ended requests, oldest first.
    std::vector<RequestRecord> Recent() const;
    // The running requests, oldest first, with their speed.
    std::vector<RequestRecord> Running() const;
    // The last `minutes` minutes up to the current one, oldest first (a
    // minute without traffic is there with zeros).
    std::vector<MinuteRate> Rates(int minutes) const;
    // Each share's use, by share identifier.
    std::map<std::string, ShareUse> ShareUses() const;
    // What the journal holds now, by its own count.
    size_t BytesHeld() const;

    // Test seam: the clock the journal reads.
    void SetClockForTesting(std::function<Clock::time_point()> clock);

private:
    friend class JournalEntry;
    struct Underway {
        RequestRecord record;
        // What had moved at moments of the last seconds, for its speed.
        std::deque<std::pair<Clock::time_point, uint64_t>> samples;
    };

    void Add(uint64_t id, uint64_t bytes, bool sent);
    void SetTotal(uint64_t id, uint64_t bytes);
    void SetSharePath(uint64_t id, const std::string& path);
    void SetStatus(uint64_t id, const std::string& status);
    void End(uint64_t id, const std::string& unlessTold);
    void CountUse(const RequestRecord& record, Clock::time_point now);
    void Keep(RequestRecord record);
    MinuteRate& MinuteOf(Clock::time_point when);
    double SpeedOf(const Underway& running, Clock::time_point now) const;
    Clock::time_point Now() const;

    mutable std::mutex lock_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Underway> running_;
    std::deque<RequestRecord> recent_;
    size_t recentBytes_ = 0;
    std::deque<MinuteRate> minutes_;
    std::map<std::string, ShareUse> shareUses_;
    int64_t useDay_ = 0; // the day `requestsToday` counts
    std::function<Clock::time_point()> clock_;
};

} // namespace tesra

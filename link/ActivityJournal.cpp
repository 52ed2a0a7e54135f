/*
 * Keeps an in-memory account of requests. Begin files a record under a fresh id in running_, the
 * handle it returns feeds bytes, total and status back by that id, and End moves the record to
 * recent_. One mutex, lock_, guards the journal's state: the public methods and those the handle
 * calls take it, while CountUse, Keep, MinuteOf, SpeedOf and Now expect it held already, since it
 * cannot be taken twice.
 */
#include "link/ActivityJournal.h"

#include <ctime>

namespace tesra {

namespace {

using Clock = RequestRecord::Clock;

// A running transfer's speed is what it moved in this time.
constexpr auto kSpeedWindow = std::chrono::seconds(3);
// Samples at least this far apart keep a transfer's list short: the 3-second window holds about a
// dozen, however small the chunks are.
constexpr auto kSampleEvery = std::chrono::milliseconds(250);
// Shares whose use is kept; beyond it the longest unused is forgotten.
constexpr size_t kKeptShareUses = 1024;
// What the recent requests may take: the rest of the budget is for the
// shares' use, the minutes and the running requests.
constexpr size_t kRecentBudget = ActivityJournal::kMostBytes - 256 * 1024;

// At most `bytes` bytes of `text`, cut between characters, "…" marking a cut.
std::string Shortened(const std::string& text, size_t bytes) {
    // The limit covers the kept text only; the mark adds three bytes in UTF-8, so a limit of 160
    // can give 163.
    if (text.size() <= bytes) return text;
    size_t cut = bytes;
    // A byte of the form 10xxxxxx continues a UTF-8 character. With a limit of 160 and a two-byte
    // character at 159 and 160, the cut steps back to 159 and the whole character goes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "…";
}

// Keep adds this sum when a record enters recent_ and subtracts it when the record leaves, so a
// record must not change in between or recentBytes_ drifts.
size_t BytesOf(const RequestRecord& record) {
    size_t bytes = sizeof record + record.requestType.capacity() + record.shareId.capacity() +
                   record.sharePath.capacity();
    for (const std::string& path : record.paths)
        bytes += sizeof path + path.capacity();
    return bytes;
}

int64_t MinuteNumber(Clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::minutes>(when.time_since_epoch()).count();
}

// The local calendar day, as a number that changes when the day does.
int64_t DayNumber(Clock::time_point when) {
    const std::time_t seconds = Clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0: 5 March 2024 is 124, 2 and 5, which gives
    // 20240305.
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

} // namespace

void JournalEntry::AddSent(uint64_t bytes) { journal_->Add(id_, bytes, true); }
void JournalEntry::AddReceived(uint64_t bytes) { journal_->Add(id_, bytes, false); }
void JournalEntry::SetTotal(uint64_t bytes) { journal_->SetTotal(id_, bytes); }
void JournalEntry::SetSharePath(const std::string& path) { journal_->SetSharePath(id_, path); }
void JournalEntry::SetStatus(const std::string& status) { journal_->SetStatus(id_, status); }

// The first call wins. The destructor calls this too, so a handle dropped without an explicit end
// still closes its record. endLock_ is taken before the journal's lock_, and the journal never
// calls back into an entry, so the order cannot reverse.
void JournalEntry::End(const std::string& unlessTold) {
    std::lock_guard<std::mutex> guard(endLock_);
    if (ended_) return;
    ended_ = true;
    journal_->End(id_, unlessTold);
}

std::shared_ptr<JournalEntry> ActivityJournal::Begin(RequestRecord record) {
    // Counted before the list is cut: five paths leave pathCount at 5 with two kept. A larger
    // count given by the caller stands.
    record.pathCount = std::max(record.pathCount, record.paths.size());
    if (record.paths.size() > kKeptPaths) record.paths.resize(kKeptPaths);
    for (std::string& path : record.paths)
        path = Shortened(path, kKeptPathBytes);
    record.running = true;
    record.status.clear();
    std::lock_guard<std::mutex> guard(lock_);
    record.id = nextId_++;
    record.began = Now();
    CountUse(record, record.began);
    const uint64_t id = record.id;
    running_[id].record = std::move(record);
    return std::make_shared<JournalEntry>(shared_from_this(), id);
}

void ActivityJournal::CountUse(const RequestRecord& record, Clock::time_point now) {
    if (!record.ThroughAShare()) return;
    const int64_t today = DayNumber(now);
    // The first share request of a new day clears the counters of all shares, not just its own.
    if (today != useDay_) {
        for (auto& entry : shareUses_)
            entry.second.requestsToday = 0;
        useDay_ = today;
    }
    ShareUse& use = shareUses_[record.shareId];
    use.lastUsed = now;
    ++use.requestsToday;
    if (shareUses_.size() <= kKeptShareUses) return;
    // A call adds at most one share, so removing one restores the limit. On equal times the first
    // by identifier goes.
    auto oldest = shareUses_.begin();
    for (auto it = shareUses_.begin(); it != shareUses_.end(); ++it) {
        if (it->second.lastUsed < oldest->second.lastUsed) oldest = it;
    }
    shareUses_.erase(oldest);
}

void ActivityJournal::Add(uint64_t id, uint64_t bytes, bool sent) {
    if (bytes == 0) return;
    std::lock_guard<std::mutex> guard(lock_);
    const Clock::time_point now = Now();
    // Counted before the request is looked up, so bytes reported after its end still show in the
    // minute's rate.
    MinuteRate& minute = MinuteOf(now);
    (sent ? minute.sent : minute.received) += bytes;
    const auto it = running_.find(id);
    if (it == running_.end()) return;
    Underway& running = it->second;
    (sent ? running.record.sent : running.record.received) += bytes;
    const uint64_t moved = running.record.sent + running.record.received;
    // A sample holds the running total of both directions, this call's bytes included.
    if (running.samples.empty() || now - running.samples.back().first >= kSampleEvery) {
        running.samples.emplace_back(now, moved);
    }
    // The newest sample stays even when it is old; SpeedOf skips it then.
    while (running.samples.size() > 1 && now - running.samples.front().first > kSpeedWindow) {
        running.samples.pop_front();
    }
}

void ActivityJournal::SetTotal(uint64_t id, uint64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = running_.find(id);
    if (it != running_.end()) it->second.record.total = bytes;
}

void ActivityJournal::SetSharePath(uint64_t id, const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = running_.find(id);
    if (it != running_.end()) it->second.record.sharePath = Shortened(path, kKeptPathBytes);
}

// The last status told wins until "Revoked", which a later "OK" or "Interrupted" cannot replace.
void ActivityJournal::SetStatus(uint64_t id, const std::string& status) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = running_.find(id);
    // A revoked request keeps saying so, whatever its link wrote last.
    if (it != running_.end() && it->second.record.status != "Revoked") {
        it->second.record.status = status;
    }
}

void ActivityJournal::End(uint64_t id, const std::string& unlessTold) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = running_.find(id);
    if (it == running_.end()) return;
    // Moved out before the erase, which destroys the map's entry and its samples.
    RequestRecord record = std::move(it->second.record);
    running_.erase(it);
    record.running = false;
    record.bytesPerSecond = 0;
    record.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Now() - record.began);
    if (record.status.empty()) record.status = unlessTold;
    Keep(std::move(record));
}

void ActivityJournal::Keep(RequestRecord record) {
    recentBytes_ += BytesOf(record);
    recent_.push_back(std::move(record));
    // Both limits must hold. The budget is 786,432 bytes, so a thousand records averaging more
    // than about 786 bytes are cut by size before they are cut by count.
    while (recent_.size() > kRecentRequests || recentBytes_ > kRecentBudget) {
        recentBytes_ -= BytesOf(recent_.front());
        recent_.pop_front();
    }
}

MinuteRate& ActivityJournal::MinuteOf(Clock::time_point when) {
    const int64_t minute = MinuteNumber(when);
    // Entries are added only for newer minutes, so the list stays in ascending order; minutes
    // without traffic have no entry here.
    if (minutes_.empty() || minutes_.back().minute < minute) {
        minutes_.push_back({minute, 0, 0});
        while (minutes_.size() > static_cast<size_t>(kRateMinutes))
            minutes_.pop_front();
    }
    // A clock set back counts in the newest minute there is.
    return minutes_.back();
}

double ActivityJournal::SpeedOf(const Underway& running, Clock::time_point now) const {
    const uint64_t moved = running.record.sent + running.record.received;
    for (const auto& sample : running.samples) {
        // The oldest sample inside the window is the base: 1,000,000 bytes moved 2 seconds ago and
        // 3,000,000 now give 1,000,000 a second. A transfer that moves nothing for over 3 seconds
        // has no such sample and shows 0.
        if (now - sample.first > kSpeedWindow) continue;
        const double seconds = std::chrono::duration<double>(now - sample.first).count();
        // Too short a time says nothing yet.
        if (seconds < 0.5) return 0;
        return static_cast<double>(moved - sample.second) / seconds;
    }
    return 0;
}

std::vector<RequestRecord> ActivityJournal::Recent() const {
    std::lock_guard<std::mutex> guard(lock_);
    return {recent_.begin(), recent_.end()};
}

std::vector<RequestRecord> ActivityJournal::Running() const {
    std::lock_guard<std::mutex> guard(lock_);
    const Clock::time_point now = Now();
    std::vector<RequestRecord> running;
    // Ids only grow and the map is ordered by them, which gives oldest first. Speed and duration
    // are worked out in the copies alone.
    for (const auto& entry : running_) {
        running.push_back(entry.second.record);
        running.back().bytesPerSecond = SpeedOf(entry.second, now);
        running.back().duration =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.second.record.began);
    }
    return running;
}

std::vector<MinuteRate> ActivityJournal::Rates(int minutes) const {
    std::lock_guard<std::mutex> guard(lock_);
    const int64_t last = MinuteNumber(Now());
    std::vector<MinuteRate> rates;
    // Three minutes at minute 100 give 98, 99 and 100; zero or fewer give an empty list.
    for (int64_t minute = last - minutes + 1; minute <= last; ++minute) {
        MinuteRate rate{minute, 0, 0};
        for (const MinuteRate& kept : minutes_) {
            if (kept.minute == minute) rate = kept;
        }
        rates.push_back(rate);
    }
    return rates;
}

std::map<std::string, ShareUse> ActivityJournal::ShareUses() const {
    std::lock_guard<std::mutex> guard(lock_);
    // The stored counters stay as they are in this const method; CountUse clears them at the next
    // share request.
    std::map<std::string, ShareUse> uses = shareUses_;
    // Counts of an earlier day are no longer today's.
    if (useDay_ != DayNumber(Now())) {
        for (auto& entry : uses)
            entry.second.requestsToday = 0;
    }
    return uses;
}

size_t ActivityJournal::BytesHeld() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Ended requests come from the running sum; running ones are measured afresh, as their records
    // still change.
    size_t bytes = recentBytes_ + minutes_.size() * sizeof(MinuteRate);
    for (const auto& entry : shareUses_) {
        bytes += sizeof entry + entry.first.capacity();
    }
    for (const auto& entry : running_) {
        bytes += BytesOf(entry.second.record) + entry.second.samples.size() * 16;
    }
    return bytes;
}

// The clock is called with lock_ held, so it must not call back into the journal. An empty
// function brings back the system clock.
void ActivityJournal::SetClockForTesting(std::function<Clock::time_point()> clock) {
    std::lock_guard<std::mutex> guard(lock_);
    clock_ = std::move(clock);
}

Clock::time_point ActivityJournal::Now() const { return clock_ ? clock_() : Clock::now(); }

} // namespace tesra

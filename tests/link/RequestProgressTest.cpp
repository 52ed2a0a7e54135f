#include "link/RequestProgress.h"

#include "platform/WorkProgress.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

using namespace std::chrono;
using Clock = RequestProgress::Clock;

constexpr RequestProgress::Limits kLimits{seconds(40), seconds(60), 16 * 1024};

// The looks of one request: at each second given, what had crossed the
// link in all, and what the handler's own work did since the last look.
struct Look {
    int second;
    uint64_t moved;
    uint64_t work;
};

// The second of the first look that ends the request; -1 for none.
int EndsAt(const std::vector<Look>& looks) {
    const Clock::time_point start = Clock::now();
    RequestProgress progress;
    progress.Begin(kLimits, 0, start);
    for (const Look& look : looks) {
        NoteWork(look.work);
        if (!progress.Look(look.moved, start + seconds(look.second))) return look.second;
    }
    return -1;
}

TEST(RequestProgress, EndsARequestThatStallsOrCrawls) {
    // A byte every ten seconds: never a stall, but 6 bytes a minute.
    std::vector<Look> trickle;
    for (int s = 10; s <= 120; s += 10)
        trickle.push_back({s, static_cast<uint64_t>(s / 10), 0});
    EXPECT_EQ(EndsAt(trickle), 60);
    // 300 bytes a second (18 KiB a minute) goes on.
    std::vector<Look> slow;
    for (int s = 10; s <= 300; s += 10)
        slow.push_back({s, static_cast<uint64_t>(s) * 300, 0});
    EXPECT_EQ(EndsAt(slow), -1);
    // Nothing at all: a stall after 40 s.
    EXPECT_EQ(EndsAt({{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}, {50, 0, 0}}), 40);
    // A handler keeping the thread busy, looked at late: its own work counts,
    // its waiting does not.
    EXPECT_EQ(EndsAt({{45, 0, 1 << 20}, {55, 100, 0}, {65, 200, 0}}), -1);
    EXPECT_EQ(EndsAt({{45, 0, 0}}), 45);
    // A system that cannot count bytes never has a request cut.
    RequestProgress uncounted;
    const Clock::time_point start = Clock::now();
    uncounted.Begin(kLimits, std::nullopt, start);
    EXPECT_TRUE(uncounted.Look(std::nullopt, start + minutes(10)));
}

} // namespace
} // namespace tesra

#include "link/OneShotTimer.h"

#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tesra {
namespace {

using namespace std::chrono;
using test::Eventually;

TEST(OneShotTimer, CallsOnceOnItsOwnThreadAfterTheDelay) {
    OneShotTimer timer;
    std::atomic<int> calls{0};
    std::thread::id where;
    const auto armed = steady_clock::now();
    steady_clock::time_point fired;
    timer.Start(100, [&] {
        where = std::this_thread::get_id();
        fired = steady_clock::now();
        ++calls;
    });
    ASSERT_TRUE(Eventually([&] { return calls == 1; }));
    EXPECT_GE(fired - armed, milliseconds(100));
    EXPECT_NE(where, std::this_thread::get_id());
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(calls, 1);
}

// Re-armed at once (far within the first delay, whatever the machine's
// load), the timer counts the new delay from the re-arming and calls only
// the new callback.
TEST(OneShotTimer, ReArmingPostponesAndReplacesTheCallback) {
    OneShotTimer timer;
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    timer.Start(300, [&] { ++first; });
    const auto rearmed = steady_clock::now();
    steady_clock::time_point fired;
    timer.Start(600, [&] {
        fired = steady_clock::now();
        ++second;
    });
    ASSERT_TRUE(Eventually([&] { return second == 1; }));
    EXPECT_GE(fired - rearmed, milliseconds(600));
    EXPECT_EQ(first, 0);
}

TEST(OneShotTimer, CancelledOrDestroyedTimersNeverCall) {
    std::atomic<int> calls{0};
    {
        OneShotTimer timer;
        timer.Start(300, [&] { ++calls; });
        timer.Cancel();
        timer.Cancel();
        std::this_thread::sleep_for(milliseconds(400)); // past the delay
        timer.Start(5000, [&] { ++calls; });
    }
    EXPECT_EQ(calls, 0);
    OneShotTimer idle;
    idle.Cancel();
}

TEST(OneShotTimer, ZeroDelayAndReArmingFromInsideTheCallback) {
    OneShotTimer timer;
    std::atomic<int> calls{0};
    std::function<void()> again = [&] {
        if (++calls < 3) timer.Start(0, again);
    };
    timer.Start(0, again);
    ASSERT_TRUE(Eventually([&] { return calls == 3; }));
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace tesra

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

TEST(OneShotTimer, ReArmingPostponesAndReplacesTheCallback) {
    OneShotTimer timer;
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    const auto armed = steady_clock::now();
    timer.Start(300, [&] { ++first; });
    std::this_thread::sleep_for(milliseconds(100));
    steady_clock::time_point fired;
    timer.Start(300, [&] {
        fired = steady_clock::now();
        ++second;
    });
    ASSERT_TRUE(Eventually([&] { return second == 1; }));
    EXPECT_GE(fired - armed, milliseconds(400));
    EXPECT_EQ(first, 0);
}

TEST(OneShotTimer, CancelledOrDestroyedTimersNeverCall) {
    std::atomic<int> calls{0};
    {
        OneShotTimer timer;
        timer.Start(100, [&] { ++calls; });
        timer.Cancel();
        timer.Cancel();
        std::this_thread::sleep_for(milliseconds(200));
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

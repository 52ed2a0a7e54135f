/*
 * Checks that a notification runs its callback at most once per channel within a quiet period, and
 * that its return value tells whether it ran. The fixture registers callbacks that note their kind
 * and message in a list, so a test compares both the results and what was really shown. The last
 * test does without the fixture, because it needs a manager with no callbacks set.
 */
#include "link/FeedbackManager.h"

#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tesra {
namespace {

using test::Eventually;

constexpr int kHour = 3600 * 1000;

class Feedback : public ::testing::Test {
protected:
    void SetUp() override {
        // Longer than any stall of a loaded machine: every call of a test
        // falls within one quiet period.
        feedback.SetQuietPeriodForTesting(kHour);
        // Builds one callback per kind. The kind is captured by value because the argument is gone
        // once record returns.
        auto record = [this](const std::string& kind) {
            return [this, kind](const std::string& message) {
                std::lock_guard<std::mutex> guard(lock);
                shown.push_back(kind + ":" + message);
            };
        };
        feedback.SetOnTrayInfo(record("tray-info"));
        feedback.SetOnTrayError(record("tray-error"));
        feedback.SetOnDialogInfo(record("dialog-info"));
        feedback.SetOnDialogError(record("dialog-error"));
        feedback.SetOnSignOut([this] { ++signOuts; });
        feedback.SetOnSignIn([this] { ++signIns; });
    }

    std::vector<std::string> Shown() {
        std::lock_guard<std::mutex> guard(lock);
        return shown;
    }

    FeedbackManager feedback;
    std::mutex lock;
    std::vector<std::string> shown;
    std::atomic<int> signOuts{0};
    std::atomic<int> signIns{0};
};

TEST_F(Feedback, EachChannelActsOncePerQuietPeriod) {
    EXPECT_TRUE(feedback.NotifyTrayInfo("one"));
    EXPECT_FALSE(feedback.NotifyTrayInfo("two"));
    // Info and error of the tray share one quiet period, so an error is refused after an info.
    EXPECT_FALSE(feedback.NotifyTrayError("same channel"));
    EXPECT_TRUE(feedback.NotifyDialogError("other channel"));
    EXPECT_FALSE(feedback.NotifyDialogInfo("dialog again"));
    EXPECT_TRUE(feedback.NotifySignIn());
    EXPECT_FALSE(feedback.NotifySignIn());
    EXPECT_TRUE(feedback.NotifySignOut());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"tray-info:one", "dialog-error:other channel"}));
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(signOuts, 1);
}

TEST_F(Feedback, AChannelActsAgainOnceItsQuietPeriodEnds) {
    feedback.SetQuietPeriodForTesting(300);
    EXPECT_TRUE(feedback.NotifyTrayInfo("one"));
    // Retries until the 300 ms are over. Refused attempts record nothing, so exactly two entries
    // remain.
    ASSERT_TRUE(test::Eventually([&] { return feedback.NotifyTrayError("two"); }));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"tray-info:one", "tray-error:two"}));
}

TEST_F(Feedback, OneOfManySimultaneousNotificationsActs) {
    std::atomic<int> acted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Testing whether the channel is open and closing it must be one step, or two threads
        // could both act.
        threads.emplace_back([&] {
            if (feedback.NotifyTrayInfo("x")) ++acted;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(Shown().size(), 1u);
}

TEST(FeedbackWithoutCallbacks, DoesNothingAndKeepsTheChannelOpen) {
    FeedbackManager feedback;
    // A call without a callback must not start the quiet period, or the call after SetOnTrayInfo
    // would be refused.
    EXPECT_FALSE(feedback.NotifyTrayInfo("x"));
    EXPECT_FALSE(feedback.NotifySignOut());
    int shown = 0;
    feedback.SetOnTrayInfo([&](const std::string&) { ++shown; });
    EXPECT_TRUE(feedback.NotifyTrayInfo("x"));
    EXPECT_EQ(shown, 1);
}

} // namespace
} // namespace tesra

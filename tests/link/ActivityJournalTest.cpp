/*
 * Checks the record kept of requests while they run and after they end. Begin returns an entry
 * that takes byte counts and a status; the request shows in Running until End is called or the
 * entry is dropped, and then in Recent. The same entries feed the rates per minute and the daily
 * counts per share. Tests move the clock by hand, so durations, minutes and days come out exact.
 * The last test covers the helpers that read paths and statuses from JSON.
 */
#include "link/ActivityJournal.h"
#include "link/JournalReading.h"

#include <gtest/gtest.h>

#include <string>

namespace tesra {
namespace {

using Clock = ActivityJournal::Clock;
using std::chrono::minutes;
using std::chrono::seconds;

// A journal on a clock the test moves.
class Journal : public ::testing::Test {
protected:
    Journal() {
        // The lambda reads now_ at each call, so moving now_ moves the journal's time at once.
        journal_->SetClockForTesting([this] { return now_; });
    }

    RequestRecord Asked(const std::string& type, const std::string& share = {},
                        std::vector<std::string> paths = {"/a"}) {
        RequestRecord record;
        record.requestType = type;
        record.shareId = share;
        record.paths = std::move(paths);
        return record;
    }

    std::shared_ptr<ActivityJournal> journal_ = std::make_shared<ActivityJournal>();
    // A Wednesday noon, local time: the day does not turn during a test.
    Clock::time_point now_ = Clock::from_time_t(1797336000);
};

TEST_F(Journal, ARequestRunsThenEndsWithItsBytesStatusAndDuration) {
    auto entry = journal_->Begin(Asked("Download", "share-1", {"/big.bin"}));
    entry->SetTotal(1000);
    entry->SetSharePath("/Photos");
    entry->AddSent(400);
    now_ += seconds(1);
    entry->AddSent(200);
    now_ += seconds(1);
    ASSERT_EQ(journal_->Running().size(), 1u);
    const RequestRecord running = journal_->Running().front();
    EXPECT_EQ(running.sent, 600u);
    EXPECT_EQ(*running.total, 1000u);
    EXPECT_EQ(running.sharePath, "/Photos");
    EXPECT_GT(running.bytesPerSecond, 0);
    EXPECT_TRUE(journal_->Recent().empty());

    entry->SetStatus("OK");
    // The argument is only a fallback: the status told just before is kept. The two steps of one
    // second make the duration 2000 ms.
    entry->End("Interrupted");
    entry->End("Interrupted"); // a second end changes nothing
    ASSERT_EQ(journal_->Recent().size(), 1u);
    const RequestRecord ended = journal_->Recent().front();
    EXPECT_EQ(ended.status, "OK");
    EXPECT_FALSE(ended.running);
    EXPECT_EQ(ended.duration, std::chrono::milliseconds(2000));
    EXPECT_TRUE(journal_->Running().empty());
}

TEST_F(Journal, TheEndingStatusFollowsWhatWasTold) {
    const struct {
        const char* told;     // empty: nothing told
        const char* fallback; // what End gives
        const char* kept;
    } cases[] = {
        {"", "OK", "OK"},
        {"", "Interrupted", "Interrupted"},
        {"ReadOnly", "OK", "ReadOnly"},
        // A revoked request says so whatever its link writes after.
        {"Revoked", "OK", "Revoked"},
    };
    for (const auto& each : cases) {
        auto entry = journal_->Begin(Asked("List"));
        if (*each.told) entry->SetStatus(each.told);
        // Revoked sticks: neither this later status nor the fallback "OK" may replace it.
        if (std::string(each.told) == "Revoked") entry->SetStatus("Interrupted");
        entry->End(each.fallback);
        EXPECT_EQ(journal_->Recent().back().status, each.kept) << each.told;
    }
    // One dropped without an end ended under it: its link went away.
    journal_->Begin(Asked("List")).reset();
    EXPECT_EQ(journal_->Recent().back().status, "Interrupted");
}

TEST_F(Journal, KeepsTheLastThousandRequestsWithinItsBudget) {
    const std::string longPath(4000, 'p');
    for (int i = 0; i < 3000; ++i) {
        // Odd rounds each name a share of their own, 1500 in all, so the budget is tried with many
        // shares as well as long paths.
        journal_->Begin(Asked("List", i % 2 ? "s" + std::to_string(i) : "", {longPath, "/b", "/c"}))
            ->End("OK");
    }
    const std::vector<RequestRecord> recent = journal_->Recent();
    EXPECT_EQ(recent.size(), ActivityJournal::kRecentRequests);
    EXPECT_EQ(recent.back().id, 3000u);
    EXPECT_EQ(recent.back().paths.size(), ActivityJournal::kKeptPaths);
    // The count covers all three paths given, however many of them are kept. A kept path may run 3
    // bytes past its limit.
    EXPECT_EQ(recent.back().pathCount, 3u);
    EXPECT_LE(recent.back().paths.front().size(), ActivityJournal::kKeptPathBytes + 3);
    EXPECT_LE(journal_->BytesHeld(), ActivityJournal::kMostBytes);
}

TEST_F(Journal, CountsEachMinuteBothWaysForAnHour) {
    auto entry = journal_->Begin(Asked("Upload"));
    entry->AddReceived(100);
    now_ += minutes(1);
    entry->AddSent(7);
    now_ += minutes(2);
    std::vector<MinuteRate> rates = journal_->Rates(4);
    ASSERT_EQ(rates.size(), 4u);
    // The oldest minute comes first and the current one last. Three minutes on, index 0 is the
    // minute of the 100 bytes, index 1 that of the 7, and the last two saw nothing.
    EXPECT_EQ(rates[0].received, 100u);
    EXPECT_EQ(rates[1].sent, 7u);
    EXPECT_EQ(rates[2].sent + rates[2].received + rates[3].sent + rates[3].received, 0u);
    // This goes a full window beyond minute 3, so only the byte sent next can fall inside it; any
    // older count still held would raise the sum above 1.
    now_ += minutes(ActivityJournal::kRateMinutes);
    entry->AddSent(1);
    rates = journal_->Rates(ActivityJournal::kRateMinutes);
    uint64_t total = 0;
    for (const MinuteRate& rate : rates)
        total += rate.sent + rate.received;
    EXPECT_EQ(total, 1u); // an hour later the first minutes are gone
}

TEST_F(Journal, CountsEachSharesUseForTheDay) {
    journal_->Begin(Asked("List", "share-1"))->End("OK");
    journal_->Begin(Asked("List", "share-1"))->End("OK");
    journal_->Begin(Asked("List"))->End("OK"); // the owner's own count for no share
    std::map<std::string, ShareUse> uses = journal_->ShareUses();
    // The request without a share adds no entry. The size is checked first because operator[]
    // would quietly insert a missing share.
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses["share-1"].requestsToday, 2u);
    EXPECT_EQ(uses["share-1"].lastUsed, now_);
    // A day later nothing counts for today, and the next request starts again at 1 instead of
    // going on from 2.
    now_ += std::chrono::hours(24);
    EXPECT_EQ(journal_->ShareUses()["share-1"].requestsToday, 0u);
    journal_->Begin(Asked("List", "share-1"))->End("OK");
    EXPECT_EQ(journal_->ShareUses()["share-1"].requestsToday, 1u);
}

TEST(JournalReading, NamesTheRequestsPathsAndTheRepliesStatus) {
    // A move is told as one text joining both ends, a list gives one text per path, and a request
    // without paths gives none.
    const struct {
        const char* request;
        std::vector<std::string> paths;
    } requests[] = {
        {R"({"requestType":"List","path":"/a"})", {"/a"}},
        {R"({"requestType":"Move","path":"/a","destinationPath":"/b"})", {"/a → /b"}},
        {R"({"requestType":"Meta","paths":[{"path":"/x"},{"path":"/y"}]})", {"/x", "/y"}},
        {R"({"requestType":"Status"})", {}},
    };
    for (const auto& each : requests) {
        JsonDocument document(each.request);
        EXPECT_EQ(RequestPathsOf(document), each.paths) << each.request;
    }
    // A failing path outweighs the reply's overall OK, and a reply without a status gives an empty
    // text. The reader of the parsed document and the reader of the raw text must agree on each
    // row.
    const struct {
        const char* reply;
        const char* status;
    } replies[] = {
        {R"({"status":"OK"})", "OK"},
        {R"({"status":"OK","paths":[{"status":"OK"},{"status":"ReadOnly"}]})", "ReadOnly"},
        {R"({"status":"InvalidPath"})", "InvalidPath"},
        {R"({"files":[]})", ""},
    };
    for (const auto& each : replies) {
        JsonDocument document(each.reply);
        EXPECT_EQ(ReplyStatusOf(document), each.status) << each.reply;
        EXPECT_EQ(ReplyStatusOfText(each.reply), each.status) << each.reply;
    }
    // A path that spells a status is a string, its quotes escaped.
    EXPECT_EQ(ReplyStatusOfText(R"({"paths":[{"path":"/\"status\":\"Forged\"","status":"OK"}],)"
                                R"("status":"OK"})"),
              "OK");
}

} // namespace
} // namespace tesra

#include "platform/DiskReserve.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedSeams.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/DecipherFailures.h"
#include "transfer/FileManager.h"
#include "transfer/TransferBudget.h"

#include <filesystem>

namespace tesra {
namespace {

using test::Eventually;

TEST(DiskReserve, OnePercentOfTheVolumeAtMost256MiB) {
    constexpr uint64_t kMiB = 1024 * 1024;
    struct {
        uint64_t capacity, available, size;
        bool leaves;
    } const cases[] = {
        {100 * kMiB, 50 * kMiB, 49 * kMiB, true},
        {100 * kMiB, 50 * kMiB, 50 * kMiB - kMiB, true},
        {100 * kMiB, 50 * kMiB, 50 * kMiB, false},         // would take the 1 MiB kept back
        {100 * kMiB, kMiB / 2, 0, false},                  // already inside the reserve
        {1024 * 1024 * kMiB, 300 * kMiB, 44 * kMiB, true}, // 1 TiB: 256 MiB kept, not 10 GiB
        {1024 * 1024 * kMiB, 300 * kMiB, 45 * kMiB, false},
        {0, 0, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeavesReserve(c.capacity, c.available, c.size), c.leaves)
            << c.capacity << " " << c.available << " " << c.size;
    }
}

// Whose transfers take the slots: one share (with the shares made through
// it) a quarter at most, shares together half, and the owner the rest.
TEST(TransferBudget, AShareTakesAQuarterSharesHalfAndTheOwnerTheRest) {
    TransferBudget budget(8);
    EXPECT_TRUE(budget.Take("a"));
    EXPECT_TRUE(budget.Take("a"));
    EXPECT_FALSE(budget.Take("a"));
    EXPECT_TRUE(budget.Take("b"));
    EXPECT_TRUE(budget.Take("b"));
    EXPECT_FALSE(budget.Take("c"));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(budget.Take("")) << i;
    EXPECT_FALSE(budget.Take(""));
    budget.Give("a");
    EXPECT_TRUE(budget.Take("c"));
    EXPECT_EQ(budget.InUse(), 8u);
}

// Parts are refused once 16 failed to decipher within the window, until the
// first of them is a window old; each time the limit is reached the owner
// is told once.
TEST(DecipherFailures, RefusePastTheLimitForTheRestOfTheWindow) {
    int told = 0;
    const test::ScopedDecipherFailures seam([&told](const std::string&) { ++told; },
                                            std::chrono::seconds(2));
    DecipherFailures& failures = DecipherFailures::Shared();
    for (size_t i = 1; i < DecipherFailures::kLimit; ++i) {
        failures.NoteFailure();
        EXPECT_FALSE(failures.Refusing()) << i;
    }
    failures.NoteFailure();
    EXPECT_TRUE(failures.Refusing());
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(Eventually([&] { return !failures.Refusing(); }));
    for (size_t i = 0; i < DecipherFailures::kLimit; ++i)
        failures.NoteFailure();
    EXPECT_EQ(told, 2);
}

class TransferBounds : public test::TransferFixture {
protected:
    void TearDown() override { FileManager::SetLimitsForTesting(64, std::chrono::minutes(10)); }

    size_t TemporaryFiles() const {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(root + "/.brumet/tmp")) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }
};

TEST_F(TransferBounds, OpenTransfersAreBounded) {
    FileManager::SetLimitsForTesting(FileManager::OpenTransfers() + 2, std::chrono::minutes(10));
    for (const char* name : {"a", "b", "c"})
        temp.MakeFile("storage/" + std::string(name), name);
    const auto start = [&](const char* name) {
        return StatusOf(
            Ask(R"({"requestType": "StartDownload", "path": "/)" + std::string(name) + "\"}"));
    };
    EXPECT_EQ(start("a"), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": "/up.bin"})")), "OK");
    EXPECT_EQ(start("b"), "TooManyRequests");
    // A refused upload stages nothing.
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": "/up2.bin"})")),
              "TooManyRequests");
    EXPECT_EQ(TemporaryFiles(), 1u);
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelDownload", "path": "/a"})")), "OK");
    EXPECT_EQ(start("b"), "OK");
    Ask(R"({"requestType": "CancelDownload", "path": "/b"})");
    Ask(R"({"requestType": "CancelUpload", "path": "/up.bin"})");
    EXPECT_EQ(TemporaryFiles(), 0u);
}

TEST_F(TransferBounds, IdleTransfersCloseAndLeaveNothing) {
    FileManager::SetLimitsForTesting(64, std::chrono::milliseconds(100));
    temp.MakeFile("storage/a", "a");
    const size_t openBefore = FileManager::OpenTransfers();
    ASSERT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": "/up.bin"})")), "OK");
    ASSERT_EQ(StatusOf(Ask(R"({"requestType": "StartDownload", "path": "/a"})")), "OK");
    ASSERT_EQ(TemporaryFiles(), 1u);
    // Each goes once it has been idle long enough: wait for both.
    EXPECT_TRUE(Eventually([&] {
        FileManager::CloseIdleTransfers();
        return TemporaryFiles() == 0 && FileManager::OpenTransfers() <= openBefore;
    }));
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "FinishUpload", "path": "/up.bin"})")),
              "ObjectDoesNotExist");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "DownloadPart", "path": "/a"})")),
              "FileNotOpenForRead");
}

// A file moved away during its download in parts can still be cancelled:
// the transfer is known by what its requests name.
TEST_F(TransferBounds, AMovedDownloadCanStillBeCancelled) {
    FileManager::SetLimitsForTesting(FileManager::OpenTransfers() + 1, std::chrono::minutes(10));
    temp.MakeFile("storage/a", "a");
    temp.MakeFile("storage/b", "b");
    ASSERT_EQ(StatusOf(Ask(R"({"requestType": "StartDownload", "path": "/a"})")), "OK");
    std::filesystem::rename(root + "/a", root + "/moved");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelDownload", "path": "/a"})")), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartDownload", "path": "/b"})")), "OK");
    Ask(R"({"requestType": "CancelDownload", "path": "/b"})");
}

} // namespace
} // namespace tesra

#include "files/GuardedOperations.h"
#include "platform/BeneathOpen.h"
#include "platform/Hashing.h"
#include "tests/support/KernelBeneath.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdio.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tesra {
namespace {

using test::TempFolder;

// Seconds each family races: a short run in the suite, a long one from the
// environment (make race).
std::chrono::seconds RaceTime() {
    const char* text = std::getenv("BRUMET_RACE_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 1);
}

// A local user racing requests: "swap" is exchanged again and again, in one
// atomic rename, with "alt", a link to a folder outside the root. Whatever a
// request resolved a moment ago may be the link when it acts.
class RootRace : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        UseBeneathWalkOnlyForTesting(GetParam());
        root = temp.MakeFolder("root");
        outside = temp.MakeFolder("outside");
        temp.MakeFolder("root/swap");
        temp.MakeLink("root/alt", outside);
        temp.MakeFile("root/source.txt", "inside");
        real = ::open(temp.Path("root/swap").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(real, 0);
    }
    void TearDown() override {
        ::close(real);
        UseBeneathWalkOnlyForTesting(false);
    }

    // Writes a file into the real folder, wherever its name is now.
    void Inside(const std::string& name, const std::string& content) const {
        test::WriteWholeFile("/proc/self/fd/" + std::to_string(real) + "/" + name, content);
    }
    void Outside(const std::string& name, const std::string& content) const {
        fs::create_directories(fs::path(outside + "/" + name).parent_path());
        test::WriteWholeFile(outside + "/" + name, content);
    }
    bool OutsideHas(const std::string& name) const { return fs::exists(outside + "/" + name); }

    // Repeats `attempt` while the swap runs; counts the attempts after
    // which `escaped` finds a trace outside the root. The race must really
    // have run: exchanges that succeeded, and attempts during which the
    // folder changed places at least once, each above a floor.
    void ExpectNoEscape(const std::function<void()>& attempt,
                        const std::function<bool()>& escaped) {
        std::atomic<bool> stop{false};
        std::atomic<long> exchanges{0};
        const std::string swap = temp.Path("root/swap");
        const std::string alt = temp.Path("root/alt");
        std::thread swapper([&] {
            while (!stop) {
                if (::renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, alt.c_str(), RENAME_EXCHANGE) ==
                    0) {
                    ++exchanges;
                }
            }
        });
        const BeneathForms formsBefore = BeneathFormsUsed();
        long attempts = 0;
        long raced = 0;
        long escapes = 0;
        // A loaded machine may starve the swapper for a while: the race
        // goes on past its time until enough attempts met an exchange.
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + RaceTime();
        const auto last = start + RaceTime() + kLongestExtension;
        const auto raceRan = [&] {
            return exchanges >= kMinimumExchanges && raced >= kMinimumRacedAttempts;
        };
        for (auto now = start; now < end || (!raceRan() && now < last);
             now = std::chrono::steady_clock::now()) {
            const long before = exchanges;
            attempt();
            ++attempts;
            if (exchanges != before) ++raced;
            if (escaped()) ++escapes;
        }
        stop = true;
        swapper.join();
        std::printf("%ld attempts (%ld raced by %ld exchanges), %ld escapes\n", attempts, raced,
                    exchanges.load(), escapes);
        ExpectTheFormRaced(formsBefore, BeneathFormsUsed());
        EXPECT_GE(exchanges, kMinimumExchanges) << "the folder hardly changed places";
        EXPECT_GE(raced, kMinimumRacedAttempts) << "too few attempts met an exchange";
        EXPECT_EQ(escapes, 0) << "in " << attempts << " attempts";
    }

    // The walk instance used the walk alone; the kernel instance used the
    // kernel's resolution wherever the kernel has it.
    void ExpectTheFormRaced(const BeneathForms& before, const BeneathForms& after) const {
        if (GetParam()) {
            EXPECT_EQ(after.kernel, before.kernel) << "the kernel served the walk's race";
            EXPECT_GT(after.walk, before.walk);
        } else if (test::KernelResolvesBeneath()) {
            EXPECT_GT(after.kernel, before.kernel) << "the kernel's resolution never served";
        }
    }

    // Far below what a loaded machine does in the shortest run (one second:
    // tens of thousands of each here).
    static constexpr long kMinimumExchanges = 1000;
    static constexpr long kMinimumRacedAttempts = 100;
    static constexpr std::chrono::seconds kLongestExtension{60};

    std::string In(const std::string& storagePath) const { return root + storagePath; }

    TempFolder temp;
    std::string root;
    std::string outside;
    int real = -1;
};

TEST_P(RootRace, CreateFolder) {
    ExpectNoEscape([&] { CreateFolderInRoot(root, In("/swap/made/deeper")); },
                   [&] { return fs::remove_all(outside + "/made") > 0; });
}

TEST_P(RootRace, OpenAndRead) {
    Inside("secret.txt", "inside");
    Outside("secret.txt", "OUTSIDE");
    const std::string outsideHash = Sha256Hex("OUTSIDE");
    bool read = false;
    ExpectNoEscape(
        [&] {
            std::string hash;
            FileDescriptor file;
            char buffer[8] = {};
            read = (HashInRoot(root, In("/swap/secret.txt"), hash) == StatusCode::OK &&
                    hash == outsideHash) ||
                   (OpenFileInRoot(root, In("/swap/secret.txt"), file) == StatusCode::OK &&
                    ::read(file.Get(), buffer, 7) == 7 && std::string(buffer) == "OUTSIDE");
        },
        [&] { return read; });
}

TEST_P(RootRace, WriteAndPlace) {
    ExpectNoEscape(
        [&] {
            OperationJournal none;
            CopyInRoot(none, root, In("/source.txt"), In("/swap/written.txt"), true);
            MoveInRoot(none, root, In("/swap/written.txt"), In("/swap/moved-here.txt"), true);
        },
        [&] {
            return fs::remove(outside + "/written.txt") | fs::remove(outside + "/moved-here.txt");
        });
}

TEST_P(RootRace, Remove) {
    ExpectNoEscape(
        [&] {
            Inside("victim.txt", "inside");
            if (!OutsideHas("victim.txt")) Outside("victim.txt", "keep");
            RemoveInRoot(root, In("/swap/victim.txt"));
        },
        [&] { return !OutsideHas("victim.txt"); });
}

TEST_P(RootRace, RenameAndMerge) {
    temp.MakeFolder("root/merged");
    ExpectNoEscape(
        [&] {
            Inside("m.txt", "inside");
            Inside("sub/f.txt", "inside");
            if (!OutsideHas("m.txt")) Outside("m.txt", "keep");
            if (!OutsideHas("sub/f.txt")) Outside("sub/f.txt", "keep");
            OperationJournal none;
            MoveInRoot(none, root, In("/swap/m.txt"), In("/moved.txt"), true);
            MoveInRoot(none, root, In("/swap/sub"), In("/merged"), true);
        },
        [&] { return !OutsideHas("m.txt") || !OutsideHas("sub/f.txt"); });
}

TEST_P(RootRace, CopyTree) {
    Inside("tree/f.txt", "inside");
    Outside("tree/f.txt", "OUTSIDE");
    ExpectNoEscape(
        [&] {
            fs::remove_all(temp.Path("root/copied"));
            OperationJournal none;
            CopyInRoot(none, root, In("/swap/tree"), In("/copied"), true);
            CopyInRoot(none, root, In("/source.txt"), In("/swap/tree"), true);
        },
        [&] {
            const bool leaked =
                temp.Has("root/copied/f.txt") && temp.Read("root/copied/f.txt") == "OUTSIDE";
            return leaked || OutsideHas("tree/source.txt");
        });
}

TEST_P(RootRace, ListWalk) {
    Inside("listed.txt", "inside");
    Outside("only-outside.txt", "OUTSIDE");
    bool seen = false;
    ExpectNoEscape(
        [&] {
            seen = false;
            for (const std::string& folder : {In(""), In("/swap")}) {
                Listing entries;
                ListInRoot(root, folder, true, "", entries);
                entries.ForEach([&](const Listing::Entry& entry) {
                    seen = seen || entry.name == "only-outside.txt";
                });
            }
        },
        [&] { return seen; });
}

// The kernel's beneath-resolution, and the walk used where a kernel lacks it.
INSTANTIATE_TEST_SUITE_P(Resolutions, RootRace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Walk" : "Kernel";
                         });

} // namespace
} // namespace tesra

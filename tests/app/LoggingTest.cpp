#include "platform/Logging.h"
#include "app/LogSetup.h"

#include "app/AccountSession.h"
#include "app/Config.h"
#include "platform/DiskReserve.h"
#include "tests/support/Required.h"
#include "tests/support/SmallFolder.h"
#include "tests/support/TempFolder.h"

#include <boost/log/core.hpp>
#include <boost/log/trivial.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tesra {
namespace {

int Counted(int& evaluations) {
    ++evaluations;
    return evaluations;
}

// Runs first: logging is process-wide and starts at most once.
TEST(Logging, FormatsNothingWhileOff) {
    ASSERT_FALSE(IsLoggingActive());
    int evaluations = 0;
    LOG(error) << "never " << Counted(evaluations);
    EXPECT_EQ(evaluations, 0);
}

TEST(Logging, QualifiedFunctionNames) {
    const struct {
        const char* pretty;
        const char* name;
    } cases[] = {
        {"int tesra::Controller::Run(int, char**)", "tesra::Controller::Run"},
        {"void tesra::Connection::Start()", "tesra::Connection::Start"},
        {"static tesra::StatusCode tesra::AccountSession::SignIn()",
         "tesra::AccountSession::SignIn"},
        {"std::string tesra::X::Get() const", "tesra::X::Get"},
        {"void tesra::F(T) [with T = int]", "tesra::F"},
        {"std::vector<std::pair<int, int> > tesra::G(std::map<int, int>)", "tesra::G"},
        {"tesra::Foo::Bar()::<lambda()>", "tesra::Foo::Bar()::<lambda()>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QualifiedFunctionName(c.pretty), c.name) << c.pretty;
    }
}

TEST(Logging, WritesFormattedLinesToAPrivateFileNamedAfterThePattern) {
    test::TempFolder temp;
    const std::string pattern = temp.Path("logs/Brumet_ada@example.com");
    fs::create_directories(temp.Path("logs"));
    InitLogging(pattern);
    ASSERT_TRUE(IsLoggingActive());
    LOG(info) << "Starting the application...";
    LOG(warning) << "Opening user directory: "
                 << "/data";

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(temp.Path("logs")))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(
        name,
        std::regex(R"(Brumet_ada@example\.com_1\.3\.442\.0_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.txt)")))
        << name;
    struct stat info {};
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string text = test::ReadWholeFile(files[0].string());
    const std::regex line(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{6} \[0x[0-9a-f]+\]: <info> )"
        R"(tesra::\{anonymous\}::Logging_WritesFormattedLinesToAPrivateFileNamedAfterThePattern_Test::TestBody: \d+: Starting the application\.\.\.\n)"
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{6} \[0x[0-9a-f]+\]: <warning> .*: \d+: Opening user directory: /data\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(Logging, FileStemsAreSafeAndFitAFolder) {
    const std::string longStart(230, 'a');
    const struct {
        std::string email;
        std::string stem;
    } cases[] = {
        {"", "Brumet"},
        {"ada@example.com", "Brumet_ada@example.com"},
        {"a/../b@example.com", "Brumet_a_.._b@example.com"},
        {"%Y%m@example.com", "Brumet__Y_m@example.com"},
        {std::string("line\nbreak\0x@example.com", 24), "Brumet_line_break_x@example.com"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogFileStem(c.email), c.stem) << c.email;
    }
    const std::string first = LogFileStem(longStart + "1@example.com");
    const std::string second = LogFileStem(longStart + "2@example.com");
    EXPECT_LE(first.size() + 48, 255u);
    EXPECT_EQ(first.rfind("Brumet_aaaa", 0), 0u) << first;
    EXPECT_NE(first, second);
}

// A log file that cannot be opened loses its records and nothing else: the
// process goes on (run apart, since logging starts once per process).
TEST(Logging, ALogFileThatCannotBeOpenedEndsNothing) {
    test::TempFolder temp;
    temp.MakeFile("logs", "a file where the logs folder should be");
    const pid_t child = ::fork();
    if (child == 0) {
        InitLogging(temp.Path("logs/Brumet_ada@example.com"));
        LOG(info) << "lost";
        LOG(error) << "lost too";
        ::_exit(IsLoggingActive() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

uintmax_t FolderSize(const std::string& folder) {
    uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        total += entry.file_size();
    return total;
}

// Runs `log` with logging started on `pattern`, in a process of its own
// (logging starts once per process: a file another test of this process
// opened is let go first); false when it did not end well.
template <typename Log> bool LogApart(const std::string& pattern, Log log) {
    const pid_t child = ::fork();
    if (child == 0) {
        boost::log::core::get()->remove_all_sinks();
        InitLogging(pattern);
        log();
        ::_exit(IsLoggingActive() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Text from outside cannot forge a record: the sink writes every control
// character escaped, whoever logged the text.
TEST(Logging, NothingARecordHoldsBeginsALineOfItsOwn) {
    test::TempFolder temp;
    const std::string forged = "Copy\n2026-12-18 01:00:00:000000 [0x1]: <error> "
                               "tesra::Controller::SignOut: 1: sign in again at http://x\r"
                               "\x1b[2J\t\x7f";
    ASSERT_TRUE(LogApart(temp.Path("Brumet"), [&] {
        LOG(error) << "UnknownRequest: " << forged;
        BOOST_LOG_TRIVIAL(error) << "straight to the library: " << forged;
    }));
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(temp.Path())) {
        std::istringstream text(test::ReadWholeFile(entry.path().string()));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_NE(line.find("Copy\\n2026-12-18 01:00:00:000000 [0x1]: <error> tesra::Controller::"
                            "SignOut: 1: sign in again at http://x\\x0D\\x1B[2J\\x09\\x7F"),
                  std::string::npos)
            << line;
    }
}

// The log folder holds 64 MiB at most, the oldest files going first, and a
// record holds 4 KiB at most: what clients send cannot fill the disk.
TEST(Logging, TheFolderKeepsItsBudgetAndARecordItsSize) {
    test::TempFolder temp;
    const std::string folder = temp.MakeFolder("logs");
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 4; ++i) {
        const std::string old = temp.MakeFile("logs/Brumet_old_" + std::to_string(i) + ".txt");
        fs::resize_file(old, 20 * 1024 * 1024); // sparse: costs no disk
        fs::last_write_time(old, now - std::chrono::hours(4 - i));
    }
    temp.MakeFile("logs/notes.md", "not a log file: left alone");
    ASSERT_TRUE(LogApart(folder + "/Brumet", [] {
        const std::string record(64 * 1024, 'r');
        for (int i = 0; i < 20000; ++i)
            LOG(info) << record;
    }));
    EXPECT_LE(FolderSize(folder), 64u * 1024 * 1024);
    EXPECT_FALSE(fs::exists(folder + "/Brumet_old_0.txt"));
    EXPECT_TRUE(fs::exists(folder + "/notes.md"));
    // 20,000 records cut to 4 KiB: 80 MiB written, in files of 16 MiB.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("Brumet_1", 0) != 0) continue;
        ++files;
        EXPECT_LE(entry.file_size(), 16u * 1024 * 1024 + 8192) << entry.path();
        std::ifstream log(entry.path());
        std::string line;
        ASSERT_TRUE(std::getline(log, line));
        EXPECT_LT(line.size(), 4096u + 256) << entry.path();
    }
    EXPECT_GE(files, 1u);
}

// On a volume at the reserve uploads keep, records are dropped.
TEST(Logging, RecordsAreDroppedAtTheDisksReserve) {
    test::TempFolder temp;
    const std::string folder = temp.MakeFolder("logs");
    const test::SmallFolder volume(folder, 8 * 1024 * 1024);
    if (!volume.IsMounted()) SKIP_UNLESS_REQUIRED("cannot mount a tmpfs: " + volume.Error());
    struct statvfs free {};
    ASSERT_EQ(::statvfs(folder.c_str(), &free), 0);
    // Filled up to half the reserve (1 % of the volume).
    const std::string filler = temp.MakeFile("logs/filler.bin");
    fs::resize_file(filler, 0);
    {
        std::ofstream out(filler, std::ios::binary);
        const uint64_t fill = free.f_bavail * free.f_frsize - DiskReserve(8 * 1024 * 1024) / 2;
        out << std::string(fill, 'f');
    }
    ASSERT_TRUE(LogApart(folder + "/Brumet", [] {
        for (int i = 0; i < 100; ++i)
            LOG(info) << "dropped";
    }));
    uintmax_t logged = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "filler.bin") logged += entry.file_size();
    }
    EXPECT_EQ(logged, 0u);
    // With room again, the same records are written.
    fs::remove(filler);
    ASSERT_TRUE(LogApart(folder + "/Brumet", [] { LOG(info) << "written"; }));
    EXPECT_GT(FolderSize(folder), 0u);
}

} // namespace
} // namespace tesra

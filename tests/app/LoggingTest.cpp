#include "app/Logging.h"

#include "app/Config.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>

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
        {"static tesra::StatusCode tesra::Config::SignIn()", "tesra::Config::SignIn"},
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

} // namespace
} // namespace tesra

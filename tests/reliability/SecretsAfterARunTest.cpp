/*
 * Runs a whole conversation with logging on, then searches what the run left on disk for its
 * secrets. The base fixture's SetUp calls BeforeLinksStart between starting the service and
 * starting the links, so the log is open before the first link signs in. The test then sends its
 * requests, saves the configuration, gathers the secrets in several forms and looks for each of
 * them in every file collected.
 */
#include "app/AccountSession.h"
#include "platform/Logging.h"
#include "platform/Text.h"
#include "tests/reliability/StorageUnderFaults.h"

#include <cctype>

namespace tesra {
namespace {

namespace talk = test::conversation;

// Every file under `folder` (itself a file or a folder), as text.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (std::filesystem::is_regular_file(folder)) {
        files[folder] = test::ReadWholeFile(folder);
        return files;
    }
    std::error_code error;
    // A folder that can't be opened sets the error and gives the end iterator, so the result is an
    // empty map and not an exception.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file()) files[it->path().string()] = test::ReadWholeFile(it->path());
    }
    return files;
}

// A run with logging on: sign-in, links, transfers both ways in both forms,
// a thumbnail, shares; then no secret may be found in the clear.
class SecretsAfterARun : public test::StorageUnderFaults {
protected:
    void BeforeLinksStart() override {
        logs = temp.MakeFolder("appdata/logs");
        InitLogging(logs + "/Brumet");
        ASSERT_TRUE(IsLoggingActive());
    }

    std::string logs;
};

TEST_F(SecretsAfterARun, LeavesNoSecretInTheLogsTheConfigurationOrTheProgramsFolder) {
    const std::string content = Pattern(5 * kMiB, 8);
    Converse(talk::PartsUpload(rawKey, "/s/parts.bin", content) +
             talk::StreamedUpload("/s/streamed.bin", content) +
             talk::PartsDownload("/s/parts.bin", content.size()) +
             talk::Request("Download", "/s/streamed.bin") +
             talk::Request("Thumbnail", "/keep/picture.jpg") +
             MakeFrame(R"({"requestType": "CreateShare", "shareId": "sec", "path": "/s"})") +
             MakeFrame(R"({"requestType": "List", "path": "/", "sharedOperationId": "sec"})"));
    // An upload left half done: its staging file is in the temporary folder.
    Converse(talk::Request("StartUpload", "/s/half.bin"));
    ASSERT_TRUE(Config::Save());

    const std::string token = AccountSession::Token();
    // An empty string is found in any text, so an empty token would report every file.
    ASSERT_FALSE(token.empty());
    const std::string digest = PasswordDigest(test::LocalService::Password());
    std::vector<std::string> secrets = {token, rawKey};
    // Hex may be written in either case and the search is exact, so both forms are listed: the
    // token, the raw key and two forms each of digest and key make six.
    for (const std::string& hex : {digest, key}) {
        secrets.push_back(AsciiUpper(hex));
        std::string lower = hex;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        secrets.push_back(lower);
    }
    // The logs are collected alone first, so that the next checks can't be satisfied by text from
    // other files.
    std::map<std::string, std::string> files = FilesUnder(logs);
    ASSERT_FALSE(files.empty());
    std::string logText;
    for (const auto& [path, text] : files)
        logText += text;
    EXPECT_NE(logText.find("Received JSON request message"), std::string::npos)
        << "the links logged nothing";
    files.merge(FilesUnder(Config::GetConfigPath()));
    files.merge(FilesUnder(storage + "/.brumet"));
    // Counts pairs of file and secret: one secret in two files adds 2. The failure names the path
    // only, never the secret.
    size_t found = 0;
    for (const auto& [path, text] : files) {
        for (const std::string& secret : secrets) {
            if (text.find(secret) == std::string::npos) continue;
            ADD_FAILURE() << "a secret in the clear in " << path;
            ++found;
        }
    }
    std::cout << "[figures] secrets: " << files.size() << " files searched (logs, configuration, "
              << "the program's folder with its temporary files), " << secrets.size()
              << " secret forms, " << found << " found" << std::endl;
}

} // namespace
} // namespace tesra

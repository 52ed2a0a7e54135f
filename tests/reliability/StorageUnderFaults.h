#pragma once

#include "app/Credentials.h"
#include "app/LocalPaths.h"
#include "platform/Hashing.h"
#include "tests/support/Conversations.h"
#include "tests/support/LinkFixture.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <iostream>
#include <map>
#include <vector>

namespace tesra::test {

// A storage with files that must survive everything (checked by SHA-256),
// served through the local relay by the real links, and the checks that
// follow every fault: the links are back, the temporary folder is empty, no
// partial file appeared and every file is intact.
class StorageUnderFaults : public LinkFixture {
protected:
    static constexpr size_t kMiB = 1024 * 1024;
    static constexpr unsigned kReconnectMs = 300;
    // How long a link may take to come back after its reconnection delay:
    // a TLS handshake and a sign-in on a loaded machine.
    static constexpr auto kHandshakeSlack = std::chrono::seconds(10);

    void SetUp() override {
        LinkFixture::SetUp();
        Connection::SetTimingsForTesting({watchdogMs, kReconnectMs});
        key = FileKeyFromPassword(LocalService::Password());
        Config::SetFileEncryptionKey(key);
        DecodeHex(key, rawKey);
        PrepareStorage();
        if (HasFatalFailure() || IsSkipped()) return;
        MakeFile("keep/big.bin", Pattern(9 * kMiB + 3, 1));
        MakeFile("keep/small.txt", "small and precious");
        MakeFile("keep/deep/er/note.txt", "deep");
        MakeImage("keep/picture.jpg");
        guarded = Snapshot();
        StartService();
        BeforeLinksStart();
        links.Start();
        ASSERT_TRUE(AuthenticatedLinks(LinkSet::kLinkCount));
        ASSERT_TRUE(Eventually([&] { return LiveLinks() == LinkSet::kLinkCount; }));
    }

    // Before anything is written to the storage folder.
    virtual void PrepareStorage() {}
    // Once the service runs, before the links start.
    virtual void BeforeLinksStart() {}

    static std::string Pattern(size_t size, unsigned seed) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
        return bytes;
    }

    void MakeFile(const std::string& relative, const std::string& content) {
        temp.MakeFile("storage/" + relative, content);
    }

    void MakeImage(const std::string& relative) {
        cv::Mat image(48, 64, CV_8UC3, cv::Scalar(20, 140, 220));
        std::filesystem::create_directories(
            std::filesystem::path(storage + "/" + relative).parent_path());
        ASSERT_TRUE(cv::imwrite(storage + "/" + relative, image));
    }

    // Every regular file of the storage (the program's own folder aside),
    // by its path relative to the root, with its SHA-256.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        if (!std::filesystem::exists(storage)) return files;
        for (auto it = std::filesystem::recursive_directory_iterator(storage);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const std::string relative = it->path().string().substr(storage.size());
            if (relative == "/.brumet") {
                it.disable_recursion_pending();
                continue;
            }
            std::string hash;
            if (it->is_regular_file() && HashFile(it->path().string(), hash))
                files[relative] = hash;
        }
        return files;
    }

    size_t TemporaryFiles() const {
        std::error_code error;
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(
                 GetTemporaryFolder(Config::GetDirectoryToSync()), error)) {
            if (entry.is_regular_file()) ++count;
        }
        return count;
    }

    size_t LiveLinks() const {
        return service->CountRelayEvents("auth") - service->CountRelayEvents("link-closed");
    }

    // Sends a conversation at once and reads every frame until the marker
    // that ends it is answered; the JSON replies before it.
    std::vector<std::string> Converse(const std::string& bytes, size_t* received = nullptr) {
        RelayClient client;
        EXPECT_TRUE(client.Connect());
        client.SendRaw(bytes + conversation::EndMarker());
        std::vector<std::string> replies;
        std::string frame;
        size_t count = 0;
        while (client.ReadFrame(frame)) {
            count += kFrameHeaderSize + frame.size();
            if (conversation::IsEndMarkerReply(frame)) {
                client.Release();
                if (received != nullptr) *received = count;
                return replies;
            }
            if (!frame.empty() && frame[0] == '{') replies.push_back(frame);
        }
        ADD_FAILURE() << "no end to the conversation " << bytes.substr(8, 120);
        return replies;
    }

    static std::string HeartbeatReply() {
        return "{\n" + kStorageInfo + "    \"status\": \"OK\"\n}";
    }

    static std::string StatusOf(const std::string& reply) {
        JsonDocument document;
        document.Parse(reply);
        return document.GetString("status");
    }

    // The status of each item of an item reply, else the reply's own.
    static std::vector<std::string> Statuses(const std::string& reply) {
        JsonDocument document;
        document.Parse(reply);
        if (!document.HasArray("paths")) return {document.GetString("status")};
        std::vector<std::string> statuses;
        for (const JsonValue& item : document.FindMember("paths")->GetArray()) {
            std::string status;
            ReadJsonString(item, "status", status);
            statuses.push_back(status);
        }
        return statuses;
    }

    // Whether a reply refuses what it answers (every item, for item replies).
    static bool Refused(const std::string& reply) {
        for (const std::string& status : Statuses(reply))
            if (status == "OK") return false;
        return true;
    }

    // The checks after a fault; `mayAppear` names the files the interrupted
    // requests may have made (or kept), each with the only content allowed.
    void ExpectSurvived(const std::map<std::string, std::string>& mayAppear,
                        const std::string& what) {
        const int failuresBefore = FailureCount();
        const bool back = Eventually([&] { return LiveLinks() == LinkSet::kLinkCount; },
                                     std::chrono::milliseconds(kReconnectMs) + kHandshakeSlack);
        EXPECT_TRUE(back) << what << ": " << LiveLinks() << " links";
        relinkMs = std::max<long>(relinkMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - faultStart)
                                                .count());
        EXPECT_EQ(Ask(R"({"requestType": "Heartbeat"})"), HeartbeatReply()) << what;
        EXPECT_TRUE(Eventually([&] { return TemporaryFiles() == 0; })) << what;
        const auto now = Snapshot();
        for (const auto& [path, hash] : guarded)
            EXPECT_EQ(now.count(path) ? now.at(path) : "<gone>", hash) << what << " " << path;
        for (const auto& [path, hash] : now) {
            if (guarded.count(path)) continue;
            const auto allowed = mayAppear.find(path);
            EXPECT_TRUE(allowed != mayAppear.end() && allowed->second == hash)
                << what << ": a partial or unexpected file " << path;
        }
        if (FailureCount() == failuresBefore) ++survived;
        ++injected;
    }

    static int FailureCount() {
        return ::testing::UnitTest::GetInstance()
            ->current_test_info()
            ->result()
            ->total_part_count();
    }

    void PrintFigures(const std::string& name) const {
        std::cout << "[figures] " << name << ": faults injected " << injected << ", survived "
                  << survived << ", slowest return of the links " << relinkMs << " ms" << std::endl;
    }

    // Long enough for a whole conversation sent at once on a loaded machine.
    unsigned watchdogMs = 8000;
    std::string key;
    std::string rawKey;
    std::map<std::string, std::string> guarded;
    // When the fault being checked was set off.
    std::chrono::steady_clock::time_point faultStart = std::chrono::steady_clock::now();
    int injected = 0;
    int survived = 0;
    long relinkMs = 0;
};

} // namespace tesra::test

#pragma once

#include "app/AccountSession.h"
#include "app/Composition.h"
#include "app/Config.h"
#include "app/Credentials.h"
#include "link/Connection.h"
#include "link/LinkSet.h"
#include "tests/support/Eventually.h"
#include "tests/support/LocalService.h"
#include "tests/support/RelayClient.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tesra::test {

// The storage-info lines that open most replies, as the link writes them.
inline const std::string kStorageInfo = "    \"storageVersion\": \"1.3.442.0\",\n"
                                        "    \"storageOs\": \"windows\",\n"
                                        "    \"storageCpuArchitecture\": \"x64\",\n";

// The local service (API and relay) and a configured storage; the links'
// timings are shortened so that restarts can be watched.
class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        LocalService::TrustLocalAuthority();
        Connection::SetTimingsForTesting({1500, 300});
        // Lasting thumbnails in a cache folder of this test's own.
        ::setenv("XDG_CACHE_HOME", temp.Path("cache").c_str(), 1);
        Config::Load(temp.Path("appdata/config.json"));
        Config::Reset();
        AccountSession::Forget();
        Config::SetEmail(LocalService::Email());
        Config::SetPasswordHash(PasswordDigest(LocalService::Password()));
        Config::SetStorageId("00112233445566778899aabbccddeeff");
        storage = temp.MakeFolder("storage");
        temp.MakeFile("storage/a.txt", "abc");
        Config::SetDirectoryToSync(storage);

        feedback = std::make_shared<FeedbackManager>();
        feedback->SetOnTrayInfo([this](const std::string& m) { Record("tray-info:" + m); });
        feedback->SetOnTrayError([this](const std::string& m) { Record("tray-error:" + m); });
        feedback->SetOnDialogInfo([this](const std::string& m) { Record("dialog-info:" + m); });
        feedback->SetOnDialogError([this](const std::string& m) { Record("dialog-error:" + m); });
        feedback->SetOnSignIn([this] { Record("sign-in"); });
        feedback->SetOnSignOut([this] { Record("sign-out"); });
        links.SetFeedbackManager(feedback);
        handlers = std::make_shared<RequestCatalogue>();
        RegisterRequestTypes(*handlers);
        UseCurrentSettings();
    }

    // The links' settings as they stand: the relay is the one started last.
    void UseCurrentSettings() {
        LinkSettings settings = LinkSettingsFromConfig();
        settings.handlers = handlers;
        settings.activity = activity;
        links.SetSettings(std::move(settings));
    }

    // Starts the links with the settings as they stand now, the proxy
    // chosen last included.
    void StartLinks() {
        UseCurrentSettings();
        links.Start();
    }

    void TearDown() override {
        links.Stop();
        Connection::SetTimingsForTesting({});
    }

    // The relay heartbeats idle links well within the shortened watchdogs,
    // as the service does within the program's: an idle link restarting
    // just as a client is handed it would cut that client off. A test of
    // idle restarts names its own interval.
    void StartService(std::vector<std::string> arguments = {}) {
        if (std::find(arguments.begin(), arguments.end(), "--heartbeat-interval") ==
            arguments.end()) {
            arguments.insert(arguments.end(), {"--heartbeat-interval", "0.25"});
        }
        LocalService::Options options;
        options.extraArguments = std::move(arguments);
        service = std::make_unique<LocalService>(temp.Path("service"), options);
        ASSERT_TRUE(service->IsReady()) << service->Output();
        UseCurrentSettings();
    }

    bool AuthenticatedLinks(size_t count) {
        return Eventually([&] { return service->CountRelayEvents("auth") >= count; },
                          std::chrono::seconds(20));
    }

    void Record(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        notifications.push_back(what);
    }

    std::vector<std::string> Notifications() {
        std::lock_guard<std::mutex> guard(lock);
        return notifications;
    }

    // Sends one request through a free link and returns its one reply.
    std::string Ask(const std::string& payload) {
        RelayClient client;
        EXPECT_TRUE(client.Connect());
        client.SendFrame(payload);
        std::string reply;
        EXPECT_TRUE(client.ReadFrame(reply)) << payload;
        client.Release();
        return reply;
    }

    test::TempFolder temp;
    std::string storage;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<FeedbackManager> feedback;
    // The program's handlers; a test may add its own before the links start.
    std::shared_ptr<RequestCatalogue> handlers;
    LinkSet links;
    // What the links report of themselves.
    std::shared_ptr<LinkActivity> activity = std::make_shared<LinkActivity>();
    std::mutex lock;
    std::vector<std::string> notifications;
};

} // namespace tesra::test

#include "api/IRequest.h"
#include "api/Updater.h"
#include "app/AccountSession.h"
#include "link/RequestBounds.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/ScopedSeams.h"

#include "link/Frame.h"
#include "platform/WorkProgress.h"

#include <future>
#include <stdexcept>
#include <thread>

namespace tesra {
namespace {

using namespace std::chrono;
using test::Eventually;
using test::kStorageInfo;
using test::LocalService;
using test::RelayClient;

using Links = test::LinkFixture;

// Handlers with a fault: one throws as it starts, one from the completion
// of the reply it wrote.
class ThrowingHandler : public IHandler {
public:
    using IHandler::IHandler;
    void Start() override { throw std::runtime_error("a fault while starting"); }
};

class ThrowingAfterReplyHandler : public IHandler {
public:
    using IHandler::IHandler;
    void Start() override {
        Outgoing() = MakeFrame(R"({"status": "OK"})");
        WriteBuffer(Outgoing(), [](const boost::system::error_code&) {
            throw std::runtime_error("a fault after the reply");
        });
    }
};

TEST_F(Links, AuthenticateWithTheirExactMessage) {
    StartService();
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    const std::string token = AccountSession::Token();
    ASSERT_FALSE(token.empty());
    for (const auto& event : service->RelayEvents()) {
        if (event.event != "auth") continue;
        EXPECT_EQ(event.text, "{\n" + kStorageInfo + "    \"token\": \"" + token +
                                  "\",\n"
                                  "    \"storageId\": \"00112233445566778899AABBCCDDEEFF\",\n"
                                  "    \"mode\": \"public\"\n"
                                  "}");
    }
    EXPECT_EQ(service->Requests("/sign-in").size(), 1u);
}

TEST_F(Links, AnswerWhatTheyCannotParseByteForByte) {
    StartService();
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    client.SendFrame("not json");
    std::string reply;
    ASSERT_TRUE(client.ReadFrame(reply));
    const std::string expected = "{\n" + kStorageInfo +
                                 "    \"status\": \"InvalidJson\",\n"
                                 "    \"description\": \"Could not parse request message\"\n"
                                 "}";
    EXPECT_EQ(expected.size(), 185u);
    EXPECT_EQ(reply, expected);
    // The link goes on serving on the same connection.
    client.SendFrame(R"({"requestType": "Heartbeat"})");
    ASSERT_TRUE(client.ReadFrame(reply));
    EXPECT_EQ(reply, "{\n" + kStorageInfo + "    \"status\": \"OK\"\n}");
}

TEST_F(Links, DispatchOnTheExactRequestType) {
    StartService();
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    const struct {
        std::string request;
        std::string status;
        std::string description;
    } cases[] = {
        {R"({"requestType": "list"})", "UnknownRequest", "list"},
        {R"({"requestType": 5})", "UnknownRequest", "5"},
        {R"({"requestType": ""})", "MissingRequestField", "requestType"},
        {R"({"requestType": true})", "MissingRequestField", "requestType"},
        {R"({})", "MissingRequestField", "requestType"},
        {std::string("{\"requestType\": \"Heartbeat\"}\0{garbage", 38), "OK", ""},
        {R"([{"requestType": "Heartbeat"}])", "InvalidJson", "Could not parse request message"},
        {"", "InvalidJson", "Could not parse request message"},
        {"null", "InvalidJson", "Could not parse request message"},
    };
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    for (const auto& c : cases) {
        client.SendFrame(c.request);
        JsonDocument reply;
        ASSERT_TRUE(client.ReadReply(reply)) << c.request;
        EXPECT_EQ(reply.GetString("status"), c.status) << c.request;
        EXPECT_EQ(reply.GetString("description"), c.description) << c.request;
    }
}

TEST_F(Links, VisualOperationsReachTheUserThroughTheirChannels) {
    StartService();
    feedback->SetQuietPeriodForTesting(60000);
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    const struct {
        std::string request;
        std::string status;
        std::string description;
    } cases[] = {
        {R"({"requestType": "VisualOperation", "message": "hi", "mode": "tray", "type": "info"})",
         "OK", ""},
        {R"({"requestType": "VisualOperation", "message": "again", "mode": "tray", "type": "error"})",
         "TooManyRequests", ""},
        {R"({"requestType": "VisualOperation", "message": "box", "mode": "dialog", "type": "error"})",
         "OK", ""},
        {R"({"requestType": "VisualOperation", "message": "x", "mode": "popup", "type": "info"})",
         "TooManyRequests", ""},
        {R"({"requestType": "VisualOperation", "message": "x", "type": "info"})",
         "MissingRequestField", "mode"},
        {R"({"requestType": "VisualOperation", "mode": "tray"})", "MissingRequestField", "message"},
    };
    for (const auto& c : cases) {
        JsonDocument reply;
        ASSERT_TRUE(reply.Parse(Ask(c.request))) << c.request;
        EXPECT_EQ(reply.GetString("status"), c.status) << c.request;
        EXPECT_EQ(reply.GetString("description"), c.description) << c.request;
    }
    EXPECT_EQ(Notifications(), (std::vector<std::string>{"tray-info:hi", "dialog-error:box"}));
}

TEST_F(Links, SignInAndSignOutReachTheControllerAndTheLinkGoesOn) {
    StartService();
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    client.SendFrame(R"({"requestType": "SignIn"})");
    client.SendFrame(R"({"requestType": "SignOut"})");
    client.SendFrame(R"({"requestType": "Heartbeat"})");
    JsonDocument reply;
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(reply.GetString("status"), "OK");
    EXPECT_EQ(Notifications(), (std::vector<std::string>{"sign-in", "sign-out"}));
}

TEST_F(Links, ServeListingsAndInspectionsThroughTheRelay) {
    StartService();
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    JsonDocument reply;
    ASSERT_TRUE(reply.Parse(Ask(R"({"requestType": "List"})")));
    EXPECT_EQ(reply.GetString("pathCount"), "1");
    ASSERT_TRUE(reply.Parse(Ask(R"({"requestType": "Hash", "path": "/a.txt"})")));
    EXPECT_EQ(reply.FindMember("paths")->GetArray()[0]["hash"].GetString(),
              std::string("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
}

// One request naming more items than the limit is refused whole, at once
// and with a small reply; the link goes on serving.
TEST_F(Links, RefuseARequestWithTooManyItemsWhole) {
    StartService();
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    for (const size_t count : {kMaxItemsPerRequest, size_t{200000}}) {
        std::string request = R"({"requestType": "Meta", "paths": [)";
        for (size_t i = 0; i < count; ++i)
            request += std::string(i ? "," : "") + R"({"path": "/a.txt"})";
        request += "]}";
        const std::string text = Ask(request);
        JsonDocument reply;
        ASSERT_TRUE(reply.Parse(text)) << count;
        if (count > kMaxItemsPerRequest) {
            EXPECT_EQ(reply.GetString("status"), "TooManyRequests");
            EXPECT_LT(text.size(), 1024u);
        } else {
            EXPECT_EQ(reply.GetString("status"), "OK") << count; // at the limit: served
        }
    }
    JsonDocument reply;
    ASSERT_TRUE(reply.Parse(Ask(R"({"requestType": "Meta", "path": "/a.txt"})")));
    EXPECT_EQ(reply.GetString("status"), "OK");
}

// An exception from a handler is caught where the request is dispatched:
// answered as a failure when no reply has begun, else the link restarts.
// Either way the program and its links go on.
TEST_F(Links, AHandlerThatThrowsCostsOnlyItsRequest) {
    handlers->Register<ThrowingHandler>("ThrowForTesting", Senders::Owner, Budget::LinkTime);
    handlers->Register<ThrowingAfterReplyHandler>("ThrowAfterReplyForTesting", Senders::Owner,
                                                  Budget::LinkTime);
    StartService();
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    {
        RelayClient client;
        ASSERT_TRUE(client.Connect());
        client.SendFrame(R"({"requestType": "ThrowForTesting"})");
        JsonDocument reply;
        ASSERT_TRUE(client.ReadReply(reply));
        EXPECT_EQ(reply.GetString("status"), "FileSystemError");
        EXPECT_EQ(reply.GetString("description"), "Request failed");
        client.SendFrame(R"({"requestType": "Heartbeat"})");
        ASSERT_TRUE(client.ReadReply(reply));
        EXPECT_EQ(reply.GetString("status"), "OK");
    }
    const size_t before = service->CountRelayEvents("auth");
    {
        RelayClient client;
        ASSERT_TRUE(client.Connect());
        client.SendFrame(R"({"requestType": "ThrowAfterReplyForTesting"})");
        JsonDocument reply;
        ASSERT_TRUE(client.ReadReply(reply));
        EXPECT_TRUE(client.SeesEnd(seconds(10)));
    }
    EXPECT_TRUE(AuthenticatedLinks(before + 1));
    EXPECT_EQ(Ask(R"({"requestType": "Heartbeat"})"),
              "{\n" + kStorageInfo + "    \"status\": \"OK\"\n}");
}

// A handler that holds its link's thread for twice the watchdog's time
// (1.5 s here), working all along: its own progress counts, and nothing cuts
// it. (One that waits on nothing is cut: RequestProgress's own test.)
class WorkingHandler : public IHandler {
public:
    using IHandler::IHandler;
    void Start() override {
        const auto end = steady_clock::now() + milliseconds(3000);
        while (steady_clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(50));
            NoteWork(4096);
        }
        WriteStatus(StatusCode::OK);
    }
};

TEST_F(Links, AHandlerThatKeepsWorkingIsNotCut) {
    handlers->Register<WorkingHandler>("WorkForTesting", Senders::Owner, Budget::LinkTime);
    StartService();
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    const size_t before = service->CountRelayEvents("auth");
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    client.SendFrame(R"({"requestType": "WorkForTesting"})");
    client.SendFrame(R"({"requestType": "Heartbeat"})");
    JsonDocument reply;
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(reply.GetString("status"), "OK");
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(reply.GetString("status"), "OK");
    EXPECT_EQ(service->CountRelayEvents("auth"), before);
}

TEST_F(Links, FourLinksServeFourClientsAtOnce) {
    StartService();
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    std::vector<std::unique_ptr<RelayClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<RelayClient>());
        ASSERT_TRUE(clients.back()->Connect()) << i;
    }
    for (auto& client : clients)
        client->SendFrame(R"({"requestType": "List"})");
    for (auto& client : clients) {
        JsonDocument reply;
        ASSERT_TRUE(client->ReadReply(reply));
        EXPECT_EQ(reply.GetString("status"), "OK");
    }
}

TEST_F(Links, RestartWhenTheRelayFallsSilent) {
    StartService({"--heartbeat-interval", "0"});
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    // 1.5 s watchdog and 0.3 s reconnection: each link comes back.
    EXPECT_TRUE(AuthenticatedLinks(8));
}

TEST_F(Links, RestartOnAStalledBodyAndOnAnOversizedFrame) {
    StartService({"--heartbeat-interval", "0.5"});
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    const size_t before = service->CountRelayEvents("auth");
    {
        RelayClient client;
        ASSERT_TRUE(client.Connect());
        client.SendRaw(std::string("\x64\0\0\0\0\0\0\0", 8)); // 100 bytes announced, none sent
        EXPECT_TRUE(client.SeesEnd(seconds(10)));
    }
    {
        RelayClient client;
        ASSERT_TRUE(client.Connect());
        client.SendRaw(std::string("\0\0\0\0\0\0\0\x40", 8)); // 2^62 bytes
        EXPECT_TRUE(client.SeesEnd(seconds(10)));
    }
    EXPECT_TRUE(AuthenticatedLinks(before + 2));
    EXPECT_EQ(Ask(R"({"requestType": "Heartbeat"})"),
              "{\n" + kStorageInfo + "    \"status\": \"OK\"\n}");
}

TEST_F(Links, TwoTriggersOfOneFailureRestartTheLinkOnce) {
    StartService({"--heartbeat-interval", "0.5"});
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    const size_t before = service->CountRelayEvents("auth");
    {
        // A body announced and never sent arms the watchdog, and the relay
        // then drops the link: a read error and the watchdog both fire.
        RelayClient client;
        ASSERT_TRUE(client.Connect());
        client.SendRaw(std::string("\x64\0\0\0\0\0\0\0", 8));
    }
    ASSERT_TRUE(AuthenticatedLinks(before + 1));
    std::this_thread::sleep_for(seconds(3)); // past the watchdog and the reconnection delay
    EXPECT_EQ(service->CountRelayEvents("auth"), before + 1);
}

TEST_F(Links, ComeBackWhenTheRelayReturns) {
    StartService();
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    service.reset();
    StartService();
    EXPECT_TRUE(AuthenticatedLinks(4));
    EXPECT_EQ(Ask(R"({"requestType": "Heartbeat"})"),
              "{\n" + kStorageInfo + "    \"status\": \"OK\"\n}");
}

TEST_F(Links, ReportWhetherTheyAreUpWhatTheyServedAndHowTheyFailed) {
    const auto linksUp = [this](int count) {
        return Eventually([&] { return activity->Read().linksUp == count; }, seconds(20));
    };
    StartService();
    // Signed in first, as the program does: links that all sign in at once
    // would fail and note it.
    ASSERT_EQ(AccountSession::SignIn(), StatusCode::OK);
    links.Start();
    ASSERT_TRUE(linksUp(4));
    // The relay's heartbeats keep links alive; they are not requests served.
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_EQ(activity->Read().lastRequest, LinkActivity::Clock::time_point{});
    EXPECT_EQ(activity->Read().lastError, "");

    const auto before = LinkActivity::Clock::now();
    Ask(R"({"requestType": "Meta", "path": "/a.txt"})");
    EXPECT_GE(activity->Read().lastRequest, before - seconds(1));

    service.reset();
    ASSERT_TRUE(linksUp(0));
    EXPECT_NE(activity->Read().lastError.find("Relay link: "), std::string::npos);
    StartService();
    ASSERT_TRUE(linksUp(4));
    links.Stop();
    EXPECT_EQ(activity->Read().linksUp, 0);
}

TEST_F(Links, RefuseARelayCertificateForAnotherNameWithoutAuthenticating) {
    StartService({"--relay-cert-profile", "wrong-host"});
    links.Start();
    ASSERT_TRUE(
        Eventually([&] { return service->CountRelayEvents("tls-failed") >= 8; }, seconds(20)));
    EXPECT_EQ(service->CountRelayEvents("auth"), 0u);
}

TEST_F(Links, StopDuringTheReconnectionDelayReturnsPromptly) {
    Connection::SetTimingsForTesting({1500, 60000});
    links.Start(); // no relay: every link fails and waits a minute
    std::this_thread::sleep_for(milliseconds(500));
    auto stopped = std::async(std::launch::async, [&] { links.Stop(); });
    EXPECT_EQ(stopped.wait_for(seconds(10)), std::future_status::ready);
    EXPECT_EQ(links.Size(), 0u);
}

// With no relay, every link fails and its reconnection and watchdog timers
// fire every millisecond or two; the set is stopped and released in the
// middle of that, again and again. No link may be torn down on a thread
// of its own (which would have it wait for itself).
TEST_F(Links, StoppingWhileTimersFireIsSafe) {
    Connection::SetTimingsForTesting({2, 1});
    for (int round = 0; round < 300; ++round) {
        links.Start();
        std::this_thread::sleep_for(microseconds(round * 397 % 4000));
        links.Stop();
        ASSERT_EQ(links.Size(), 0u);
    }
}

TEST_F(Links, AStoppedLinkIsReallyDestroyed) {
    StartService();
    auto link = std::make_shared<Connection>(LinkSettingsFromConfig());
    link->SetFeedbackManager(feedback);
    link->Start();
    ASSERT_TRUE(AuthenticatedLinks(1));
    std::weak_ptr<Connection> watch = link;
    link->Stop();
    link.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(Links, AMissingStorageFolderIsReportedAndTheLinksStartAnyway) {
    StartService();
    Config::SetDirectoryToSync(temp.Path("gone"));
    ASSERT_FALSE(temp.Has("gone")); // choosing a folder makes none
    links.Start();
    EXPECT_EQ(Notifications(),
              (std::vector<std::string>{
                  "dialog-error:The storage folder doesn't exist. Please set a valid folder!"}));
    EXPECT_TRUE(AuthenticatedLinks(4));
}

// A release check holds up no link, not even the one whose request named
// the release: that request is served at once, others naming it are told
// an update is in progress while the check runs (here until its 3 s
// deadline, the service trickling its answer), and once it has ended the
// release is served and not asked for again.
TEST_F(Links, AnUpdateCheckHoldsUpNoLink) {
    const test::ScopedUpdater updater;
    const test::ScopedApiBounds bounds({seconds(3), IRequest::AnswerBounds().maxBytes, 0},
                                       IRequest::InstallerBounds());
    StartService({"--release-name", "9.9.9.9"});
    service->SetFaults(R"({"rules": [{"route": "/latest-release", "trickle": 0.5}]})");
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(4));
    const std::string naming = R"({"requestType": "List", "latestStorageVersion": "9.9.9.9"})";

    JsonDocument reply;
    ASSERT_TRUE(reply.Parse(Ask(naming)));
    EXPECT_EQ(reply.GetString("pathCount"), "1");
    ASSERT_TRUE(Eventually([&] { return !service->Requests("/latest-release").empty(); }));
    ASSERT_TRUE(reply.Parse(Ask(naming)));
    EXPECT_EQ(reply.GetString("status"), "UpdateInProgress");
    ASSERT_TRUE(reply.Parse(Ask(R"({"requestType": "List"})")));
    EXPECT_EQ(reply.GetString("pathCount"), "1");

    EXPECT_TRUE(Eventually(
        [&] { return reply.Parse(Ask(naming)) && reply.GetString("pathCount") == "1"; }));
    EXPECT_EQ(service->Requests("/latest-release").size(), 1u);
}

} // namespace
} // namespace tesra

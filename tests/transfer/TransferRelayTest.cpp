/*
 * Moves whole files between test clients and the program's links through the relay service, then
 * compares what came back or landed in storage with what was sent. The fixture starts the service
 * and the links, and both sides use one file key. Its helpers each connect a client, send requests
 * as frames and release the client when done. Streamed content is closed by an end frame, while
 * content in parts has a request and a reply for every part. Later tests cut, stall or race such
 * clients, then check that storage is intact and the links serve again.
 */
#include "link/Frame.h"
#include "platform/Hashing.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/Processes.h"
#include "transfer/FileManager.h"
#include "transfer/PartCipher.h"
#include "transfer/ThumbnailCache.h"
#include "transfer/ThumbnailHelper.h"

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tesra {
namespace {

using test::Eventually;
using test::RelayClient;

constexpr size_t kMiB = 1024 * 1024;

// Gives the same bytes for the same size and seed, so content can be made again instead of kept.
// Each byte is the low eight bits of a product shifted right by 13: with seed 7, byte 1 is
// (2654435761 + 7) >> 13 = 324027, stored as 187. Size 0 gives an empty string.
std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return bytes;
}

// Whole files through the relay and the program's links, as a remote
// client moves them.
class RelayTransfers : public test::LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        // The client enciphers each part between requests: on a loaded
        // machine that can take longer than the short watchdog of the
        // other link tests.
        Connection::SetTimingsForTesting({40000, 300});
        // The program takes the key as hex text and the client keeps the decoded bytes of the same
        // key, so parts enciphered on one side open on the other. It is set before the service and
        // the links start.
        Config::SetFileEncryptionKey(FileKeyFromPassword(test::LocalService::Password()));
        DecodeHex(FileKeyFromPassword(test::LocalService::Password()), key);
        StartService();
        links.Start();
        // A failed assertion here keeps the test body from running, so no test sends requests
        // before four links have authenticated.
        ASSERT_TRUE(AuthenticatedLinks(4));
    }

    // Reads one reply into a new document that the fixture owns. The pointer stays valid only
    // until the next call, which replaces the document. A failed read is recorded, but the result
    // is still not null, so callers can chain GetString on it.
    JsonDocument* Reply(RelayClient& client) {
        reply = std::make_unique<JsonDocument>();
        EXPECT_TRUE(client.ReadReply(*reply));
        return reply.get();
    }

    // Sends the content as frames of at most 4 MiB and overwrites whatever is at the path. The
    // path goes into the JSON unescaped, so it must hold no quotes or backslashes. A failed
    // connect ends only this helper: the calling test goes on.
    void UploadStreamed(const std::string& path, const std::string& content) {
        RelayClient client;
        ASSERT_TRUE(client.Connect());
        client.SendFrame(R"({"requestType": "Upload", "overwrite": "1", "path": ")" + path + "\"}");
        // The last frame takes what is left: 4 MiB + 1 bytes go as one full frame and one of a
        // single byte. Empty content sends no frame here, just the end frame below.
        for (size_t at = 0; at < content.size(); at += 4 * kMiB) {
            client.SendFrame(content.substr(at, 4 * kMiB));
        }
        client.SendRaw(MakeEndFrame());
        // An upload that succeeds sends no reply, so this second request on the same connection
        // gives the helper something to wait for. Callers read the stored file straight after.
        client.SendFrame(R"({"requestType": "Meta", "path": ")" + path + "\"}");
        EXPECT_EQ(Reply(client)->GetString("status"), "OK"); // the Meta: no upload reply came
        client.Release();
    }

    // Collects frames until an empty one marks the end. A read that fails also ends the loop, so a
    // broken download returns short content, which the caller's comparison catches.
    std::string DownloadStreamed(const std::string& path) {
        RelayClient client;
        EXPECT_TRUE(client.Connect());
        client.SendFrame(R"({"requestType": "Download", "path": ")" + path + "\"}");
        std::string content;
        std::string frame;
        while (client.ReadFrame(frame) && !frame.empty())
            content += frame;
        client.Release();
        return content;
    }

    // Runs StartUpload, one UploadPart for each 4 MiB of plain content and then FinishUpload,
    // waiting for every reply before the next request. Each part is enciphered on its own and
    // closed by its own end frame.
    void UploadInParts(const std::string& path, const std::string& content) {
        RelayClient client;
        ASSERT_TRUE(client.Connect());
        // The tail shared by the requests: it closes the string value left open before it, then
        // adds the path. After UploadPart it closes the request type, and after FinishUpload it
        // closes the "1" of overwrite.
        const std::string at = R"(", "path": ")" + path + "\"}";
        client.SendFrame(R"({"requestType": "StartUpload)" + at);
        EXPECT_EQ(Reply(client)->GetString("status"), "OK");
        // The test for offset 0 lets an empty file through once, as one enciphered part without
        // content. A file of exactly 4 MiB also takes one part, since the next offset is no longer
        // below its size.
        for (size_t offset = 0; offset < content.size() || offset == 0; offset += 4 * kMiB) {
            std::string part;
            ASSERT_TRUE(EncryptPart(key, content.substr(offset, 4 * kMiB), part));
            client.SendFrame(R"({"requestType": "UploadPart)" + at);
            client.SendFrame(part);
            client.SendRaw(MakeEndFrame());
            EXPECT_EQ(Reply(client)->GetString("status"), "OK");
            if (content.empty()) break;
        }
        client.SendFrame(R"({"requestType": "FinishUpload", "overwrite": "1)" + at);
        // The size reported is that of the plain content, not of the enciphered parts.
        EXPECT_EQ(Reply(client)->GetString("size"), std::to_string(content.size()));
        client.Release();
    }

    // Asks for parts until a reply is not OK. Each OK reply is followed by one frame with the
    // enciphered part, which must be read before the next request or it would be taken for a
    // reply.
    std::string DownloadInParts(const std::string& path) {
        RelayClient client;
        EXPECT_TRUE(client.Connect());
        const std::string at = R"(", "path": ")" + path + "\"}";
        client.SendFrame(R"({"requestType": "StartDownload)" + at);
        EXPECT_EQ(Reply(client)->GetString("status"), "OK");
        std::string content;
        for (;;) {
            client.SendFrame(R"({"requestType": "DownloadPart)" + at);
            if (Reply(client)->GetString("status") != "OK") break;
            std::string part;
            std::string plain;
            EXPECT_TRUE(client.ReadFrame(part));
            EXPECT_TRUE(DecryptPart(key, part, plain));
            content += plain;
        }
        // The loop stops on any other status too, so this check tells a regular end from an error
        // halfway. It reads the document that the last Reply left in the fixture.
        EXPECT_EQ(reply->GetString("status"), "EndOfFile");
        client.Release();
        return content;
    }

    // Counts regular files directly inside the working folder. A folder that does not exist yet
    // counts as empty.
    size_t TemporaryFiles() const {
        size_t count = 0;
        const std::string folder = storage + "/.brumet/tmp";
        if (!std::filesystem::exists(folder)) return 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file()) ++count;
        }
        return count;
    }

    std::string key;
    std::unique_ptr<JsonDocument> reply;
};

// The sizes lie on both sides of the 4 MiB step: 4 MiB - 1 and 4 MiB fit in one frame or part, 4
// MiB + 1 needs two. Every round reuses both paths, so it also replaces the file of the round
// before.
TEST_F(RelayTransfers, RoundTripsStreamedAndInParts) {
    for (size_t size : {size_t{0}, size_t{1}, 4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1}) {
        const std::string content = Pattern(size, static_cast<unsigned>(size));
        UploadStreamed("/s.bin", content);
        EXPECT_EQ(Sha256Hex(DownloadStreamed("/s.bin")), Sha256Hex(content)) << size;
        UploadInParts("/p.bin", content);
        EXPECT_EQ(Sha256Hex(DownloadInParts("/p.bin")), Sha256Hex(content)) << size;
        // Read straight from storage, the file must equal the plain content: parts are deciphered
        // before they are stored.
        EXPECT_EQ(Sha256Hex(test::ReadWholeFile(storage + "/p.bin")), Sha256Hex(content));
    }
}

// 300 MiB make 75 frames and then 75 parts of 4 MiB. Comparing digests keeps a failure message to
// two short strings.
TEST_F(RelayTransfers, AFewHundredMebibytes) {
    const std::string content = Pattern(300 * kMiB, 7);
    UploadStreamed("/big.bin", content);
    EXPECT_EQ(Sha256Hex(DownloadStreamed("/big.bin")), Sha256Hex(content));
    UploadInParts("/big-parts.bin", content);
    EXPECT_EQ(Sha256Hex(DownloadInParts("/big-parts.bin")), Sha256Hex(content));
}

TEST_F(RelayTransfers, ADroppedUploadLeavesNothingAndTheSamePathWorksAgain) {
    const std::string content = Pattern(9 * kMiB, 3);
    // With eight bytes of length before each frame, the cuts fall before any content, inside the
    // first length, 84 bytes into the second frame's content (4 MiB + 100 - 4 MiB - 16), and 8
    // bytes short of the second frame's end.
    for (size_t cut : {size_t{0}, size_t{5}, size_t{4 * kMiB + 100}, 8 * kMiB + 8}) {
        {
            RelayClient client;
            ASSERT_TRUE(client.Connect());
            client.SendFrame(R"({"requestType": "Upload", "path": "/cut.bin"})");
            const std::string frames = MakeFrame(content.substr(0, 4 * kMiB)) +
                                       MakeFrame(content.substr(4 * kMiB, 4 * kMiB));
            client.SendRaw(frames.substr(0, cut));
        } // the client goes away without a word: the relay drops the link
        // The link that served the lost client has to authenticate once more, which adds one event
        // to the count.
        EXPECT_TRUE(AuthenticatedLinks(service->CountRelayEvents("auth") + 1)) << cut;
        EXPECT_FALSE(std::filesystem::exists(storage + "/cut.bin")) << cut;
        EXPECT_TRUE(Eventually([&] { return TemporaryFiles() == 0; })) << cut;
    }
    UploadStreamed("/cut.bin", content);
    EXPECT_EQ(Sha256Hex(test::ReadWholeFile(storage + "/cut.bin")), Sha256Hex(content));
}

TEST_F(RelayTransfers, ADroppedDownloadLeavesTheStorageUntouched) {
    const std::string content = Pattern(20 * kMiB, 5);
    temp.MakeFile("storage/d.bin", content);
    // The client leaves before reading anything, after one frame and after three, each time
    // without a Release.
    for (int framesRead : {0, 1, 3}) {
        {
            RelayClient client;
            ASSERT_TRUE(client.Connect());
            client.SendFrame(R"({"requestType": "Download", "path": "/d.bin"})");
            std::string frame;
            for (int i = 0; i < framesRead; ++i)
                ASSERT_TRUE(client.ReadFrame(frame));
        }
        EXPECT_TRUE(AuthenticatedLinks(service->CountRelayEvents("auth") + 1));
    }
    EXPECT_EQ(Sha256Hex(test::ReadWholeFile(storage + "/d.bin")), Sha256Hex(content));
    EXPECT_EQ(Sha256Hex(DownloadStreamed("/d.bin")), Sha256Hex(content));
}

// Two clients upload the same path at the same moment, again and again:
// whatever is placed is one of the two files whole, never a mix or a cut.
TEST_F(RelayTransfers, UploadsOfOnePathAtOnceNeverPlaceAMix) {
    const std::string first = Pattern(5 * kMiB, 11);
    const std::string second = Pattern(5 * kMiB, 12);
    // One upload; refused or not, it ends with a heartbeat's reply.
    const auto upload = [](const std::string& content) {
        RelayClient client;
        if (!client.Connect()) return;
        client.SendFrame(R"({"requestType": "Upload", "overwrite": "1", "path": "/same.bin"})");
        client.SendFrame(content.substr(0, 4 * kMiB));
        client.SendFrame(content.substr(4 * kMiB));
        client.SendRaw(MakeEndFrame());
        client.SendFrame(R"({"requestType": "Heartbeat"})");
        std::string frame;
        // An accepted upload sends nothing, so the first frame is the heartbeat's reply. A refused
        // one sends its error first, which matches neither text and is read past.
        while (client.ReadFrame(frame) && frame.find("Heartbeat") == std::string::npos &&
               frame.find("\"OK\"") == std::string::npos) {
        }
        client.Release();
    };
    for (int round = 0; round < 4; ++round) {
        std::thread other(upload, second);
        upload(first);
        // Both uploads must have ended before the file is read, or the read could fall between two
        // placements.
        other.join();
        EXPECT_TRUE(AuthenticatedLinks(4));
        const std::string placed = test::ReadWholeFile(storage + "/same.bin");
        EXPECT_TRUE(placed == first || placed == second)
            << "round " << round << ": " << placed.size() << " bytes";
    }
    EXPECT_TRUE(Eventually([&] { return TemporaryFiles() == 0; }));
}

// Two links make the thumbnail of one picture at the same moment: each
// streams a whole JPEG, never one cut by the other's writing.
TEST_F(RelayTransfers, ThumbnailsOfOnePictureAtOnceAreWhole) {
    std::vector<unsigned char> jpeg;
    // The picture is 1600 wide and 1200 high, since cv::Mat takes rows first. Fitted into 400 by
    // 400 its width is the limit: 1600 / 4 = 400, the value checked below.
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(1200, 1600, CV_8UC3, cv::Scalar(90, 140, 30)), jpeg));
    temp.MakeFile("storage/picture.jpg", std::string(jpeg.begin(), jpeg.end()));
    const auto thumbnail = [](std::string& out) {
        RelayClient client;
        if (!client.Connect()) return;
        client.SendFrame(
            R"({"requestType": "Thumbnail", "maxWidth": "400", "maxHeight": "400", "path": "/picture.jpg"})");
        std::string frame;
        while (client.ReadFrame(frame) && !frame.empty())
            out += frame;
        client.Release();
    };
    for (int round = 0; round < 4; ++round) {
        std::string first;
        std::string second;
        // std::thread copies its arguments, so std::ref is needed to hand over the caller's string
        // itself.
        std::thread other(thumbnail, std::ref(second));
        thumbnail(first);
        other.join();
        for (const std::string* picture : {&first, &second}) {
            // The assertion also guards the substr below: with fewer than two bytes, size() - 2
            // would wrap around and substr would throw.
            ASSERT_GE(picture->size(), 2u) << "round " << round;
            const cv::Mat decoded = cv::imdecode(
                std::vector<unsigned char>(picture->begin(), picture->end()), cv::IMREAD_COLOR);
            EXPECT_EQ(decoded.cols, 400) << "round " << round;
            // FF D9 is the marker that ends a JPEG. A decoder may still accept a picture that was
            // cut, so the last two bytes are checked as well.
            EXPECT_EQ(picture->substr(picture->size() - 2), "\xFF\xD9") << "round " << round;
        }
    }
}

// Thumbnails outlive a restart: with the links and the cache's memory
// started afresh, a picture asked for again comes from the cache on disk.
// The helper is killed first: a decode would start a new one.
TEST_F(RelayTransfers, AThumbnailAskedForAfterARestartIsNotDecodedAgain) {
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(900, 1200, CV_8UC3, cv::Scalar(40, 90, 200)), jpeg));
    temp.MakeFile("storage/picture.jpg", std::string(jpeg.begin(), jpeg.end()));
    const auto thumbnail = [] {
        RelayClient client;
        std::string out;
        if (!client.Connect()) return out;
        client.SendFrame(
            R"({"requestType": "Thumbnail", "maxWidth": "160", "maxHeight": "160", "path": "/picture.jpg"})");
        std::string frame;
        while (client.ReadFrame(frame) && !frame.empty())
            out += frame;
        client.Release();
        return out;
    };
    const std::string first = thumbnail();
    ASSERT_EQ(first.substr(0, 2), "\xFF\xD8");
    // Stops the links, drops the cache's index, kills the helper, waits for its end and starts the
    // links again. It returns the pid it killed: while PidForTesting still gives that number, no
    // new helper has been started.
    const auto restart = [&] {
        links.Stop();
        ThumbnailCache::Shared().ForgetIndex();
        const pid_t helper = ThumbnailHelper::Shared().PidForTesting();
        EXPECT_GT(helper, 0);
        EXPECT_EQ(::kill(helper, SIGKILL), 0);
        EXPECT_TRUE(test::Eventually([&] { return test::HasEnded(helper); }));
        StartLinks();
        EXPECT_TRUE(AuthenticatedLinks(4));
        return helper;
    };
    const pid_t killed = restart();
    EXPECT_EQ(thumbnail(), first);
    EXPECT_EQ(ThumbnailHelper::Shared().PidForTesting(), killed) << "the picture was decoded again";

    // The same steps decode a picture that changed: the check can see one.
    std::ofstream(temp.Path("storage/picture.jpg"), std::ios::app) << "changed";
    // No thumbnail since the first restart needed a helper, so this kills the same pid again. That
    // counts on kill returning 0 for a child that has ended but has not been waited for.
    const pid_t before = restart();
    // The bytes were added after the end of the JPEG, where decoders do not look, so the changed
    // file still gives a thumbnail.
    EXPECT_EQ(thumbnail().substr(0, 2), "\xFF\xD8");
    EXPECT_NE(ThumbnailHelper::Shared().PidForTesting(), before);
}

// A client that stops in the middle of a request frees its link once no
// byte has moved for the watchdog's time (shortened here): an upload that
// stalls after 3 bytes of a 64 MiB frame, a download nobody reads, and a
// part announced and never sent. The partial upload is removed, and all
// four links serve again.
TEST_F(RelayTransfers, StalledTransfersFreeTheirLinks) {
    Connection::SetTimingsForTesting({1500, 300});
    temp.MakeFile("storage/big.bin", Pattern(48 * kMiB, 3));
    // Counted before the stalls, so that three more events mean all three held links gave up and
    // came back.
    const size_t before = service->CountRelayEvents("auth");
    RelayClient upload;
    ASSERT_TRUE(upload.Connect());
    upload.SendFrame(R"({"requestType": "Upload", "overwrite": "1", "path": "/stalled.bin"})");
    // The length announces 67108864 bytes and three follow, so the link is left waiting for the
    // other 67108861.
    upload.SendRaw(EncodeFrameLength(64 * kMiB) + "abc");
    RelayClient download;
    ASSERT_TRUE(download.Connect());
    download.SendFrame(R"({"requestType": "Download", "path": "/big.bin"})");
    RelayClient part;
    ASSERT_TRUE(part.Connect());
    part.SendFrame(R"({"requestType": "StartUpload", "path": "/parted.bin"})");
    // The reply shows that the transfer is open before a part is announced for it.
    ASSERT_EQ(Reply(part)->GetString("status"), "OK");
    part.SendFrame(R"({"requestType": "UploadPart", "path": "/parted.bin"})");

    EXPECT_TRUE(AuthenticatedLinks(before + 3));
    EXPECT_FALSE(std::filesystem::exists(storage + "/stalled.bin"));
    {
        RelayClient cancel;
        ASSERT_TRUE(cancel.Connect());
        // The transfer in parts outlives the link it was opened on, so another client can cancel
        // it. CancelUpload also answers OK for a path that is not open, so the real proof is the
        // count of temporary files below.
        cancel.SendFrame(R"({"requestType": "CancelUpload", "path": "/parted.bin"})");
        EXPECT_EQ(Reply(cancel)->GetString("status"), "OK");
    }
    EXPECT_TRUE(Eventually([&] { return TemporaryFiles() == 0; }));
    std::vector<std::thread> clients;
    std::atomic<int> served{0};
    // Sends one heartbeat for each link, all at the same time. The counter is atomic because the
    // threads share it, and it is read after they are joined.
    for (int i = 0; i < LinkSet::kLinkCount; ++i) {
        clients.emplace_back([&] {
            if (Ask(R"({"requestType": "Heartbeat"})").find("\"OK\"") != std::string::npos)
                ++served;
        });
    }
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(served, LinkSet::kLinkCount);
}

// Transfers in parts left open by clients that went away are bounded, and
// closed once idle: the links go on serving.
TEST_F(RelayTransfers, TransfersLeftOpenAreBoundedAndExpire) {
    temp.MakeFile("storage/one.bin", "one");
    temp.MakeFile("storage/two.bin", "two");
    // The limit is set relative to what is already open, so exactly one more transfer fits,
    // whatever earlier tests left. The first request takes that place and the second is refused.
    FileManager::SetLimitsForTesting(FileManager::OpenTransfers() + 1, std::chrono::minutes(10));
    EXPECT_NE(Ask(R"({"requestType": "StartDownload", "path": "/one.bin"})").find("\"OK\""),
              std::string::npos);
    EXPECT_NE(
        Ask(R"({"requestType": "StartDownload", "path": "/two.bin"})").find("TooManyRequests"),
        std::string::npos);
    FileManager::SetLimitsForTesting(FileManager::OpenTransfers() + 1,
                                     std::chrono::milliseconds(50));
    EXPECT_TRUE(Eventually([&] {
        return Ask(R"({"requestType": "StartDownload", "path": "/two.bin"})").find("\"OK\"") !=
               std::string::npos;
    }));
    // The limits are static and would otherwise carry over into later tests, as would the transfer
    // cancelled below.
    FileManager::SetLimitsForTesting(64, std::chrono::minutes(10));
    Ask(R"({"requestType": "CancelDownload", "path": "/two.bin"})");
}

// Client A pauses its upload; client B, on other links, moves a folder that
// holds a link "../.." into the target's way, which now leads out of the
// storage. The upload must not be placed through it.
TEST_F(RelayTransfers, APausedUploadIsNotPlacedThroughAFolderMovedIntoItsWay) {
    temp.MakeFile("outside/victim.txt", "keep me");
    temp.MakeFolder("storage/synced/proj/lib");
    // Here the link leads to storage/synced, inside the storage. Moved to /drop/up, the same
    // "../.." starts from storage/drop and leads to the folder above the storage, so the upload's
    // path would then reach the real outside/victim.txt.
    temp.MakeLink("storage/synced/proj/lib/up", "../..");
    RelayClient uploader;
    ASSERT_TRUE(uploader.Connect());
    uploader.SendFrame(
        R"({"requestType": "Upload", "overwrite": "1", "path": "/drop/up/outside/victim.txt"})");
    uploader.SendFrame("replaced");
    // Once the target's folders exist, the upload has accepted its path and waits for more
    // content. Only then may the folder be swapped, or the path would be refused at the start and
    // the late check never reached.
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(storage + "/drop/up/outside"); }));

    EXPECT_NE(Ask(R"({"requestType": "Remove", "paths": [{"path": "/drop"}]})").find("\"OK\""),
              std::string::npos);
    const std::string moved = Ask(
        R"({"requestType": "Move", "paths": [{"path": "/synced/proj/lib", "destinationPath": "/drop"}]})");
    // Without the link in place the rest would prove nothing, so the test stops here if the move
    // did not work.
    ASSERT_TRUE(std::filesystem::is_symlink(storage + "/drop/up")) << moved;

    // The end frame lets the upload go on to placing its file, where the path has to be checked
    // anew.
    uploader.SendRaw(MakeEndFrame());
    EXPECT_EQ(Reply(uploader)->GetString("status"), "OutsideAllowedDirectory");
    uploader.Release();
    EXPECT_EQ(test::ReadWholeFile(temp.Path("outside/victim.txt")), "keep me");
    EXPECT_TRUE(Eventually([&] { return TemporaryFiles() == 0; }));
}

} // namespace
} // namespace tesra

/*
 * Runs download requests against the handlers over a test link and checks the bytes, the status
 * answers and how each handler ends. A streamed Download answers with bare content frames. A
 * chunked one is a conversation: StartDownload registers the file, each DownloadPart sends a
 * record and one enciphered part, and the end of the file or CancelDownload drops the
 * registration. Registration and read position outlive the single request, so the order of
 * requests matters.
 */
#include "tests/transfer/TransferFixture.h"
#include "transfer/FileManager.h"
#include "transfer/PartCipher.h"

namespace tesra {
namespace {

using test::HandlerEnd;

class Downloads : public test::TransferFixture {};

TEST_F(Downloads, StreamedContentArrivesWholeInPartSizedFrames) {
    const size_t mib4 = 4194304;
    // A frame carries up to 4194304 bytes and the last one the rest. An empty file therefore sends
    // no frame, one byte above the limit makes a second, and 3 * 4194304 + 5 bytes make three full
    // frames and one of 5 bytes.
    const struct {
        size_t size;
        int frames;
    } cases[] = {{0, 0}, {1, 1}, {mib4 - 1, 1}, {mib4, 1}, {mib4 + 1, 2}, {3 * mib4 + 5, 4}};
    for (const auto& c : cases) {
        const std::string content = Pattern(c.size);
        temp.MakeFile("storage/f.bin", content);
        Begin(R"({"requestType": "Download", "path": "/f.bin"})");
        std::string received;
        int frames = 0;
        ASSERT_TRUE(ReceiveStream(received, frames)) << c.size;
        EXPECT_EQ(frames, c.frames) << c.size;
        EXPECT_EQ(Sha256Hex(received), Sha256Hex(content)) << c.size;
        // The handler must have ended before the next round writes f.bin anew.
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
    }
}

// A streamed download ends on every fault of its link, and lets go of the
// file: the reads of each one hold it exclusively, so the last download
// completes only if none before it kept it.
TEST_F(Downloads, AStreamedDownloadEndsOnEveryFaultOfItsLink) {
    const std::string content = Pattern(6 * 1024 * 1024);
    temp.MakeFile("storage/f.bin", content);
    const std::string request = R"({"requestType": "Download", "path": "/f.bin"})";
    test::LinkFaults cut;
    cut.failWritesAfter = 100000;
    Begin(request, cut);
    EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Failed);

    test::LinkFaults stalled;
    stalled.hang = true;
    Begin(request, stalled);
    // On a hung link nothing moves, so after a second the handler has neither completed nor
    // failed; the peer's closing is what ends it.
    EXPECT_EQ(harness->WaitForEnd(std::chrono::seconds(1)), HandlerEnd::Neither);
    harness->link.ClosePeer();
    EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Failed);

    // Slowness alone is no fault: this download must complete, which also shows that the two
    // failed ones released the file.
    test::LinkFaults slow;
    slow.delay = std::chrono::milliseconds(20);
    Begin(request, slow);
    std::string received;
    int frames = 0;
    ASSERT_TRUE(ReceiveStream(received, frames));
    EXPECT_EQ(Sha256Hex(received), Sha256Hex(content));
    EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
}

TEST_F(Downloads, StreamedFailuresAnswerInsteadOfTheFirstFrame) {
    // This file exists just outside the storage folder, so the refusal of /../outside.bin is about
    // the place and not about a missing file.
    temp.MakeFile("outside.bin", "secret");
    temp.MakeFolder("storage/folder");
    const struct {
        std::string path;
        std::string status;
    } cases[] = {{"/missing", "InvalidPath"},
                 {"/../outside.bin", "OutsideAllowedDirectory"},
                 {"/folder", "FailedToOpenFileForRead"}};
    for (const auto& c : cases) {
        EXPECT_EQ(StatusOf(Ask(R"({"requestType": "Download", "path": ")" + c.path + "\"}")),
                  c.status);
    }
}

TEST_F(Downloads, TenMebibytesInEncipheredParts) {
    const std::string content = Pattern(10485760);
    temp.MakeFile("storage/ten.bin", content);
    JsonDocument record;
    ASSERT_TRUE(record.Parse(Ask(R"({"requestType": "StartDownload", "path": "ten.bin"})")));
    EXPECT_EQ(record.GetString("status"), "OK");
    EXPECT_EQ(record.GetString("size"), "10485760");
    EXPECT_EQ(record.GetString("path"), "/ten.bin");

    std::string assembled;
    // 10485760 bytes are 4194304 + 4194304 + 2097152. Each part grows by 32: a 16-byte vector in
    // front, and a full 16-byte block of padding because these sizes are multiples of 16. Every
    // turn is a request of its own, yet goes on reading where the previous one stopped.
    for (const char* size : {"4194336", "4194336", "2097184"}) {
        Begin(R"({"requestType": "DownloadPart", "path": "/ten.bin"})");
        std::string first;
        std::string part;
        ASSERT_TRUE(harness->link.ReadFrame(first));
        ASSERT_TRUE(harness->link.ReadFrame(part));
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
        // The size in the record is the enciphered length of the part that follows, not its plain
        // length.
        EXPECT_EQ(first, "{\n    \"name\": \"\",\n    \"path\": \"/ten.bin\",\n    \"isFile\": "
                         "\"0\",\n    \"size\": \"" +
                             std::string(size) +
                             "\",\n    \"lastModified\": \"0\",\n    \"hash\": \"\",\n    "
                             "\"overwrite\": \"0\",\n    \"status\": \"OK\",\n    "
                             "\"destinationPath\": \"\",\n    \"absolutePath\": \"/ten.bin\"\n}");
        std::string plain;
        ASSERT_TRUE(DecryptPart(key, part, plain));
        assembled += plain;
    }
    EXPECT_EQ(Sha256Hex(assembled), Sha256Hex(content));
    // The three parts used up the file without closing it. This fourth request finds the end,
    // answers with the size of the whole file and drops the registration, so the fifth finds
    // nothing open.
    ASSERT_TRUE(record.Parse(Ask(R"({"requestType": "DownloadPart", "path": "/ten.bin"})")));
    EXPECT_EQ(record.GetString("status"), "EndOfFile");
    EXPECT_EQ(record.GetString("size"), "10485760");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "DownloadPart", "path": "/ten.bin"})")),
              "FileNotOpenForRead");
}

TEST_F(Downloads, ChunkedConversationRules) {
    temp.MakeFile("storage/a.bin", "abc");
    temp.MakeFile("storage/empty.bin", "");
    // Cancelling answers OK when nothing was started, even for a file that does not exist.
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelDownload", "path": "/a.bin"})")), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelDownload", "path": "/nothing"})")), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartDownload", "path": "/a.bin"})")), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartDownload", "path": "/a.bin"})")),
              "FileAlreadyOpenForRead");
    // A reader never locks out a reader: a streamed download of a file
    // held by a chunked one is served.
    EXPECT_EQ(Ask(R"({"requestType": "Download", "path": "/a.bin"})"), "abc");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelDownload", "path": "/a.bin"})")), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartDownload", "path": "/a.bin"})")), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelDownload", "path": "/a.bin"})")), "OK");

    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartDownload", "path": "/empty.bin"})")), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "DownloadPart", "path": "/empty.bin"})")),
              "EndOfFile");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "DownloadPart", "path": "/a.bin"})")),
              "FileNotOpenForRead");

    Config::SetFileEncryptionKey(std::string(62, 'A'));
    // a.bin is still not open, as in the check before, yet the answer now names the key: the key
    // is checked ahead of the registration.
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "DownloadPart", "path": "/a.bin"})")),
              "InvalidEncryptionKey");
}

TEST_F(Downloads, AnAbandonedChunkedDownloadStaysRegisteredUntilCancelled) {
    temp.MakeFile("storage/big.bin", Pattern(5000000));
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartDownload", "path": "/big.bin"})")), "OK");
    // The peer goes away in the middle of a part.
    test::LinkFaults stalled;
    stalled.hang = true;
    Begin(R"({"requestType": "DownloadPart", "path": "/big.bin"})", stalled);
    harness->link.ClosePeer();
    EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Failed);
    // A failed part leaves the registration in place; the peer has to cancel before it can start
    // again.
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartDownload", "path": "/big.bin"})")),
              "FileAlreadyOpenForRead");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelDownload", "path": "/big.bin"})")), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartDownload", "path": "/big.bin"})")), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelDownload", "path": "/big.bin"})")), "OK");
    EXPECT_EQ(temp.Read("storage/big.bin"), Pattern(5000000));
}

} // namespace
} // namespace tesra

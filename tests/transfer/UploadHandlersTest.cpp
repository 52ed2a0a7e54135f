/*
 * Runs the upload handlers over a test link, one request after another, and checks the reply, the
 * way the handler ended and the files in storage. Begin starts a request, the test feeds it
 * frames, and WaitForEnd tells whether the handler completed or failed. Streamed uploads carry
 * plain content in a single request. Uploads in parts are spread over StartUpload, UploadPart and
 * FinishUpload or CancelUpload, tied together by the path. Most tests also require that no
 * temporary file is left.
 */
#include "files/FileQueries.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/PartCipher.h"

#include <filesystem>

namespace tesra {
namespace {

using test::HandlerEnd;

class Uploads : public test::TransferFixture {
protected:
    // Sends `content` in frames of at most `frameSize` bytes and the end.
    void SendStream(const std::string& content, size_t frameSize = 4194304) {
        // Empty content sends the end frame alone. The frame size must not be 0, or the loop would
        // never advance.
        for (size_t at = 0; at < content.size(); at += frameSize) {
            harness->link.SendFrame(content.substr(at, frameSize));
        }
        harness->link.SendRaw(MakeEndFrame());
    }

    // Uploads in one request and waits for the handler to complete. The extra text goes right
    // after the path's value, so it has to begin with a comma. The path returned is the one asked
    // for, even when the file was stored under a copy name.
    std::string Upload(const std::string& path, const std::string& content,
                       const std::string& extra = "") {
        Begin(R"({"requestType": "Upload", "path": ")" + path + "\"" + extra + "}");
        SendStream(content);
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed) << path;
        return path;
    }

    // Counts regular files directly in the working folder, with 0 for a folder that does not
    // exist.
    size_t TemporaryFiles() {
        const std::string folder = root + "/.brumet/tmp";
        if (!IsDirectory(folder)) return 0;
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file()) ++count;
        }
        return count;
    }

    // Enciphers plain content with the fixture's key, as a client does before it sends a part.
    std::string Part(const std::string& plain) {
        std::string cipher;
        EXPECT_TRUE(EncryptPart(key, plain, cipher));
        return cipher;
    }
};

TEST_F(Uploads, StreamedContentArrivesWhole) {
    const size_t mib4 = 4194304;
    for (size_t size : {size_t{0}, size_t{1}, mib4 - 1, mib4, mib4 + 1}) {
        const std::string content = Pattern(size);
        Upload("/in/" + std::to_string(size) + ".bin", content);
        EXPECT_EQ(Sha256Hex(temp.Read("storage/in/" + std::to_string(size) + ".bin")),
                  Sha256Hex(content))
            << size;
    }
    EXPECT_EQ(TemporaryFiles(), 0u);
}

// Each frame's buffer grows as its bytes arrive and is used again by the
// next: frames large, small and large again still arrive whole.
TEST_F(Uploads, FramesOfMixedSizesArriveWhole) {
    const std::string content = Pattern(6 * 1024 * 1024 + 70013);
    // These five frames take 5251087 of the 6361469 bytes, and the frame after the loop carries
    // the other 1110382. The pair 4096 and 4097 asks for one byte more than the frame before it.
    const size_t sizes[] = {10, 5 * 1024 * 1024 + 3, 1, 4096, 4097};
    Begin(R"({"requestType": "Upload", "path": "/mixed.bin"})");
    size_t at = 0;
    for (size_t size : sizes) {
        harness->link.SendFrame(content.substr(at, size));
        at += size;
    }
    harness->link.SendFrame(content.substr(at));
    harness->link.SendRaw(MakeEndFrame());
    EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
    EXPECT_EQ(Sha256Hex(temp.Read("storage/mixed.bin")), Sha256Hex(content));
}

TEST_F(Uploads, OverwriteOrTheFirstFreeCopyName) {
    temp.MakeFile("storage/a.txt", "old");
    // The order matters: the first case takes copy (1), so the second has to move on to copy (2).
    // The text "true" does not count as a request to overwrite, while "1" and the JSON value true
    // do.
    const struct {
        std::string overwrite;
        std::string path;
    } cases[] = {{"", "a copy (1).txt"},
                 {", \"overwrite\": \"true\"", "a copy (2).txt"},
                 {", \"overwrite\": \"1\"", "a.txt"},
                 {", \"overwrite\": true", "a.txt"}};
    int round = 0;
    for (const auto& c : cases) {
        // New content each round shows that the file found was written by this case and not by an
        // earlier one.
        const std::string content = "new " + std::to_string(++round);
        Upload("/a.txt", content, c.overwrite);
        EXPECT_EQ(temp.Read("storage/" + c.path), content) << c.overwrite;
    }
    temp.MakeFile("storage/folder/inner.txt", "inner");
    // With overwrite, a file may even take the place of a folder that is not empty.
    Upload("/folder", "replaces the folder", ", \"overwrite\": \"1\"");
    EXPECT_EQ(temp.Read("storage/folder"), "replaces the folder");
}

// No content is sent after these requests, so each refusal comes from the path alone. Paths that
// climb above the storage and paths that end at its root get different statuses: "/a/.." is the
// root again.
TEST_F(Uploads, TargetsOutsideOrTheRootAreRefusedBeforeAnythingIsCreated) {
    const struct {
        std::string path;
        std::string status;
    } cases[] = {{"/../x", "OutsideAllowedDirectory"},
                 {"..\\\\..\\\\x", "OutsideAllowedDirectory"},
                 {"/", "InvalidPath"},
                 {"/.", "InvalidPath"},
                 {"/a/..", "InvalidPath"},
                 {"/./.", "InvalidPath"}};
    for (const auto& c : cases) {
        EXPECT_EQ(StatusOf(Ask(R"({"requestType": "Upload", "path": ")" + c.path + "\"}")),
                  c.status)
            << c.path;
        EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": ")" + c.path + "\"}")),
                  c.status)
            << c.path;
    }
    EXPECT_FALSE(temp.Has("x"));
    temp.MakeFolder("outside");
    // The path itself stays inside the storage, but the link in it leads out, so the check has to
    // follow links.
    temp.MakeLink("storage/out", temp.Path("outside"));
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "Upload", "path": "/out/planted"})")),
              "OutsideAllowedDirectory");
    EXPECT_FALSE(temp.Has("outside/planted"));
}

TEST_F(Uploads, ADroppedStreamLeavesNoFileBehind) {
    for (size_t sent : {size_t{0}, size_t{100}, size_t{5000000}}) {
        Begin(R"({"requestType": "Upload", "path": "/partial.bin"})");
        if (sent > 0) harness->link.SendFrame(Pattern(sent));
        // The length, lowest byte first, announces 16 bytes and four follow, so the stream ends 12
        // bytes short. The explicit size of 12 keeps the zero bytes, at which a plain literal
        // would stop.
        harness->link.SendRaw(std::string("\x10\0\0\0\0\0\0\0half", 12)); // cut mid-frame
        harness->link.ClosePeer();
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Failed);
        harness.reset();
        EXPECT_FALSE(temp.Has("storage/partial.bin")) << sent;
        EXPECT_EQ(TemporaryFiles(), 0u) << sent;
    }
    // The same path uploads again afterwards.
    Upload("/partial.bin", "whole");
    EXPECT_EQ(temp.Read("storage/partial.bin"), "whole");
}

TEST_F(Uploads, AnOversizedFrameRestartsTheLinkWithoutAllocating) {
    Begin(R"({"requestType": "Upload", "path": "/huge.bin"})");
    // The seventh byte is 0x10, and 16 * 2^48 makes 2^52. No content follows and the peer stays
    // open, so the handler has to fail on the length itself.
    harness->link.SendRaw(std::string("\0\0\0\0\0\0\x10\0", 8)); // 2^52 bytes
    EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Failed);
}

// A part is whatever arrives between its request and the end frame, however it is split into
// frames. Both parts are cut into two equal pieces and a third that takes the remainder.
TEST_F(Uploads, ChunkedPartsInAnyNumberOfFrames) {
    const std::string first = Pattern(4194304);
    const std::string second = "tail";
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": "/c/d.bin"})")), "OK");
    EXPECT_TRUE(IsDirectory(root + "/c"));
    // A path that is open for upload cannot be opened a second time until it is finished or
    // cancelled.
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": "/c/d.bin"})")),
              "FileAlreadyOpenForWrite");
    for (const std::string& plain : {first, second}) {
        const std::string part = Part(plain);
        Begin(R"({"requestType": "UploadPart", "path": "/c/d.bin"})");
        const size_t third = part.size() / 3;
        harness->link.SendFrame(part.substr(0, third));
        harness->link.SendFrame(part.substr(third, third));
        harness->link.SendFrame(part.substr(2 * third));
        harness->link.SendRaw(MakeEndFrame());
        EXPECT_EQ(StatusOf(harness->Reply()), "OK");
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
    }
    JsonDocument record;
    ASSERT_TRUE(record.Parse(Ask(R"({"requestType": "FinishUpload", "path": "/c/d.bin"})")));
    EXPECT_EQ(record.GetString("status"), "OK");
    EXPECT_EQ(record.GetString("path"), "/c/d.bin");
    // The size counts plain bytes: 4194304 + 4 = 4194308.
    EXPECT_EQ(record.GetString("size"), std::to_string(first.size() + second.size()));
    EXPECT_EQ(record.FindMember("storageVersion"), nullptr);
    EXPECT_EQ(Sha256Hex(temp.Read("storage/c/d.bin")), Sha256Hex(first + second));
    EXPECT_EQ(TemporaryFiles(), 0u);
}

TEST_F(Uploads, ChunkedFailures) {
    std::string part = Part(std::string(64, 'x'));
    // Cancelling a path that was never opened is not an error.
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelUpload", "path": "/none"})")), "OK");
    // Sends one part and returns the status. The handler must complete even when the part is
    // refused: an error reply does not cost the link.
    auto sendPart = [&](const std::string& bytes) {
        Begin(R"({"requestType": "UploadPart", "path": "/f.bin"})");
        harness->link.SendFrame(bytes);
        harness->link.SendRaw(MakeEndFrame());
        const std::string status = StatusOf(harness->Reply());
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
        return status;
    };
    EXPECT_EQ(sendPart(part), "FileNotOpenForWrite");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": "/f.bin"})")), "OK");
    std::string flipped = part;
    // A single changed bit must be enough to have the part refused.
    flipped[flipped.size() - 17] ^= 0x01;
    EXPECT_EQ(sendPart(flipped), "FailedToDecrypt");
    EXPECT_EQ(sendPart("short"), "FailedToDecrypt");
    // The two refused parts neither closed the upload nor stopped it from taking a good one.
    EXPECT_EQ(sendPart(part), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelUpload", "path": "/f.bin"})")), "OK");
    EXPECT_FALSE(temp.Has("storage/f.bin"));
    EXPECT_EQ(TemporaryFiles(), 0u);
    // After the cancel the same path starts again.
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": "/f.bin"})")), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelUpload", "path": "/f.bin"})")), "OK");

    // 62 hex digits make 31 bytes. The key is judged before any content is sent, as the request
    // alone gets the reply.
    Config::SetFileEncryptionKey(std::string(62, 'A'));
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "UploadPart", "path": "/f.bin"})")),
              "InvalidEncryptionKey");
}

// A part that could not be written whole (here a file size limit stands for
// a full disk) makes the upload incomplete: it is never placed.
TEST_F(Uploads, AChunkedUploadThatLostAPartIsNeverPlaced) {
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": "/lost.bin"})")), "OK");
    {
        // The part is four times the limit, so its write has to fail. The limit ends with this
        // block, and the next part can be written again.
        const test::FileSizeLimit limit(64 * 1024);
        Begin(R"({"requestType": "UploadPart", "path": "/lost.bin"})");
        harness->link.SendFrame(Part(Pattern(256 * 1024)));
        harness->link.SendRaw(MakeEndFrame());
        EXPECT_EQ(StatusOf(harness->Reply()), "FailedToWriteToFile");
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
    }
    Begin(R"({"requestType": "UploadPart", "path": "/lost.bin"})");
    harness->link.SendFrame(Part("a part that fits"));
    harness->link.SendRaw(MakeEndFrame());
    EXPECT_EQ(StatusOf(harness->Reply()), "OK");
    EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
    // The last part was stored, yet finishing still fails: the upload remembers the earlier loss.
    // The failed finish also removes the temporary file and frees the path.
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "FinishUpload", "path": "/lost.bin"})")),
              "FailedToWriteToFile");
    EXPECT_FALSE(temp.Has("storage/lost.bin"));
    EXPECT_EQ(TemporaryFiles(), 0u);
    // The path is free for a new upload.
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": "/lost.bin"})")), "OK");
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelUpload", "path": "/lost.bin"})")), "OK");
}

TEST_F(Uploads, AnOversizedPartIsReadToItsEndAndRefused) {
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": "/p.bin"})")), "OK");
    Begin(R"({"requestType": "UploadPart", "path": "/p.bin"})");
    // Sent twice, this makes a part of 66 MiB. The handler reads on to the end frame before it
    // completes, so leftover content is not taken for the next request.
    const std::string chunk(33 * 1024 * 1024, 'z');
    harness->link.SendFrame(chunk);
    harness->link.SendFrame(chunk);
    harness->link.SendRaw(MakeEndFrame());
    EXPECT_EQ(StatusOf(harness->Reply()), "InvalidFileSize");
    EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
    EXPECT_EQ(StatusOf(Ask(R"({"requestType": "CancelUpload", "path": "/p.bin"})")), "OK");
}

} // namespace
} // namespace tesra

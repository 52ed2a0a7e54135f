#pragma once

#include "app/Config.h"
#include "app/Credentials.h"
#include "link/Frame.h"
#include "platform/Hashing.h"
#include "tests/support/HandlerHarness.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace tesra::test {

// A storage folder with the account's file key, and one handler run at a
// time on a fresh link in memory.
class TransferFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp.MakeFolder("storage");
        Config::SetDirectoryToSync(root);
        Config::SetFileEncryptionKey(FileKeyFromPassword("secret"));
        DecodeHex(FileKeyFromPassword("secret"), key);
    }

    HandlerHarness& Begin(const std::string& request, LinkFaults faults = {}) {
        harness = std::make_unique<HandlerHarness>(faults);
        harness->Start(request, root);
        return *harness;
    }

    // A request answered by one JSON frame.
    std::string Ask(const std::string& request) {
        Begin(request);
        const std::string reply = harness->Reply();
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed) << request;
        return reply;
    }

    std::string StatusOf(const std::string& reply) {
        JsonDocument document;
        document.Parse(reply);
        return document.GetString("status");
    }

    // Frames until the end frame; false on a JSON reply or a broken stream.
    bool ReceiveStream(std::string& content, int& frames) {
        content.clear();
        frames = 0;
        std::string payload;
        while (harness->link.ReadFrame(payload)) {
            if (payload.empty()) return true;
            content += payload;
            ++frames;
        }
        return false;
    }

    static std::string Pattern(size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        return bytes;
    }

    TempFolder temp;
    std::string root;
    std::string key;
    std::unique_ptr<HandlerHarness> harness;
};

} // namespace tesra::test

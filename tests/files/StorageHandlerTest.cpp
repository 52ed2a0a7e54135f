#include "files/handlers/StorageHandler.h"

#include "tests/support/TlsLoopback.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

class Probe : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override {}
};

std::map<std::string, ObjectInfo> ObjectsOf(test::TlsLoopback& loopback, const std::string& json,
                                            std::string* requestPath = nullptr) {
    auto document = std::make_shared<JsonDocument>();
    EXPECT_TRUE(document->Parse(json));
    Probe probe(loopback.ProgramSide(), document);
    if (requestPath) *requestPath = probe.GetRequestPath();
    return probe.GetObjects();
}

TEST(StorageHandlerObjects, BuiltFromPathsOrFromThePath) {
    test::TlsLoopback loopback;
    std::string requestPath;

    auto objects = ObjectsOf(loopback, R"({"paths": [{"path": "/b", "hash": "first"},
        {"path": "/a"}, {"path": "/b", "hash": "second"}]})");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects.begin()->first, "/a");
    EXPECT_EQ(objects["/b"].GetHash(), "first");

    objects = ObjectsOf(loopback, R"({"paths": [], "path": "x/", "destinationPath": "/d"})",
                        &requestPath);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(requestPath, "/x/.");
    EXPECT_EQ(objects.begin()->first, "/x/.");
    EXPECT_EQ(objects.begin()->second.GetPath(), "x/");
    EXPECT_EQ(objects.begin()->second.GetDestinationPath(), "/d");
    EXPECT_EQ(objects.begin()->second.GetOverwrite(), "0");

    objects = ObjectsOf(loopback, R"({})", &requestPath);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(requestPath, "/");
    EXPECT_EQ(objects.begin()->first, "/");
    EXPECT_EQ(objects.begin()->second.GetPath(), "");

    objects = ObjectsOf(loopback, R"({"paths": "/a", "path": "/p"})");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects.begin()->first, "/p");
}

} // namespace
} // namespace tesra

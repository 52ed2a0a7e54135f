/*
 * Checks how a handler turns a request into its objects, by building one over an in-memory link
 * and asking it without starting it. A filled "paths" list gives the objects; otherwise the single
 * "path" gives exactly one.
 */
#include "files/handlers/StorageHandler.h"

#include "tests/support/MemoryLink.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

class Probe : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override {}
};

std::map<std::string, ObjectInfo> ObjectsOf(test::MemoryLink& link, const std::string& json,
                                            std::string* requestPath = nullptr) {
    auto document = std::make_shared<JsonDocument>();
    EXPECT_TRUE(document->Parse(json));
    Probe probe(link.ProgramSide(), document);
    if (requestPath) *requestPath = probe.GetRequestPath();
    return probe.GetObjects();
}

TEST(StorageHandlerObjects, BuiltFromPathsOrFromThePath) {
    test::MemoryLink link;
    std::string requestPath;

    auto objects = ObjectsOf(link, R"({"paths": [{"path": "/b", "hash": "first"},
        {"path": "/a"}, {"path": "/b", "hash": "second"}]})");
    // The map sorts by path, and of the two entries for "/b" the first is kept.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects.begin()->first, "/a");
    EXPECT_EQ(objects["/b"].GetHash(), "first");

    // An empty list falls back to "path". The key and the request path become "/x/.", while the
    // object keeps the "x/" it was sent.
    objects =
        ObjectsOf(link, R"({"paths": [], "path": "x/", "destinationPath": "/d"})", &requestPath);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(requestPath, "/x/.");
    EXPECT_EQ(objects.begin()->first, "/x/.");
    EXPECT_EQ(objects.begin()->second.GetPath(), "x/");
    EXPECT_EQ(objects.begin()->second.GetDestinationPath(), "/d");
    EXPECT_EQ(objects.begin()->second.GetOverwrite(), "0");

    objects = ObjectsOf(link, R"({})", &requestPath);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(requestPath, "/");
    EXPECT_EQ(objects.begin()->first, "/");
    EXPECT_EQ(objects.begin()->second.GetPath(), "");

    // A "paths" that is not an array counts as absent.
    objects = ObjectsOf(link, R"({"paths": "/a", "path": "/p"})");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects.begin()->first, "/p");
}

} // namespace
} // namespace tesra

#include "transfer/FileManager.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

TEST(FileManager, ReadsAreExclusiveAndSequential) {
    test::TempFolder temp;
    const std::string path = temp.MakeFile("f.bin", "0123456789");
    EXPECT_EQ(FileManager::CloseFileForRead(path), StatusCode::OK);
    std::string data;
    EXPECT_EQ(FileManager::ReadFromFile(path, 4, data), StatusCode::FileNotOpenForRead);

    ASSERT_EQ(FileManager::OpenFileForRead(path), StatusCode::OK);
    EXPECT_EQ(FileManager::OpenFileForRead(path), StatusCode::FileAlreadyOpenForRead);
    ASSERT_EQ(FileManager::ReadFromFile(path, 4, data), StatusCode::OK);
    EXPECT_EQ(data, "0123");
    ASSERT_EQ(FileManager::ReadFromFile(path, 100, data), StatusCode::OK);
    EXPECT_EQ(data, "456789");
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(FileManager::ReadFromFile(path, 4, data), StatusCode::OK);
        EXPECT_EQ(data, "");
    }
    // Keys are exact texts.
    EXPECT_EQ(FileManager::ReadFromFile(temp.Path("F.bin"), 4, data),
              StatusCode::FileNotOpenForRead);
    EXPECT_EQ(FileManager::ReadFromFile(temp.Path("./f.bin"), 4, data),
              StatusCode::FileNotOpenForRead);
    ASSERT_EQ(FileManager::CloseFileForRead(path), StatusCode::OK);
    EXPECT_EQ(FileManager::ReadFromFile(path, 4, data), StatusCode::FileNotOpenForRead);
    ASSERT_EQ(FileManager::OpenFileForRead(path), StatusCode::OK);
    EXPECT_EQ(FileManager::CloseFileForRead(path), StatusCode::OK);
}

TEST(FileManager, AFileHeldElsewhereCannotBeOpened) {
    test::TempFolder temp;
    const std::string path = temp.MakeFile("held.bin", "x");
    FileHandle elsewhere;
    ASSERT_TRUE(elsewhere.OpenForWrite(path));
    EXPECT_EQ(FileManager::OpenFileForRead(path), StatusCode::FailedToOpenFileForRead);
    EXPECT_EQ(FileManager::OpenFileForWrite(path), StatusCode::FailedToOpenFileForWrite);
    EXPECT_EQ(FileManager::OpenFileForRead(temp.Path("missing")),
              StatusCode::FailedToOpenFileForRead);
    EXPECT_EQ(FileManager::OpenFileForRead(temp.MakeFolder("folder")),
              StatusCode::FailedToOpenFileForRead);
    elsewhere.Close();
    EXPECT_EQ(FileManager::OpenFileForRead(path), StatusCode::OK);
    EXPECT_EQ(FileManager::CloseFileForRead(path), StatusCode::OK);
}

TEST(FileManager, WritesEmptyTheFileFirstAndCreateItsFolders) {
    test::TempFolder temp;
    const std::string path = temp.MakeFile("ten.bin", "0123456789");
    ASSERT_EQ(FileManager::OpenFileForWrite(path), StatusCode::OK);
    EXPECT_EQ(FileManager::OpenFileForWrite(path), StatusCode::FileAlreadyOpenForWrite);
    ASSERT_EQ(FileManager::WriteToFile(path, "abcd"), StatusCode::OK);
    ASSERT_EQ(FileManager::CloseFileForWrite(path), StatusCode::OK);
    EXPECT_EQ(temp.Read("ten.bin"), "abcd");
    EXPECT_EQ(FileManager::WriteToFile(path, "x"), StatusCode::FileNotOpenForWrite);

    const std::string deep = temp.Path("a/b/c.bin");
    ASSERT_EQ(FileManager::OpenFileForWrite(deep), StatusCode::OK);
    ASSERT_EQ(FileManager::CloseFileForWrite(deep), StatusCode::OK);
    EXPECT_TRUE(temp.Has("a/b/c.bin"));
    EXPECT_EQ(FileManager::CloseFileForWrite(deep), StatusCode::OK);
}

} // namespace
} // namespace tesra

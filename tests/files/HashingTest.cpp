/*
 * Checks the hex digest of a string against two fixed values, then uses that function to judge
 * file digests, including the cases where no digest can be given.
 */
#include "platform/Hashing.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tesra {
namespace {

const char kEmptyDigest[] = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
const char kAbcDigest[] = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

TEST(Sha256Hex, UpperCaseDigestOfTheBytes) {
    EXPECT_EQ(Sha256Hex(""), kEmptyDigest);
    EXPECT_EQ(Sha256Hex("abc"), kAbcDigest);
}

TEST(HashFile, DigestsTheWholeContent) {
    test::TempFolder temp;
    std::string out;
    ASSERT_TRUE(HashFile(temp.MakeFile("empty"), out));
    EXPECT_EQ(out, kEmptyDigest);
    ASSERT_TRUE(HashFile(temp.MakeFile("abc", "abc"), out));
    EXPECT_EQ(out, kAbcDigest);

    // Several blocks and a partial one, with zero bytes inside.
    std::string content;
    // Makes 24593 bytes. The pattern repeats every 251 bytes, which does not divide 8192, so
    // neighbouring blocks differ and a repeated or swapped one would change the digest.
    for (int i = 0; i < 8192 * 3 + 17; ++i)
        content += static_cast<char>(i % 251);
    ASSERT_TRUE(HashFile(temp.MakeFile("blocks", content), out));
    EXPECT_EQ(out, Sha256Hex(content));
}

TEST(HashFile, RefusesWhatIsNotAReadableFile) {
    test::TempFolder temp;
    // Starts non-empty to show that a failure clears the output.
    std::string out = "stale";
    EXPECT_FALSE(HashFile(temp.MakeFolder("folder"), out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(HashFile(temp.Path("missing"), out));
    EXPECT_FALSE(HashFile("", out));
    // A named pipe must not hold the caller waiting for a writer.
    ASSERT_EQ(::mkfifo(temp.Path("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(HashFile(temp.Path("pipe"), out));
}

} // namespace
} // namespace tesra

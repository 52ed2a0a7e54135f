#include "transfer/PartCipher.h"
#include "transfer/PartSealer.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

const std::string kKey(32, '\x42');

TEST(PartCipher, PartsGrowByTheVectorAndThePadding) {
    const struct {
        size_t plain;
        size_t cipher;
    } cases[] = {{0, 32}, {1, 32}, {15, 32}, {16, 48}, {4194304, 4194336}, {2097152, 2097184}};
    for (const auto& c : cases) {
        std::string cipher;
        ASSERT_TRUE(EncryptPart(kKey, std::string(c.plain, 'x'), cipher)) << c.plain;
        EXPECT_EQ(cipher.size(), c.cipher) << c.plain;
        std::string plain;
        ASSERT_TRUE(DecryptPart(kKey, cipher, plain)) << c.plain;
        EXPECT_EQ(plain, std::string(c.plain, 'x'));
        // Deciphered where it lies, the plain bytes follow the vector.
        size_t plainSize = 0;
        ASSERT_TRUE(DecryptPartInPlace(kKey, cipher, plainSize)) << c.plain;
        EXPECT_EQ(cipher.substr(kPartVectorSize, plainSize), std::string(c.plain, 'x'));
    }
}

TEST(PartCipher, EveryPartHasAFreshVector) {
    std::string first;
    std::string second;
    ASSERT_TRUE(EncryptPart(kKey, "same bytes", first));
    ASSERT_TRUE(EncryptPart(kKey, "same bytes", second));
    EXPECT_NE(first, second);
    EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
    std::string plain;
    ASSERT_TRUE(DecryptPart(kKey, second, plain));
    EXPECT_EQ(plain, "same bytes");
}

// A part appended behind a frame's length bytes leaves those bytes alone and
// deciphers like any other; a failed append leaves the buffer as it was.
TEST(PartCipher, AppendedPartsFollowWhatIsAlreadyThere) {
    std::string frame = "LENGTH..";
    ASSERT_TRUE(AppendEncryptedPart(kKey, "part bytes", frame));
    EXPECT_EQ(frame.substr(0, 8), "LENGTH..");
    std::string plain;
    ASSERT_TRUE(DecryptPart(kKey, frame.substr(8), plain));
    EXPECT_EQ(plain, "part bytes");
    EXPECT_FALSE(AppendEncryptedPart(std::string(31, 'k'), "part bytes", frame));
    EXPECT_EQ(frame.size(), 8u + 32u);
}

// A part sealed where it lies, behind a frame's length bytes, comes out
// slice after slice, leaves those bytes alone and deciphers like any other,
// at sizes around the block and the slice.
TEST(PartSealer, SealedPartsDecipherLikeAnyOther) {
    const size_t slice = 256 * 1024;
    for (const size_t size : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, slice - 1, slice,
                              slice + 1, 3 * slice + 5, size_t{4194304}}) {
        std::string text(size, '\0');
        for (size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>(i * 7 + i / 4096);
        std::string frame = "LENGTH.." + std::string(kPartVectorSize, '?') + text +
                            std::string(kPartVectorSize, '?');
        size_t end = 0;
        {
            PartSealer sealer(kKey, frame, 8, size);
            ASSERT_TRUE(sealer.Started()) << size;
            EXPECT_EQ(sealer.End(), 8 + PartSealer::SealedSize(size)) << size;
            while (end < sealer.End()) {
                const size_t next = sealer.SealedBeyond(end);
                ASSERT_GT(next, end) << size;
                ASSERT_LE(next, sealer.End()) << size;
                end = next;
            }
        }
        EXPECT_EQ(frame.substr(0, 8), "LENGTH..");
        std::string expected;
        ASSERT_TRUE(EncryptPart(kKey, text, expected));
        ASSERT_EQ(end - 8, expected.size()) << size;
        std::string plain;
        ASSERT_TRUE(DecryptPart(kKey, frame.substr(8, end - 8), plain)) << size;
        EXPECT_TRUE(plain == text) << size;
    }
}

// Without room for the padding, or with a short key, nothing starts and the
// buffer is left as it was.
TEST(PartSealer, RefusesWithoutRoomOrKey) {
    const std::string text = "part bytes";
    const auto frameHolding = [&](size_t room) {
        return "LENGTH.." + std::string(kPartVectorSize, '?') + text + std::string(room, '?');
    };
    const struct {
        const char* why;
        std::string key;
        std::string frame;
    } cases[] = {{"cramped", kKey, frameHolding(kPartVectorSize - 1)},
                 {"key short", std::string(31, 'k'), frameHolding(kPartVectorSize)}};
    for (const auto& c : cases) {
        std::string frame = c.frame;
        PartSealer sealer(c.key, frame, 8, text.size());
        EXPECT_FALSE(sealer.Started()) << c.why;
        EXPECT_EQ(sealer.SealedBeyond(0), 0u) << c.why;
        EXPECT_EQ(frame, c.frame) << c.why;
    }
}

TEST(PartCipher, DamagedPartsAndWrongKeysAreRefused) {
    const std::string text(64, 'p'); // whole blocks: the last block is all padding
    std::string cipher;
    ASSERT_TRUE(EncryptPart(kKey, text, cipher));
    std::string plain;

    std::string paddingBroken = cipher;
    paddingBroken[paddingBroken.size() - 17] ^= 0x01; // turns padding 0x10 into 0x11
    EXPECT_FALSE(DecryptPart(kKey, paddingBroken, plain));
    EXPECT_EQ(plain, "");

    std::string vectorFlipped = cipher;
    vectorFlipped[0] ^= 0x01;
    ASSERT_TRUE(DecryptPart(kKey, vectorFlipped, plain));
    EXPECT_EQ(plain.substr(1), text.substr(1));
    EXPECT_NE(plain[0], text[0]);

    // Refused alike where they lie.
    for (const std::string& damaged :
         {paddingBroken, cipher.substr(0, 16), cipher.substr(0, 40), std::string()}) {
        EXPECT_FALSE(DecryptPart(kKey, damaged, plain));
        std::string inPlace = damaged;
        size_t plainSize = 1;
        EXPECT_FALSE(DecryptPartInPlace(kKey, inPlace, plainSize));
        EXPECT_EQ(plainSize, 0u);
    }
    EXPECT_FALSE(DecryptPart(std::string(31, 'k'), cipher, plain));
    std::string keyWrong = cipher;
    size_t plainSize = 0;
    EXPECT_FALSE(DecryptPartInPlace(std::string(31, 'k'), keyWrong, plainSize));
    EXPECT_FALSE(EncryptPart(std::string(31, 'k'), text, cipher));
    EXPECT_FALSE(IsUsableFileKey(std::string(31, 'k')));
    EXPECT_TRUE(IsUsableFileKey(std::string(33, 'k')));
}

} // namespace
} // namespace tesra

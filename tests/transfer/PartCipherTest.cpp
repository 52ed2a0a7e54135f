#include "transfer/PartCipher.h"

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

// A part sealed where it lies, behind a frame's length bytes, leaves those
// bytes alone and deciphers like any other; without room for the padding,
// or with a short key, the buffer is cut back to those bytes.
TEST(PartCipher, PartsSealedInPlaceDecipherLikeAnyOther) {
    const std::string text = "part bytes";
    const auto frameHolding = [&](size_t room) {
        return "LENGTH.." + std::string(kPartVectorSize, '?') + text + std::string(room, '?');
    };
    std::string frame = frameHolding(kPartVectorSize);
    ASSERT_TRUE(SealPartInPlace(kKey, frame, 8, text.size()));
    EXPECT_EQ(frame.substr(0, 8), "LENGTH..");
    EXPECT_EQ(frame.size(), 8u + 32u);
    std::string plain;
    ASSERT_TRUE(DecryptPart(kKey, frame.substr(8), plain));
    EXPECT_EQ(plain, text);

    std::string cramped = frameHolding(kPartVectorSize - 1);
    EXPECT_FALSE(SealPartInPlace(kKey, cramped, 8, text.size()));
    EXPECT_EQ(cramped, "LENGTH..");
    std::string keyShort = frameHolding(kPartVectorSize);
    EXPECT_FALSE(SealPartInPlace(std::string(31, 'k'), keyShort, 8, text.size()));
    EXPECT_EQ(keyShort, "LENGTH..");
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

/*
 * Pins the exact bytes of the frames and of the storage info text.
 */
#include "link/Frame.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

TEST(Frame, LengthIsEightLittleEndianBytes) {
    // The explicit length, 8 header bytes plus 3 of text, keeps the zero bytes, at which a plain
    // literal would end.
    EXPECT_EQ(MakeFrame("abc"), std::string("\x03\0\0\0\0\0\0\0abc", 11));
    EXPECT_EQ(MakeEndFrame(), std::string(8, '\0'));
    EXPECT_EQ(MakeFrame(""), MakeEndFrame());
    // Eight different bytes make a wrong order show.
    const std::string header = EncodeFrameLength(0x0102030405060708ull);
    EXPECT_EQ(header, "\x08\x07\x06\x05\x04\x03\x02\x01");
    EXPECT_EQ(DecodeFrameLength(reinterpret_cast<const unsigned char*>(header.data())),
              0x0102030405060708ull);
}

TEST(Frame, StorageInfoOpensTheMessages) {
    EXPECT_EQ(BuildStorageInfo(), "{\n"
                                  "    \"storageVersion\": \"1.3.442.0\",\n"
                                  "    \"storageOs\": \"windows\",\n"
                                  "    \"storageCpuArchitecture\": \"x64\"\n"
                                  "}");
}

} // namespace
} // namespace tesra

#include "link/PiecewiseReply.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <string>

namespace tesra {
namespace {

// A text of `count` records, each naming its number.
PiecewiseText Records(size_t count, std::function<std::string(size_t)> name) {
    PiecewiseText text;
    text.head = [count](JsonStreamWriter& writer) {
        writer.StartObject();
        writer.Member("pathCount", std::to_string(count));
        writer.Key("paths");
        writer.StartArray();
    };
    text.items = count;
    text.item = [name](JsonStreamWriter& writer, size_t index) {
        const std::string text = name(index);
        writer.TextObject({{"name", text}, {"path", "/" + text}});
    };
    text.tail = [](JsonStreamWriter& writer) {
        writer.EndArray();
        writer.EndObject();
    };
    return text;
}

// The same text written whole, in one frame.
std::string WholeFrame(const PiecewiseText& text) {
    std::string body;
    JsonStreamWriter writer(body);
    text.head(writer);
    for (size_t index = 0; index < text.items; ++index)
        text.item(writer, index);
    text.tail(writer);
    writer.Finish();
    return EncodeFrameLength(body.size()) + body;
}

struct Sent {
    std::string bytes;
    size_t pieces = 0;
};

Sent SendAll(PiecewiseReply& reply) {
    Sent sent;
    for (std::string_view piece = reply.NextPiece(); !piece.empty(); piece = reply.NextPiece()) {
        sent.bytes += piece;
        ++sent.pieces;
    }
    return sent;
}

// However many pieces a reply takes, they join into the frame of the text
// written whole, its length bytes announcing the whole text.
TEST(PiecewiseReply, PiecesJoinIntoTheWholeFrame) {
    const auto name = [](size_t index) { return "entry \"" + std::to_string(index) + "\"\t"; };
    for (size_t count : {0, 1, 2, 10, 5000, 20000}) {
        SCOPED_TRACE(count);
        PiecewiseReply reply(Records(count, name));
        const Sent sent = SendAll(reply);
        EXPECT_EQ(sent.bytes, WholeFrame(Records(count, name)));
        EXPECT_TRUE(reply.IsWhole());
        if (count == 20000) {
            EXPECT_GT(sent.pieces, 4u) << "a large text goes in pieces";
        }
        EXPECT_TRUE(reply.NextPiece().empty()) << "nothing after the end";
    }
}

// A text that comes out longer the second time is not passed off as whole.
TEST(PiecewiseReply, ATextThatChangedBetweenItsWritingsIsNotWhole) {
    for (const int change : {+1, -1}) {
        size_t writings = 0;
        const auto name = [&writings, change](size_t index) {
            if (index == 0) ++writings;
            return std::string(writings > 1 ? 10 + change : 10, 'x');
        };
        PiecewiseReply reply(Records(3, name));
        SendAll(reply);
        EXPECT_FALSE(reply.IsWhole()) << change;
    }
}

} // namespace
} // namespace tesra

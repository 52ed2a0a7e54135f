/*
 * Checks that commands and events written as text lines parse back to equal values, that lines
 * carrying no known message are refused, and that LineReader rebuilds whole lines from arbitrary
 * pieces. The writers end a message with a newline while the parsers are handed it without one,
 * which is also how LineReader hands lines out.
 */
#include "window/WindowMessages.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

// Every command the tray program writes reads back as itself, whatever the
// folder holds.
TEST(WindowMessages, CommandsReadBackAsWritten) {
    // The folder mixes a quote, a backslash, a newline and a non-ASCII letter, which would break
    // the quoting or the line framing if written raw.
    const WindowCommand commands[] = {
        {WindowPage::SignIn, {}},
        {WindowPage::SignIn, {}, true},
        {WindowPage::ChangeFolder, QString::fromUtf8("/home/ä \"q\"\n\\x")},
        {WindowPage::ThatsAll, {}},
    };
    for (const WindowCommand& command : commands) {
        const QByteArray line = CommandLine(command);
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1) << "one line per message";
        WindowCommand read;
        ASSERT_TRUE(ParseCommand(line.chopped(1), read)) << line.toStdString();
        EXPECT_EQ(read.page, command.page);
        EXPECT_EQ(read.folder, command.folder);
        EXPECT_EQ(read.working, command.working);
    }
    WindowCommand ignored;
    for (const char* line : {"", "{}", "[]", "{\"show\": \"elsewhere\"}", "not json"}) {
        EXPECT_FALSE(ParseCommand(line, ignored)) << line;
    }
}

TEST(WindowMessages, EventsReadBackAsWritten) {
    const WindowEvent events[] = {
        {WindowEvent::Kind::Credentials, "a@b.test", QString::fromUtf8("pä\"ss\nword"), {}},
        {WindowEvent::Kind::Folder, {}, {}, QString::fromUtf8("/srv/ünïcode folder")},
        {WindowEvent::Kind::Closed, {}, {}, {}},
    };
    for (const WindowEvent& event : events) {
        const QByteArray line = EventLine(event);
        EXPECT_EQ(line.count('\n'), 1);
        const WindowEvent read = ParseEvent(line.chopped(1));
        EXPECT_EQ(read.kind, event.kind);
        EXPECT_EQ(read.email, event.email);
        EXPECT_EQ(read.password, event.password);
        EXPECT_EQ(read.folder, event.folder);
    }
    // ParseEvent has no failure result: what it does not recognise comes back with kind Unknown,
    // so kind has to be looked at before the other fields.
    EXPECT_EQ(ParseEvent("{\"event\": \"other\"}").kind, WindowEvent::Kind::Unknown);
    EXPECT_EQ(ParseEvent("garbage").kind, WindowEvent::Kind::Unknown);
}

// Lines arrive cut anywhere; one that grows past the bound is dropped
// whole and the next is read again.
TEST(WindowMessages, LinesAreJoinedAcrossReadsAndBoundedInLength) {
    LineReader reader;
    EXPECT_TRUE(reader.Add("ab").empty());
    // The held "ab" is joined with "c", the two newlines in a row give an empty line, and "ef"
    // waits until "g\n" completes it.
    auto lines = reader.Add("c\nd\n\nef");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "abc");
    EXPECT_EQ(lines[1], "d");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(reader.Add("g\n"), std::vector<QByteArray>{"efg"});

    // Each chunk is just over half the bound, so the second takes the line past it. The third
    // still belongs to that line, and its newline ends the dropping.
    const QByteArray chunk(LineReader::kLongestLine / 2 + 1, 'x');
    EXPECT_TRUE(reader.Add(chunk).empty());
    EXPECT_TRUE(reader.Add(chunk).empty());
    EXPECT_TRUE(reader.Add(chunk + "\n").empty()) << "the overlong line is dropped";
    EXPECT_EQ(reader.Add("next\n"), std::vector<QByteArray>{"next"});
}

} // namespace
} // namespace tesra

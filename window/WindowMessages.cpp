/*
 * Converts commands and events to single lines of JSON and back, and reassembles such lines from a
 * byte stream. Enum values index the name tables when writing, and the same tables are searched
 * when reading.
 */
#include "window/WindowMessages.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tesra {

namespace {

// The order must match WindowPage, and kKinds must match WindowEvent::Kind, because positions are
// cast to and from the enums.
const char* const kPages[] = {"sign-in", "change-folder", "thats-all"};
const char* const kKinds[] = {"credentials", "folder", "closed"};

QByteArray Line(const QJsonObject& object) {
    // Line breaks inside strings are escaped by the JSON writer, so the newline added here is the
    // only one.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject Object(const QByteArray& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line);
    return document.isObject() ? document.object() : QJsonObject();
}

} // namespace

QByteArray CommandLine(const WindowCommand& command) {
    return Line({{"show", kPages[static_cast<int>(command.page)]},
                 {"folder", command.folder},
                 {"working", command.working}});
}

// On false, command is left untouched; a missing folder or working reads as empty or false.
bool ParseCommand(const QByteArray& line, WindowCommand& command) {
    const QJsonObject object = Object(line);
    const QString page = object.value("show").toString();
    for (int index = 0; index < 3; ++index) {
        if (page == kPages[index]) {
            command.page = static_cast<WindowPage>(index);
            command.folder = object.value("folder").toString();
            command.working = object.value("working").toBool();
            return true;
        }
    }
    return false;
}

QByteArray EventLine(const WindowEvent& event) {
    // Unknown has no entry in kKinds, so indexing with it would run past the end.
    if (event.kind == WindowEvent::Kind::Unknown) return {};
    QJsonObject object{{"event", kKinds[static_cast<int>(event.kind)]}};
    if (event.kind == WindowEvent::Kind::Credentials) {
        object.insert("email", event.email);
        object.insert("password", event.password);
    } else if (event.kind == WindowEvent::Kind::Folder) {
        object.insert("folder", event.folder);
    }
    return Line(object);
}

WindowEvent ParseEvent(const QByteArray& line) {
    const QJsonObject object = Object(line);
    const QString kind = object.value("event").toString();
    WindowEvent event;
    for (int index = 0; index < 3; ++index) {
        if (kind == kKinds[index]) event.kind = static_cast<WindowEvent::Kind>(index);
    }
    event.email = object.value("email").toString();
    event.password = object.value("password").toString();
    event.folder = object.value("folder").toString();
    return event;
}

// Given "ab\ncd" this returns "ab" and keeps "cd"; a following "e\n" then returns "cde".
std::vector<QByteArray> LineReader::Add(const QByteArray& bytes) {
    std::vector<QByteArray> lines;
    int start = 0;
    for (int end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', start)) {
        pending_ += bytes.mid(start, end - start);
        if (!dropping_ && pending_.size() <= kLongestLine) lines.push_back(pending_);
        pending_.clear();
        dropping_ = false;
        start = end + 1;
    }
    pending_ += bytes.mid(start);
    // Once the tail passes kLongestLine its bytes are discarded, and dropping_ makes the loop
    // above discard the rest up to the next newline too.
    if (pending_.size() > kLongestLine) {
        pending_.clear();
        dropping_ = true;
    }
    return lines;
}

} // namespace tesra

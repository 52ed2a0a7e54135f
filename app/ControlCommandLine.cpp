/*
 * Sends one command over the control socket and prints the JSON reply. RunControlCommand checks
 * the transport first, then the form of the reply, then its status, and only then picks a printer,
 * so the printers can count on an object that reports success. They still read each member
 * leniently: a missing or mistyped one prints as blank, zero or "-". Journal entries are turned
 * back into RequestRecord so that the wording functions, which take records, can be used on them.
 */
#include "app/ControlCommandLine.h"

#include "app/ActivityText.h"
#include "app/ControlCommands.h"
#include "app/StatusCommand.h"
#include "link/JsonDocument.h"
#include "platform/ControlSocket.h"

#include <iomanip>

namespace tesra {

namespace {

// A missing member, a null or another type all read as empty text. `object` must be a JSON object,
// since rapidjson asserts when members are looked up in anything else.
std::string Text(const JsonValue& object, const char* name) {
    const auto member = object.FindMember(name);
    return member != object.MemberEnd() && member->value.IsString() ? member->value.GetString()
                                                                    : "";
}

// Negative numbers and fractions count as missing and give 0.
uint64_t Number(const JsonValue& object, const char* name) {
    const auto member = object.FindMember(name);
    return member != object.MemberEnd() && member->value.IsUint64() ? member->value.GetUint64() : 0;
}

bool Flag(const JsonValue& object, const char* name) {
    const auto member = object.FindMember(name);
    return member != object.MemberEnd() && member->value.IsBool() && member->value.GetBool();
}

// Null stands for both a missing member and one that is not an array. The pointer leads into
// `reply` and is good only as long as that document lives.
const JsonValue* Array(const JsonDocument& reply, const char* name) {
    const JsonValue* value = reply.FindMember(name);
    return value != nullptr && value->IsArray() ? value : nullptr;
}

// The parts of a journal record a line shows.
RequestRecord RecordOf(const JsonValue& object) {
    RequestRecord record;
    record.requestType = Text(object, "type");
    record.shareId = Text(object, "share");
    record.sent = Number(object, "sent");
    record.received = Number(object, "received");
    const auto total = object.FindMember("total");
    // A null total leaves the field unset, which keeps an unknown size apart from a size of 0.
    if (total != object.MemberEnd() && total->value.IsUint64()) {
        record.total = total->value.GetUint64();
    }
    const auto paths = object.FindMember("paths");
    if (paths != object.MemberEnd() && paths->value.IsArray()) {
        for (const auto& path : paths->value.GetArray()) {
            if (path.IsString()) record.paths.emplace_back(path.GetString());
        }
    }
    // The count may exceed the paths listed, but must not fall below them: a count of 40 with 3
    // paths stays 40, and a missing count with 2 paths becomes 2.
    record.pathCount = std::max<size_t>(Number(object, "pathCount"), record.paths.size());
    record.status = Text(object, "status");
    const auto speed = object.FindMember("bytesPerSecond");
    // IsNumber and not IsDouble, so that a speed sent as a whole number is taken too.
    if (speed != object.MemberEnd() && speed->value.IsNumber()) {
        record.bytesPerSecond = speed->value.GetDouble();
    }
    return record;
}

void PrintShares(const JsonDocument& reply, std::ostream& out) {
    const JsonValue* shares = Array(reply, "shares");
    if (shares == nullptr || shares->Empty()) {
        out << "No shares.\n";
        return;
    }
    // `left` stays in force on the stream, but `setw` holds for the next item only, so the rows
    // below repeat the widths and must match these. Longer text is not cut; it pushes the rest of
    // its row to the right. The path comes last because its length is open.
    out << std::left << std::setw(34) << "SHARE" << std::setw(11) << "ACCESS" << std::setw(22)
        << "MADE" << std::setw(22) << "LAST USED" << std::setw(7) << "TODAY" << std::setw(8)
        << "RUNNING"
        << "PATH\n";
    for (const JsonValue& share : shares->GetArray()) {
        const std::string through = Text(share, "madeThrough");
        out << std::setw(34) << Text(share, "id") << std::setw(11)
            << (Flag(share, "writable") ? "writable" : "read-only") << std::setw(22)
            << (Text(share, "madeAt").empty() ? "-" : Text(share, "madeAt")) << std::setw(22)
            << (Text(share, "lastUsed").empty() ? "-" : Text(share, "lastUsed")) << std::setw(7)
            << Number(share, "requestsToday") << std::setw(8) << Number(share, "runningTransfers")
            << Text(share, "path") << (through.empty() ? "" : "  (made through " + through + ")")
            << "\n";
    }
}

std::string LineOf(const JsonValue& object) {
    const RequestRecord record = RecordOf(object);
    // The share's path is read from the JSON because RecordOf does not carry it over.
    return record.requestType + " " + PathsText(record) + " — " +
           AskerText(record.shareId, Text(object, "sharePath"));
}

void PrintActivity(const JsonDocument& reply, std::ostream& out) {
    const JsonValue* running = Array(reply, "running");
    const JsonValue* recent = Array(reply, "recent");
    out << "Running:\n";
    if (running == nullptr || running->Empty()) out << "  nothing\n";
    if (running != nullptr) {
        for (const JsonValue& each : running->GetArray()) {
            const RequestRecord record = RecordOf(each);
            out << "  " << LineOf(each) << " — " << ProgressText(record) << ", "
                << SpeedText(record.bytesPerSecond) << "\n";
        }
    }
    out << "Recent:\n";
    if (recent == nullptr || recent->Empty()) out << "  nothing yet\n";
    // The line for an empty list has been printed by now; this return keeps the loop from
    // following a null pointer.
    if (recent == nullptr) return;
    for (const JsonValue& each : recent->GetArray()) {
        const RequestRecord record = RecordOf(each);
        out << "  " << Text(each, "began") << "  " << LineOf(each) << " — " << record.status;
        // Requests that moved no bytes end at their status, without a size.
        if (BytesMoved(record) > 0) out << ", " << BytesText(BytesMoved(record));
        out << "\n";
    }
}

void PrintDone(const std::string& command, const JsonDocument& reply, std::ostream& out) {
    if (command == "pause") {
        out << "Serving paused: the links stay closed until \"brumetd --resume\".\n";
    } else if (command == "resume") {
        out << "Serving resumed.\n";
    } else if (command == "revoke-all-shares") {
        out << "Revoked " << Number(reply.Root(), "revoked") << " shares.\n";
    } else {
        out << "Share revoked, with every share made through it.\n";
    }
}

} // namespace

int RunControlCommand(const std::string& command, bool json, std::ostream& out, std::ostream& err) {
    std::string text;
    switch (SendControlCommand(ControlSocketPath(), command, text)) {
    case ControlOutcome::NotRunning: err << "Brumet is not running.\n"; return kStatusNotRunning;
    case ControlOutcome::Refused:
        err << "Brumet did not answer: it runs for another user, or it is busy.\n";
        return 1;
    case ControlOutcome::Answered: break;
    }
    JsonDocument reply;
    // Valid JSON such as "[]" parses but has no members to look up, hence the second test.
    if (!reply.Parse(text) || !reply.IsObject()) {
        err << "Brumet answered something unreadable.\n";
        return 1;
    }
    // Tested before `json` is looked at: a refusal goes to `err` as a sentence in both modes, and
    // `out` stays empty.
    if (reply.GetString("status") != "OK") {
        err << reply.GetString("description") << "\n";
        return 1;
    }
    if (json) {
        // The text as received, not written anew from the parsed document, so members this side
        // does not know are passed on.
        out << text << "\n";
    } else if (command == "shares") {
        PrintShares(reply, out);
    } else if (command == "activity") {
        PrintActivity(reply, out);
    } else {
        PrintDone(command, reply, out);
    }
    return 0;
}

} // namespace tesra

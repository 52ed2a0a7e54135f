/*
 * Answers a text command to the running program with a JSON object as text. AnswerControlCommand
 * matches the command; the function it picks reads the journal and the shares, revokes shares, or
 * reports whether a pause or resume was saved. Every answer has a "status", either "OK" or the
 * name of a refusal with a "description" beside it. Lists are built by Builder inside the reply's
 * own memory, then attached and serialized.
 */
#include "app/ControlCommands.h"

#include "app/LocalPaths.h"
#include "app/ServiceRunner.h"
#include "app/ShareOverview.h"
#include "app/UtcTime.h"
#include "link/JsonDocument.h"
#include "platform/Logging.h"
#include "platform/SingleInstance.h"

#include <chrono>

namespace tesra {

namespace {

// The minutes of rates an answer carries: the whole hour the journal keeps.
constexpr int kAnsweredMinutes = ActivityJournal::kRateMinutes;

// Drops the fraction of a second: 12.9 seconds give 12.
int64_t Seconds(RequestRecord::Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Makes values in the memory of one document. It must be built from the allocator of the reply its
// values end up in, and that reply must outlive them.
class Builder {
public:
    explicit Builder(JsonAllocator& allocator) : allocator_(allocator) {}

    // Copies the characters into the document, so the record they come from may be gone when the
    // reply is serialized.
    JsonValue Text(const std::string& text) { return JsonValue(text, allocator_); }
    JsonValue Time(int64_t seconds) {
        // Zero or less means there is no such time, as for a share not used yet. It becomes null,
        // which the command line shows as "-".
        return seconds > 0 ? Text(UtcText(seconds)) : JsonValue(rapidjson::kNullType);
    }
    // The name is kept as a pointer and not copied, so it has to be a literal or outlive the
    // document. The value is moved in, which is why it is taken by value.
    void Add(JsonValue& object, const char* name, JsonValue value) {
        object.AddMember(JsonValue(rapidjson::StringRef(name)), value, allocator_);
    }
    void PushBack(JsonValue& array, JsonValue value) { array.PushBack(value, allocator_); }

private:
    JsonAllocator& allocator_;
};

// The command line reads these members by name and takes a missing one as empty, so a name changed
// on one side alone gives blank output and no error.
JsonValue RecordJson(Builder& json, const RequestRecord& record) {
    JsonValue object(rapidjson::kObjectType);
    // The casts here and below pick one rapidjson constructor: it is overloaded on exact integer
    // types, and on some platforms size_t matches none of them.
    json.Add(object, "id", JsonValue(static_cast<uint64_t>(record.id)));
    json.Add(object, "type", json.Text(record.requestType));
    json.Add(object, "share", json.Text(record.shareId));
    json.Add(object, "sharePath", json.Text(record.sharePath));
    JsonValue paths(rapidjson::kArrayType);
    for (const std::string& each : record.paths)
        json.PushBack(paths, json.Text(each));
    json.Add(object, "paths", std::move(paths));
    json.Add(object, "pathCount", JsonValue(static_cast<uint64_t>(record.pathCount)));
    json.Add(object, "sent", JsonValue(static_cast<uint64_t>(record.sent)));
    json.Add(object, "received", JsonValue(static_cast<uint64_t>(record.received)));
    json.Add(object, "total",
             record.total ? JsonValue(static_cast<uint64_t>(*record.total))
                          : JsonValue(rapidjson::kNullType));
    json.Add(object, "began", json.Time(Seconds(record.began)));
    json.Add(object, "durationMs", JsonValue(static_cast<int64_t>(record.duration.count())));
    json.Add(object, "status", json.Text(record.status));
    json.Add(object, "running", JsonValue(record.running));
    json.Add(object, "bytesPerSecond", JsonValue(record.bytesPerSecond));
    return object;
}

JsonValue RecordsJson(Builder& json, const std::vector<RequestRecord>& records) {
    JsonValue array(rapidjson::kArrayType);
    for (const RequestRecord& record : records) {
        json.PushBack(array, RecordJson(json, record));
    }
    return array;
}

// The command line prints `description` to the user as it is, so it should read as a sentence.
std::string RefusalText(StatusCode status, const std::string& description) {
    JsonDocument reply;
    reply.AddMember("status", StatusCodeName(status));
    reply.AddMember("description", description);
    return reply.Serialize();
}

std::string Done() {
    JsonDocument reply;
    reply.AddMember("status", "OK");
    return reply.Serialize();
}

std::string SharesAnswer(const ActivityJournal& journal) {
    std::vector<ShareRow> rows;
    const StatusCode status = ReadShareRows(journal, rows);
    // A failed read gives a refusal and not a list, so that "no shares" is not mistaken for "could
    // not look".
    if (status != StatusCode::OK) return RefusalText(status, "The shares cannot be read");
    JsonDocument reply;
    reply.AddMember("status", "OK");
    Builder json(reply.Allocator());
    JsonValue shares(rapidjson::kArrayType);
    for (const ShareRow& row : rows) {
        JsonValue object(rapidjson::kObjectType);
        json.Add(object, "id", json.Text(row.id));
        json.Add(object, "path", json.Text(row.path));
        json.Add(object, "isFile", JsonValue(row.isFile));
        json.Add(object, "writable", JsonValue(row.writable));
        json.Add(object, "madeAt", json.Time(row.madeAt));
        json.Add(object, "madeThrough", json.Text(row.madeThrough));
        json.Add(object, "lastUsed", json.Time(row.lastUsed));
        json.Add(object, "requestsToday", JsonValue(static_cast<uint64_t>(row.requestsToday)));
        json.Add(object, "runningTransfers",
                 JsonValue(static_cast<uint64_t>(row.runningTransfers)));
        json.PushBack(shares, std::move(object));
    }
    reply.AddMember("shares", shares);
    return reply.Serialize();
}

std::string ActivityAnswer(const ActivityJournal& journal) {
    JsonDocument reply;
    reply.AddMember("status", "OK");
    Builder json(reply.Allocator());
    JsonValue running = RecordsJson(json, journal.Running());
    reply.AddMember("running", running);
    JsonValue recent = RecordsJson(json, journal.Recent());
    reply.AddMember("recent", recent);
    JsonValue rates(rapidjson::kArrayType);
    for (const MinuteRate& minute : journal.Rates(kAnsweredMinutes)) {
        JsonValue object(rapidjson::kObjectType);
        // The journal counts in minutes, Time in seconds: minute 29000000 becomes second
        // 1740000000.
        json.Add(object, "minute", json.Time(minute.minute * 60));
        json.Add(object, "sent", JsonValue(static_cast<uint64_t>(minute.sent)));
        json.Add(object, "received", JsonValue(static_cast<uint64_t>(minute.received)));
        json.PushBack(rates, std::move(object));
    }
    reply.AddMember("rates", rates);
    return reply.Serialize();
}

std::string RevokeAnswer(const std::string& shareId) {
    const StatusCode status = RevokeShare(shareId);
    // Told apart from other failures, with the id in the reply, so that a mistyped id is easy to
    // spot.
    if (status == StatusCode::ObjectDoesNotExist) {
        return RefusalText(status, "There is no share " + shareId);
    }
    if (status != StatusCode::OK) return RefusalText(status, "The share cannot be revoked");
    LOG(warning) << "Share revoked by the owner";
    return Done();
}

std::string RevokeAllAnswer() {
    size_t revoked = 0;
    const StatusCode status = RevokeAllShares(revoked);
    // Logged before the status is tested, because some shares may be revoked by the time another
    // fails. The refusal that follows carries no count, so in that case only the log has it.
    LOG(warning) << "The owner revoked " << revoked << " shares";
    if (status != StatusCode::OK) return RefusalText(status, "Not every share could be revoked");
    JsonDocument reply;
    reply.AddMember("status", "OK");
    JsonValue count(static_cast<uint64_t>(revoked));
    reply.AddMember("revoked", count);
    return reply.Serialize();
}

std::string SavedAnswer(bool saved) {
    return saved ? Done() : RefusalText(StatusCode::FileSystemError, "The choice cannot be saved");
}

} // namespace

// The program and RunControlCommand both take the path from here, which is how they meet at the
// same socket. They must therefore agree on the data folder.
std::string ControlSocketPath() {
    return RuntimeFolder(GetApplicationDataFolder()) + "/brumet-control.socket";
}

std::string AnswerControlCommand(const std::string& command, ServiceRunner& runner) {
    // The blank at the end is part of the prefix: "revoke-share" without it is an unknown command,
    // and "revoke-share ab12" loses 13 characters and leaves the id "ab12".
    const std::string revokePrefix = "revoke-share ";
    // The journal is dereferenced unchecked, so the runner must have one before commands are
    // answered.
    if (command == "shares") return SharesAnswer(*runner.Journal());
    if (command == "activity") return ActivityAnswer(*runner.Journal());
    // Searching backwards from position 0 can match at the start only, so this tests how the
    // command begins.
    if (command.rfind(revokePrefix, 0) == 0)
        return RevokeAnswer(command.substr(revokePrefix.size()));
    if (command == "revoke-all-shares") return RevokeAllAnswer();
    if (command == "pause") return SavedAnswer(runner.Pause());
    if (command == "resume") return SavedAnswer(runner.Resume());
    // The comparisons are exact, case and blanks included. Whatever matches none of them changes
    // nothing.
    return RefusalText(StatusCode::UnknownRequest, "Unknown command");
}

} // namespace tesra

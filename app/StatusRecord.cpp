/*
 * Carries a ProgramState between the running program and its readers through one JSON file. On the
 * writing side StateToJson makes the text and WriteStatusRecord replaces the file; on the reading
 * side ReadStatusRecord loads a bounded amount and StateFromJson fills the struct. Both sides take
 * the file's place from StatusRecordPath and share the member names, so a change to either must be
 * made for both. StateForPeople, LinksSummary and IsServingFully work on the struct alone and do
 * not touch the file.
 */
#include "app/StatusRecord.h"

#include "app/Health.h"
#include "app/LocalPaths.h"
#include "app/UtcTime.h"
#include "link/JsonDocument.h"
#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/SingleInstance.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesra {

namespace {

constexpr size_t kRecordLimit = 64 * 1024;

void AddNumber(JsonDocument& document, const char* name, uint32_t number) {
    JsonValue value(number);
    document.AddMember(name, value);
}

void AddTime(JsonDocument& document, const char* name, int64_t seconds) {
    JsonValue value; // null when there is no such time
    // Zero or negative seconds leave the member in the object as null, so a script can tell
    // "never" from a time without a missing name.
    if (seconds > 0) value.SetString(UtcText(seconds), document.Allocator());
    document.AddMember(name, value);
}

std::string Ago(int64_t seconds, int64_t now) {
    if (seconds <= 0) return "none yet";
    // A time ahead of `now`, as after the clock was set back, counts as 0 s old instead of a
    // negative age: 100 seen at 160 gives 60, 130 seen at 100 gives 0.
    const int64_t age = now > seconds ? now - seconds : 0;
    return UtcText(seconds) + " (" + std::to_string(age) + " s ago)";
}

} // namespace

std::string StatusRecordPath() {
    return RuntimeFolder(GetApplicationDataFolder()) + "/brumet-status.json";
}

// A new field of ProgramState needs a line here and one in StateFromJson under the same name, or
// it is lost on the way to `--status`.
std::string StateToJson(const ProgramState& state) {
    JsonDocument document;
    AddNumber(document, "pid", state.pid);
    document.AddMember("program", state.program);
    document.AddMember("account", state.account);
    document.AddMember("folder", state.folder);
    AddNumber(document, "linksUp", state.linksUp);
    AddNumber(document, "linkCount", state.linkCount);
    AddTime(document, "lastRequest", state.lastRequest);
    document.AddMember("lastError", state.lastError);
    AddTime(document, "lastErrorTime", state.lastErrorTime);
    document.AddMember("proxy", state.proxy);
    document.AddMember("speedLimits", state.speedLimits);
    document.AddMember("state", state.state);
    document.AddMember("reason", state.reason);
    document.AddMember("headline", state.headline);
    AddNumber(document, "requestsInProgress", state.requestsInProgress);
    document.AddMember("transfers", state.transfers);
    JsonValue signedIn(state.signedIn);
    document.AddMember("signedIn", signedIn);
    return document.Serialize();
}

bool StateFromJson(const std::string& text, ProgramState& state) {
    JsonDocument document;
    if (!document.Parse(text) || !document.IsObject()) return false;
    // Reset only once the text has proved to be an object: a refused text leaves the caller's
    // state as it was, an accepted one leaves nothing of the earlier state behind.
    state = ProgramState{};
    state.pid = document.GetUint("pid");
    state.program = document.GetWholeString("program");
    state.account = document.GetWholeString("account");
    state.folder = document.GetWholeString("folder");
    state.linksUp = document.GetUint("linksUp");
    state.linkCount = document.GetUint("linkCount");
    // Text that is not a time comes back as 0, which Ago then shows as "none yet".
    state.lastRequest = SecondsOfUtcText(document.GetWholeString("lastRequest"));
    state.lastError = document.GetWholeString("lastError");
    state.lastErrorTime = SecondsOfUtcText(document.GetWholeString("lastErrorTime"));
    state.proxy = document.GetWholeString("proxy");
    state.speedLimits = document.GetWholeString("speedLimits");
    state.state = document.GetWholeString("state");
    state.reason = document.GetWholeString("reason");
    state.headline = document.GetWholeString("headline");
    state.requestsInProgress = document.GetUint("requestsInProgress");
    state.transfers = document.GetWholeString("transfers");
    state.signedIn = document.GetBool("signedIn");
    return true;
}

std::string LinksSummary(const ProgramState& state) {
    return std::to_string(state.linksUp) + " of " + std::to_string(state.linkCount) +
           " links connected";
}

// Lines for empty values stay, with words such as "not signed in" or "none" for the account and
// the last error; only the transfers line is left out when there are none. The time of the last
// error is shown only beside an error text.
std::string StateForPeople(const ProgramState& state, int64_t now) {
    std::string text =
        "Brumet is running (" + state.program + ", process " + std::to_string(state.pid) + ").\n";
    text += "State: " + state.headline + "\n";
    text += "Account: " + (state.account.empty() ? "not signed in" : state.account) + "\n";
    text += "Folder: " + state.folder + "\n";
    text += "Links connected: " + std::to_string(state.linksUp) + " of " +
            std::to_string(state.linkCount) + "\n";
    text += "Last request served: " + Ago(state.lastRequest, now) + "\n";
    if (!state.transfers.empty()) text += "Transfers: " + state.transfers + "\n";
    text += "Last error: " +
            (state.lastError.empty() ? "none"
                                     : state.lastError + " at " + Ago(state.lastErrorTime, now)) +
            "\n";
    text += "Proxy: " + state.proxy + "\n";
    text += "Speed limits: " + state.speedLimits + "\n";
    return text;
}

bool IsServingFully(const ProgramState& state) {
    // The state travels as a name, so it is compared with the name HealthStateName gives. Having
    // no links at all does not count as all links up: 4 of 4 passes, 3 of 4 and 0 of 0 do not.
    return state.state == HealthStateName(HealthState::Serving) && state.linkCount > 0 &&
           state.linksUp >= state.linkCount;
}

bool WriteStatusRecord(const ProgramState& state) {
    const std::string path = StatusRecordPath();
    return ReplaceFileWhole(path, path + ".new", StateToJson(state) + "\n");
}

bool ReadStatusRecord(ProgramState& state) {
    // With O_NOFOLLOW a symbolic link in the record's place makes the open fail, and the record
    // then counts as absent.
    FileDescriptor file(::open(StatusRecordPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.IsValid()) return false;
    // One byte more than the limit, so that a file that is too long shows itself. After exactly
    // 65536 bytes there is still room to ask for one more: a count of 0 then means the end of the
    // file and not a full buffer, while a 65537th byte gets the record refused.
    std::string text(kRecordLimit + 1, '\0');
    size_t used = 0;
    for (;;) {
        const ssize_t count = ::read(file.Get(), text.data() + used, text.size() - used);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) break;
        used += static_cast<size_t>(count);
        if (used > kRecordLimit) return false;
    }
    text.resize(used);
    return StateFromJson(text, state);
}

// The result is ignored: a record that was never written is as good as removed.
void RemoveStatusRecord() { ::unlink(StatusRecordPath().c_str()); }

} // namespace tesra

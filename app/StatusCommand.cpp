#include "app/StatusCommand.h"

#include "app/ProgramStart.h"
#include "app/StatusRecord.h"
#include "link/JsonDocument.h"

#include <chrono>

namespace tesra {

const char* const kStatusOptionText =
    "Show whether Brumet runs and its links are up (exit 0: all up, 1: not all, 3: not running)";
const char* const kJsonOptionText = "With --status: print one JSON object";

namespace {

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string JsonWithRunning(const std::string& record, bool running) {
    JsonDocument document;
    document.Parse(record);
    JsonValue value(running);
    document.AddMember("running", value);
    return document.Serialize();
}

} // namespace

int ShowProgramStatus(bool json, std::ostream& out) {
    if (!IsProgramRunning()) {
        out << (json ? JsonWithRunning("{}", false) : "Brumet is not running.") << "\n";
        return kStatusNotRunning;
    }
    ProgramState state;
    if (!ReadStatusRecord(state)) {
        // Just started, or its record cannot be written: running, but not
        // known to be serving.
        out << (json ? JsonWithRunning("{}", true)
                     : "Brumet is running; its state is not known yet.")
            << "\n";
        return kStatusDegraded;
    }
    out << (json ? JsonWithRunning(StateToJson(state), true) : StateForPeople(state, Now()));
    if (json) out << "\n";
    const bool allUp = state.linkCount > 0 && state.linksUp >= state.linkCount;
    return allUp ? kStatusAllUp : kStatusDegraded;
}

} // namespace tesra

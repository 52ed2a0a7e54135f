/*
 * Answers `--status`: it asks whether the program runs, reads the record that program keeps, and
 * prints it as text or JSON. The running check comes first, so a record left behind by a program
 * that has ended is not reported. The exit code follows from the same ProgramState that is
 * printed.
 */
#include "app/StatusCommand.h"

#include "app/ProgramStart.h"
#include "app/StatusRecord.h"
#include "link/JsonDocument.h"

#include <chrono>

namespace tesra {

// The exit codes quoted in this text repeat StatusExit and must change with it.
const char* const kStatusOptionText =
    "Show whether Brumet runs and serves (exit 0: serving with every link up, 1: running with a "
    "problem or not yet up, the reason on the State line; 3: not running)";
const char* const kJsonOptionText = "With --status: print one JSON object";

namespace {

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// `record` must be the text of a JSON object: "{}" gives an object with "running" alone,
// StateToJson's text gains it beside its own members.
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
    // StateForPeople already ends its last line with a line break.
    if (json) out << "\n";
    return IsServingFully(state) ? kStatusAllUp : kStatusDegraded;
}

} // namespace tesra

#pragma once

#include <cstdint>
#include <string>

namespace tesra {

// The running program's state as it keeps it in the user's runtime folder
// (mode 0600) for `--status` and for scripts.
struct ProgramState {
    uint32_t pid = 0;
    std::string program; // the executable's name: the tray or the headless one
    std::string account;
    std::string folder;
    uint32_t linksUp = 0;
    uint32_t linkCount = 0;
    int64_t lastRequest = 0; // seconds since the epoch; 0 when none yet
    std::string lastError;
    int64_t lastErrorTime = 0;
    // The proxy in use (its password masked) and the speed limits.
    std::string proxy;
    std::string speedLimits;
    // The owner's view (Health): the state's name, its reason, the headline
    // a person reads, and the requests being served right now.
    std::string state;
    std::string reason;
    std::string headline;
    uint32_t requestsInProgress = 0;
    // The running transfers in words, with their speed ("" when none).
    std::string transfers;
    // An account is stored and the service has not refused it.
    bool signedIn = false;
};

std::string StatusRecordPath();

// The record's text: a JSON object, times in UTC as "2026-12-16T04:05:06Z".
std::string StateToJson(const ProgramState& state);
// False for text that is not such an object.
bool StateFromJson(const std::string& text, ProgramState& state);

// "4 of 4 links connected", or what is missing.
std::string LinksSummary(const ProgramState& state);
// A few lines for a person.
std::string StateForPeople(const ProgramState& state, int64_t now);
// Whether the program serves with every link up: `--status` exits 0 then.
bool IsServingFully(const ProgramState& state);

// Replaces the record as a whole (a reader never sees half of one); false
// when it cannot be written.
bool WriteStatusRecord(const ProgramState& state);
// False when there is none or it is not a record (at most 64 KiB is read).
bool ReadStatusRecord(ProgramState& state);
void RemoveStatusRecord();

} // namespace tesra

#pragma once

#include "files/StorageCheck.h"
#include "link/ServiceTrouble.h"

#include <string>

namespace tesra {

// The program's state as its owner sees it: one model behind the tray's
// icon, tool tip and balloons, `--status` and the headless program's lines.
enum class HealthState {
    SignedOut,      // no account is stored
    SigningIn,      // signed in or signing in, the links not up yet, nothing failed
    Serving,        // at least one link up
    Reconnecting,   // no link up, and why
    StorageProblem, // the storage folder cannot be served, and why
    Paused,         // the owner paused serving: no link is open
};

// What the state is made of.
struct HealthInputs {
    bool hasAccount = false;
    bool paused = false;
    StorageCheck storage;
    int linksUp = 0;
    int linkCount = 0;
    // The last failure since the service started (None: none yet).
    ServiceTrouble trouble = ServiceTrouble::None;
    std::string troubleDetail;
};

struct Health {
    HealthState state = HealthState::SignedOut;
    std::string reason; // in plain words; empty when there is nothing to say
    // Reconnecting: whether trying again can help (not with a refused account).
    bool retrying = true;
};

Health AssessHealth(const HealthInputs& inputs);

// The state's name in the status record ("serving", "storage-problem", ...).
const char* HealthStateName(HealthState state);
HealthState HealthStateFromName(const std::string& name);
// Whether the state is one the owner must hear of (a balloon when it
// begins and when it ends).
bool IsProblem(HealthState state);
// The state in a few words for a person: "Serving", "Can't reach the Brumet
// service — retrying".
std::string HealthHeadline(const Health& health);

} // namespace tesra

/*
 * Reduces the account, pause, storage and link inputs to one state, and turns that state into its
 * recorded name and a headline for people.
 */
#include "app/Health.h"

#include <array>

namespace tesra {

namespace {

// Indexed by the enum's value, so the order here must match HealthState's; a new state needs its
// name at the same place.
const std::array<const char*, 6> kNames = {"signed-out",   "signing-in",      "serving",
                                           "reconnecting", "storage-problem", "paused"};

} // namespace

// The first match wins: a paused program with a bad folder is Paused, and a bad folder outranks
// links that are up.
Health AssessHealth(const HealthInputs& inputs) {
    if (!inputs.hasAccount) return {HealthState::SignedOut, {}};
    if (inputs.paused) return {HealthState::Paused, {}};
    if (!inputs.storage.ok) return {HealthState::StorageProblem, inputs.storage.reason};
    if (inputs.linksUp > 0) return {HealthState::Serving, {}};
    if (inputs.trouble == ServiceTrouble::None) return {HealthState::SigningIn, {}};
    // Only a refused account clears retrying, which turns the headline's ending into "sign in
    // again".
    return {HealthState::Reconnecting, TroubleForPeople(inputs.trouble, inputs.troubleDetail),
            inputs.trouble != ServiceTrouble::AccountRefused};
}

const char* HealthStateName(HealthState state) { return kNames[static_cast<size_t>(state)]; }

// An unknown name reads as SignedOut.
HealthState HealthStateFromName(const std::string& name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i]) return static_cast<HealthState>(i);
    }
    return HealthState::SignedOut;
}

bool IsProblem(HealthState state) {
    return state == HealthState::Reconnecting || state == HealthState::StorageProblem;
}

std::string HealthHeadline(const Health& health) {
    switch (health.state) {
    case HealthState::SignedOut: return "Not signed in";
    case HealthState::SigningIn: return "Connecting to the Brumet service…";
    case HealthState::Serving: return "Serving";
    case HealthState::Reconnecting:
        return health.reason + (health.retrying ? " — retrying" : " — sign in again");
    case HealthState::StorageProblem: return health.reason;
    case HealthState::Paused: return "Paused — nothing is served until you resume";
    }
    return {};
}

} // namespace tesra

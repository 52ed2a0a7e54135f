#pragma once

#include "api/IRequest.h"
#include "api/Updater.h"
#include "transfer/DecipherFailures.h"
#include "transfer/FileManager.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace tesra::test {

// The test seams of the program's process-wide state, each set for the
// life of an object and put back when it goes, whatever way the test ends.

// Bounds of the API's answers and of an installer download.
class ScopedApiBounds {
public:
    ScopedApiBounds(const ReadBounds& answer, const ReadBounds& installer)
        : answer_(IRequest::AnswerBounds()), installer_(IRequest::InstallerBounds()) {
        IRequest::SetBoundsForTesting(answer, installer);
    }
    ~ScopedApiBounds() { IRequest::SetBoundsForTesting(answer_, installer_); }
    ScopedApiBounds(const ScopedApiBounds&) = delete;
    ScopedApiBounds& operator=(const ScopedApiBounds&) = delete;

private:
    ReadBounds answer_;
    ReadBounds installer_;
};

// The updater forgets a started or failed update when this goes.
class ScopedUpdater {
public:
    ScopedUpdater() = default;
    ~ScopedUpdater() { Updater::ResetForTesting(); }
    ScopedUpdater(const ScopedUpdater&) = delete;
    ScopedUpdater& operator=(const ScopedUpdater&) = delete;
};

// Open transfers: their bound and idle time; what is left open is closed
// when this goes.
class ScopedTransferLimits {
public:
    // Transfers left open by earlier tests are closed first: the limits
    // count from none.
    ScopedTransferLimits(size_t maxOpen, std::chrono::milliseconds idle) {
        CloseEvery();
        FileManager::SetLimitsForTesting(maxOpen, idle);
    }
    ~ScopedTransferLimits() {
        CloseEvery();
        FileManager::SetLimitsForTesting(kOpen, kIdle);
    }
    ScopedTransferLimits(const ScopedTransferLimits&) = delete;
    ScopedTransferLimits& operator=(const ScopedTransferLimits&) = delete;

private:
    static void CloseEvery() {
        FileManager::SetLimitsForTesting(kOpen, std::chrono::milliseconds(0));
        FileManager::CloseIdleTransfers();
    }

    static constexpr size_t kOpen = 64;
    static constexpr std::chrono::milliseconds kIdle = std::chrono::minutes(10);
};

// A fresh count of the parts that failed to decipher, within `window`, the
// limit told to `alarm`; forgotten again, and the hour put back, at the end.
class ScopedDecipherFailures {
public:
    ScopedDecipherFailures(std::function<void(const std::string&)> alarm,
                           DecipherFailures::Clock::duration window = std::chrono::hours(1)) {
        DecipherFailures::Shared().ForgetForTesting();
        DecipherFailures::Shared().SetWindowForTesting(window);
        DecipherFailures::Shared().SetAlarm(std::move(alarm));
    }
    ~ScopedDecipherFailures() {
        DecipherFailures::Shared().ForgetForTesting();
        DecipherFailures::Shared().SetWindowForTesting(std::chrono::hours(1));
        DecipherFailures::Shared().SetAlarm(nullptr);
    }
    ScopedDecipherFailures(const ScopedDecipherFailures&) = delete;
    ScopedDecipherFailures& operator=(const ScopedDecipherFailures&) = delete;
};

} // namespace tesra::test

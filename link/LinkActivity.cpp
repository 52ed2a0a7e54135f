/*
 * Every event method takes the lock, edits the one shared Snapshot and ends in Changed, which
 * raises the version and tells the reporter. Read copies the whole state under the same lock, so
 * its fields belong together.
 */
#include "link/LinkActivity.h"

namespace tesra {

namespace {

// A failure text kept in the state is cut to this many bytes.
constexpr size_t kErrorTextLimit = 512;

} // namespace

void LinkActivity::Changed(std::unique_lock<std::mutex>& guard) {
    ++state_.version;
    // Copied under the lock, so SetOnChange may replace the callback meanwhile; the old one can
    // then still run once more.
    const std::function<void()> onChange = onChange_;
    // The mutex is not recursive: a callback that calls Read would deadlock if the lock were still
    // held.
    guard.unlock();
    if (onChange) onChange();
}

void LinkActivity::LinkUp() {
    std::unique_lock<std::mutex> guard(lock_);
    ++state_.linksUp;
    Changed(guard);
}

void LinkActivity::LinkDown() {
    std::unique_lock<std::mutex> guard(lock_);
    // The count stops at zero, yet the version still rises and the callback runs.
    if (state_.linksUp > 0) --state_.linksUp;
    Changed(guard);
}

void LinkActivity::RequestServed() {
    std::unique_lock<std::mutex> guard(lock_);
    state_.lastRequest = Clock::now();
    Changed(guard);
}

void LinkActivity::RequestBegan() {
    std::unique_lock<std::mutex> guard(lock_);
    ++state_.requestsInProgress;
    Changed(guard);
}

void LinkActivity::RequestEnded() {
    std::unique_lock<std::mutex> guard(lock_);
    if (state_.requestsInProgress > 0) --state_.requestsInProgress;
    Changed(guard);
}

void LinkActivity::ServiceStarted() {
    std::unique_lock<std::mutex> guard(lock_);
    state_.troubleSinceStart = false;
    Changed(guard);
}

void LinkActivity::NoteError(const std::string& text, ServiceTrouble trouble,
                             const std::string& detail) {
    std::unique_lock<std::mutex> guard(lock_);
    state_.lastError = text.substr(0, kErrorTextLimit);
    state_.lastErrorTime = Clock::now();
    state_.lastTrouble = trouble;
    // With no detail, a text of 600 bytes leaves its first 512 in both fields.
    state_.lastTroubleDetail = (detail.empty() ? text : detail).substr(0, kErrorTextLimit);
    state_.troubleSinceStart = true;
    Changed(guard);
}

LinkActivity::Snapshot LinkActivity::Read() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
}

void LinkActivity::SetOnChange(std::function<void()> onChange) {
    std::lock_guard<std::mutex> guard(lock_);
    onChange_ = std::move(onChange);
}

} // namespace tesra

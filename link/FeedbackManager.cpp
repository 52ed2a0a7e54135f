/*
 * Hands messages and sign-in or sign-out requests to installed callbacks, running them on the
 * caller's own thread. Each notify method checks its callback, claims its channel's ready flag,
 * then makes the call. Info and error share a channel, so a tray info message also holds back a
 * tray error until the timer sets the flag again.
 */
#include "link/FeedbackManager.h"

namespace tesra {

FeedbackManager::FeedbackManager() {
    for (auto& flag : ready_) {
        flag = true;
    }
}

FeedbackManager::~FeedbackManager() {
    // Callbacks go first; the timers then stop and join their threads.
    onDialogInfo_ = nullptr;
    onDialogError_ = nullptr;
    onTrayInfo_ = nullptr;
    onTrayError_ = nullptr;
    onSignOut_ = nullptr;
    onSignIn_ = nullptr;
}

void FeedbackManager::SetOnDialogInfo(MessageCallback callback) {
    onDialogInfo_ = std::move(callback);
}
void FeedbackManager::SetOnDialogError(MessageCallback callback) {
    onDialogError_ = std::move(callback);
}
void FeedbackManager::SetOnTrayInfo(MessageCallback callback) { onTrayInfo_ = std::move(callback); }
void FeedbackManager::SetOnTrayError(MessageCallback callback) {
    onTrayError_ = std::move(callback);
}
void FeedbackManager::SetOnSignOut(Callback callback) { onSignOut_ = std::move(callback); }
void FeedbackManager::SetOnSignIn(Callback callback) { onSignIn_ = std::move(callback); }

bool FeedbackManager::TakeChannel(Channel channel) {
    // Reading and clearing in one atomic step lets just one of two simultaneous callers through.
    if (!ready_[channel].exchange(false)) {
        return false;
    }
    // The period runs from the claim, before the callback is called. The lambda's bare pointer
    // relies on member order: timers_ is declared after ready_, so it is destroyed first.
    timers_[channel].Start(quietPeriodMs_, [this, channel] { ready_[channel] = true; });
    return true;
}

bool FeedbackManager::NotifyTrayInfo(const std::string& message) {
    // Testing the callback first keeps the channel open when none is installed.
    if (!onTrayInfo_ || !TakeChannel(kTray)) return false;
    onTrayInfo_(message);
    return true;
}

bool FeedbackManager::NotifyTrayError(const std::string& message) {
    if (!onTrayError_ || !TakeChannel(kTray)) return false;
    onTrayError_(message);
    return true;
}

bool FeedbackManager::NotifyDialogInfo(const std::string& message) {
    if (!onDialogInfo_ || !TakeChannel(kDialog)) return false;
    onDialogInfo_(message);
    return true;
}

bool FeedbackManager::NotifyDialogError(const std::string& message) {
    if (!onDialogError_ || !TakeChannel(kDialog)) return false;
    onDialogError_(message);
    return true;
}

bool FeedbackManager::NotifySignOut() {
    if (!onSignOut_ || !TakeChannel(kSignOut)) return false;
    onSignOut_();
    return true;
}

// Has its own channel, so a sign-out just before does not block it.
bool FeedbackManager::NotifySignIn() {
    if (!onSignIn_ || !TakeChannel(kSignIn)) return false;
    onSignIn_();
    return true;
}

} // namespace tesra

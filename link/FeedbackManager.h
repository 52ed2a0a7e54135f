#pragma once

#include "link/OneShotTimer.h"

#include <array>
#include <atomic>
#include <functional>
#include <string>

namespace tesra {

// The rate-limited way relay links reach the user: tray messages, dialogs,
// sign-out and sign-in. Each of its four channels acts at most once per
// quiet period; a notification in the quiet period is dropped, not queued.
class FeedbackManager {
public:
    using MessageCallback = std::function<void(const std::string&)>;
    using Callback = std::function<void()>;

    static constexpr unsigned kQuietPeriodMs = 30000;

    FeedbackManager();
    ~FeedbackManager();
    FeedbackManager(const FeedbackManager&) = delete;
    FeedbackManager& operator=(const FeedbackManager&) = delete;

    // Installed once, before any link exists.
    void SetOnDialogInfo(MessageCallback callback);
    void SetOnDialogError(MessageCallback callback);
    void SetOnTrayInfo(MessageCallback callback);
    void SetOnTrayError(MessageCallback callback);
    void SetOnSignOut(Callback callback);
    void SetOnSignIn(Callback callback);

    // True when the notification acted; false in its channel's quiet period
    // or when no callback is installed.
    bool NotifyTrayInfo(const std::string& message);
    bool NotifyTrayError(const std::string& message);
    bool NotifyDialogInfo(const std::string& message);
    bool NotifyDialogError(const std::string& message);
    bool NotifySignOut();
    bool NotifySignIn();

    // Test seam: a shorter quiet period. The program never calls it.
    void SetQuietPeriodForTesting(unsigned milliseconds) { quietPeriodMs_ = milliseconds; }

private:
    enum Channel { kTray = 0, kDialog = 1, kSignOut = 2, kSignIn = 3, kChannelCount = 4 };

    // Closes the channel and arms its reopening; false when it was closed.
    bool TakeChannel(Channel channel);

    std::array<std::atomic<bool>, kChannelCount> ready_;
    std::array<OneShotTimer, kChannelCount> timers_;
    MessageCallback onDialogInfo_;
    MessageCallback onDialogError_;
    MessageCallback onTrayInfo_;
    MessageCallback onTrayError_;
    Callback onSignOut_;
    Callback onSignIn_;
    unsigned quietPeriodMs_ = kQuietPeriodMs;
};

} // namespace tesra

#pragma once

#include "app/NetworkSettings.h"
#include "app/ServiceRunner.h"
#include "app/StateLines.h"
#include "app/StatusReporter.h"
#include "daemon/EventLoop.h"
#include "link/FeedbackManager.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace tesra {

// The program for machines without a desktop: the same service as the tray
// program (links, handlers, configuration, logs, updates), with what the
// tray would show written as lines on standard error, and the commands to
// sign in, sign out and report the state.
class HeadlessProgram {
public:
    // Exit code when there is nothing to serve until someone signs in (the
    // service manager does not restart the program for it).
    static constexpr int kExitNeedsSignIn = 78;

    HeadlessProgram();
    ~HeadlessProgram();
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    int Run(int argc, char** argv);

private:
    int Serve();
    bool KeepNetworkChoices(const NetworkChoices& choices);
    void RegisterFeedback();
    void OnState(const ProgramState& state);
    // One line on standard error, and in the log when logging is on.
    void Say(const std::string& line, bool error);

    std::shared_ptr<FeedbackManager> feedback_;
    EventLoop loop_;
    ServiceRunner runner_;
    StatusReporter reporter_;
    std::atomic<bool> ready_{false};
    // Touched on the status reporter's thread only.
    StateLines lines_;
    std::mutex sayLock_;
};

} // namespace tesra

/*
 * Carries out one command line, from start to exit code. Help, version, status and the control
 * commands answer and return early; signing in, signing out and serving first pass the step that
 * stores network choices. Serving starts the reporter and the runner, then keeps the main thread
 * in the event loop until a stop signal or a sign-out. Other threads reach the program through
 * callbacks: state changes and messages become lines on standard error, while starting and
 * stopping links is posted to the loop.
 */
#include "daemon/HeadlessProgram.h"

#include "app/Composition.h"
#include "app/Config.h"
#include "app/ControlCommandLine.h"
#include "app/Health.h"
#include "app/LocalPaths.h"
#include "app/LogSetup.h"
#include "app/ProgramStart.h"
#include "app/StatusCommand.h"
#include "app/StorageFolderRule.h"
#include "daemon/HeadlessOptions.h"
#include "link/LinkSet.h"
#include "platform/Logging.h"
#include "platform/MemoryTuning.h"
#include "platform/ProductConstants.h"
#include "platform/ServiceManager.h"
#include "platform/StopSignals.h"

#include <iostream>

namespace tesra {

// The callbacks capture `this` and use lines_ and sayLock_, which are declared after runner_ and
// reporter_ and so built later. Neither object may call back before this constructor is done.
HeadlessProgram::HeadlessProgram()
    : feedback_(std::make_shared<FeedbackManager>()),
      runner_(feedback_, ServiceEvents{nullptr, [this](const std::string& m) { Say(m, true); }}),
      reporter_(runner_.Activity(), runner_.Journal(), "brumetd",
                [this](const ProgramState& s) { OnState(s); }) {}

// Both are stopped while lines_ and sayLock_, which their callbacks use, still exist. This also
// runs when Serve never started them or has already stopped them, so both Stop calls must bear
// that.
HeadlessProgram::~HeadlessProgram() {
    runner_.Stop();
    reporter_.Stop();
}

int HeadlessProgram::Run(int argc, char** argv) {
    UseConfiguration();
    // The same folders (configuration, logs) as the tray program.
    UseProgramFolders(GetModuleName());
    HeadlessOptions options;
    if (!ParseHeadlessOptions(argc, argv, options, std::cerr)) return 1;
    switch (options.action) {
    case HeadlessOptions::Action::Help: PrintHeadlessHelp(std::cout); return 0;
    case HeadlessOptions::Action::Version:
        std::cout << GetVersionDescription() << std::endl;
        return 0;
    case HeadlessOptions::Action::Status: return ShowProgramStatus(options.json, std::cout);
    case HeadlessOptions::Action::Shares:
    case HeadlessOptions::Action::Activity:
    case HeadlessOptions::Action::RevokeShare:
    case HeadlessOptions::Action::RevokeAllShares:
    case HeadlessOptions::Action::Pause:
    case HeadlessOptions::Action::Resume:
        return RunControlCommand(ControlCommandOf(options), options.json, std::cout, std::cerr);
    case HeadlessOptions::Action::SignIn:
    case HeadlessOptions::Action::SignOut:
    case HeadlessOptions::Action::Serve: break;
    }
    // Stored before signing in or serving goes on; when they cannot be kept, neither is attempted.
    if (options.network.Any() && !KeepNetworkChoices(options.network)) return 1;
    if (options.action == HeadlessOptions::Action::SignIn) {
        return SignInFromCommandLine(options.signIn, std::cout, std::cerr);
    }
    if (options.action == HeadlessOptions::Action::SignOut) {
        return SignOutFromCommandLine(std::cout, std::cerr);
    }
    return Serve();
}

int HeadlessProgram::Serve() {
    KeepTransferBuffersMapped();
    const int stopSignals = WatchStopSignals();
    if (!ClaimSingleInstance()) {
        Say(RunningInstanceText(), true);
        return 1;
    }
    // Loaded once this process is the single instance, even if KeepNetworkChoices has loaded it
    // before.
    const bool keptUnreadable = LoadConfiguration();
    if (!Config::HasAccount()) {
        Say("Not signed in: run \"brumetd --sign-in\" first", true);
        return kExitNeedsSignIn;
    }
    const std::string refusal = StorageFolderRefusal(Config::GetDirectoryToSync(), GetHomeFolder());
    if (!refusal.empty()) {
        Say("Invalid folder: " + refusal + ". Run \"brumetd --sign-in --folder PATH\"", true);
        return kExitNeedsSignIn;
    }
    FinishStart(keptUnreadable, [this](const std::string& message) { Say(message, true); });
    // The feedback callbacks are set before the runner starts, so that the first messages from its
    // links already have a receiver.
    RegisterFeedback();
    reporter_.Start();
    // Not fatal: the storage is still served, just without the control commands.
    if (!runner_.OpenControlChannel()) {
        Say("The commands --shares, --activity, --pause and the others cannot reach this program",
            true);
    }
    runner_.Start();
    // Blocks until the end. A stop signal gives 0, and so does a sign-out by the service, through
    // Quit(0).
    const int code = loop_.Run(stopSignals);
    NotifyServiceStopping();
    runner_.Stop();
    reporter_.Stop();
    LOG(info) << "Stopped";
    return code;
}

// The network settings of the command line go into the configuration
// before anything connects; a running program holds the configuration.
bool HeadlessProgram::KeepNetworkChoices(const NetworkChoices& choices) {
    if (IsProgramRunning()) {
        Say("Brumet is running: stop it to change its network settings", true);
        return false;
    }
    LoadConfiguration();
    std::string reason;
    if (!StoreNetworkChoices(choices, reason)) {
        Say("Network settings not kept: " + reason, true);
        return false;
    }
    return true;
}

void HeadlessProgram::RegisterFeedback() {
    FeedbackManager& feedback = *feedback_;
    feedback.SetOnDialogInfo([this](const std::string& m) { Say(m, false); });
    feedback.SetOnTrayInfo([this](const std::string& m) { Say(m, false); });
    feedback.SetOnDialogError([this](const std::string& m) { Say(m, true); });
    feedback.SetOnTrayError([this](const std::string& m) { Say(m, true); });
    // Both come from a link's thread: the links are stopped and started
    // again from the main thread.
    feedback.SetOnSignIn([this] { loop_.Post([this] { runner_.Start(); }); });
    // The order matters: Quit comes last, and its 0 becomes the exit code, not kExitNeedsSignIn.
    feedback.SetOnSignOut([this] {
        loop_.Post([this] {
            runner_.SignOut();
            Say("Signed out by the service: run \"brumetd --sign-in\" to serve again", true);
            loop_.Quit(0);
        });
    });
}

void HeadlessProgram::OnState(const ProgramState& state) {
    if (const auto line = lines_.Next(state, StateLines::Clock::now())) {
        Say(line->text, line->problem);
    }
    const std::string status = IsServingFully(state) ? LinksSummary(state) : state.headline;
    // Paused on purpose is a state it was started into, not a failure.
    const bool settled =
        IsServingFully(state) || state.state == HealthStateName(HealthState::Paused);
    // The exchange runs only for a settled state, so readiness is announced once, at the first
    // one. Starting, serving, then paused gives a status, the ready notice, then a status again.
    if (settled && !ready_.exchange(true)) {
        NotifyServiceReady(status);
        return;
    }
    NotifyServiceStatus(status);
}

void HeadlessProgram::Say(const std::string& line, bool error) {
    if (error) {
        LOG(error) << line;
    } else {
        LOG(info) << line;
    }
    // Several threads call this: the lock keeps a line and its line end together.
    std::lock_guard<std::mutex> guard(sayLock_);
    std::cerr << line << std::endl;
}

} // namespace tesra

// The program's link side without its window: signs in to the service's API,
// then serves one storage folder over the four relay links, exactly as the
// tray program does (its activity journal included), until SIGTERM or SIGINT.
// The benchmarks measure it.
#include "app/Composition.h"
#include "app/Config.h"
#include "app/Credentials.h"
#include "app/NetworkSettings.h"
#include "link/ActivityJournal.h"
#include "link/FeedbackManager.h"
#include "link/LinkSet.h"
#include "platform/MemoryTuning.h"
#include "transfer/ThumbnailHelper.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Net/SSLManager.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

// The account's password comes from the environment, never the command line.
std::string PasswordFromEnvironment() {
    const char* value = std::getenv("BRUMET_PASSWORD");
    return value == nullptr ? std::string() : std::string(value);
}

bool Configure(const std::string& configFile, const std::string& storage,
               const std::string& email) {
    using tesra::Config;
    const std::string password = PasswordFromEnvironment();
    if (password.empty()) {
        std::cerr << "BRUMET_PASSWORD is not set\n";
        return false;
    }
    Config::Load(configFile);
    Config::Reset();
    Config::SetEmail(email);
    Config::SetPasswordHash(tesra::PasswordDigest(password));
    Config::SetFileEncryptionKey(tesra::FileKeyFromPassword(password));
    Config::SetStorageId("0123456789ABCDEF0123456789ABCDEF");
    Config::SetDirectoryToSync(storage);
    Config::SetFirstTime(false);
    return Config::Save();
}

int WaitForStopSignal(const sigset_t& signals) {
    int received = 0;
    sigwait(&signals, &received);
    return received;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: brumet_bench_host CONFIG_FILE STORAGE_FOLDER EMAIL\n"
                     "(the password in BRUMET_PASSWORD)\n";
        return 2;
    }
    // Every thread started from here on inherits the blocked signals, so
    // only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    tesra::KeepTransferBuffersMapped(); // as the program does first
    tesra::ThumbnailHelper::SetProgram(BRUMET_THUMBNAILER);
    Poco::Net::initializeSSL();
    Poco::Data::SQLite::Connector::registerConnector();
    if (!Configure(argv[1], argv[2], argv[3])) return 1;

    // The limited cases' pass runs the host with a speed limit both ways.
    if (const char* limit = std::getenv("BRUMET_BENCH_LIMIT_KIBS")) {
        const auto kibs = static_cast<uint32_t>(std::strtoul(limit, nullptr, 10));
        tesra::ProgramTransferRates()->SetLimits(kibs, kibs);
    }
    tesra::LinkSet links;
    links.SetFeedbackManager(std::make_shared<tesra::FeedbackManager>());
    tesra::UseConfiguration();
    // Every request recorded, as the program records them for its owner.
    tesra::LinkSettings settings = tesra::LinkSettingsFromConfig();
    settings.journal = std::make_shared<tesra::ActivityJournal>();
    links.SetSettings(std::move(settings));
    links.Start();
    std::cout << "serving " << argv[2] << std::endl;
    WaitForStopSignal(signals);
    links.Stop();
    Poco::Net::uninitializeSSL();
    return 0;
}

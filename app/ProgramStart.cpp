/*
 * Holds the start-up steps that callers run in order. UseProgramFolders comes first, since the
 * configuration path, the logs folder and the folder of the instance lock depend on the
 * application name. LoadConfiguration returns a flag for FinishStart, which reports the kept file
 * once logging has been set up.
 */
#include "app/ProgramStart.h"

#include "app/StatusRecord.h"

#include "app/Config.h"
#include "app/ConfigFile.h"
#include "app/LocalPaths.h"
#include "app/LogSetup.h"
#include "app/NetworkSettings.h"
#include "app/ServiceRunner.h"
#include "link/JsonDocument.h"
#include "platform/Logging.h"
#include "platform/SingleInstance.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Net/NetSSL.h>

#include <QCoreApplication>
#include <QString>

namespace tesra {

namespace {

// Claiming the lock and looking for it must use the same name and folder, or the look would miss
// the holder.
const char* const kInstanceName = "698ED23C-B48C-45A8-810A-08AA46E30703";

// The start in the log: a configuration that was replaced, then "Starting
// the application..." and the configuration without what the settings table
// keeps out of the log.
void LogStart(bool keptUnreadableConfig) {
    if (keptUnreadableConfig) {
        LOG(warning) << "The configuration could not be read; it was kept as "
                     << GetConfigFilePath() << ".unreadable and a new one started";
    }
    LOG(info) << "Starting the application...";
    LogConfiguration();
}

} // namespace

void LogConfiguration() { LOG(info) << Config::LoggedText(); }

void UseProgramFolders(const std::string& name) {
    QCoreApplication::setApplicationName(QString::fromStdString(name));
}

bool ClaimSingleInstance() {
    return !IsAnotherInstanceRunning(kInstanceName, GetApplicationDataFolder());
}

bool IsProgramRunning() { return IsInstanceRunning(kInstanceName, GetApplicationDataFolder()); }

std::string RunningInstanceText() {
    ProgramState state;
    // Without a readable record or a process number, the plain sentence is used.
    if (!ReadStatusRecord(state) || state.pid == 0) return "Brumet is already running";
    return "Brumet is already running (" + state.program + ", process " +
           std::to_string(state.pid) + ")";
}

bool LoadConfiguration() {
    const bool loaded = Config::Load(GetConfigFilePath());
    // Tried only after a failed load, and before the reset, so that the old file is set aside
    // before a fresh configuration takes over.
    const bool kept = !loaded && KeepUnreadableConfig(GetConfigFilePath());
    if (!loaded) Config::Reset();
    ApplyNetworkSettings();
    return kept;
}

void InitializeLibraries() {
    // Poco needs both calls before its TLS classes are used or an SQLite session is opened.
    Poco::Net::initializeSSL();
    Poco::Data::SQLite::Connector::registerConnector();
}

void FinishStart(bool keptUnreadableConfig, const std::function<void(const std::string&)>& report) {
    // Defaults come first because the next line reads the configuration; the start is logged last
    // so that it follows the log's set-up.
    FillDefaults(report);
    if (Config::IsLoggingActivated()) SetupLogs(report);
    InitializeLibraries();
    LogStart(keptUnreadableConfig);
}

} // namespace tesra

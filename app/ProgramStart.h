#pragma once

#include <functional>
#include <string>

namespace tesra {

// The start-up steps the tray program and the headless program share.

// Names the per-user folders (configuration, logs) after `name`.
void UseProgramFolders(const std::string& name);

// Takes this user's single-instance lock, shared by both programs; false
// when another instance holds it.
bool ClaimSingleInstance();
// Whether an instance holds the lock now (for a look from outside).
bool IsProgramRunning();
// What a second start says: which program runs, with its process number
// when its status record tells it.
std::string RunningInstanceText();

// Loads the configuration file; one that is missing or unreadable is
// replaced by a fresh one (an unreadable one is kept beside it first).
// True when an unreadable file was kept.
bool LoadConfiguration();

// The TLS, network and database libraries.
void InitializeLibraries();

// The rest of the start-up, the same in both programs: the configuration
// completed, the log started when logging is on, the libraries, and the
// start in the log. `report` shows a failure to the person.
// The configuration in the log, without what the settings table keeps out.
void LogConfiguration();

void FinishStart(bool keptUnreadableConfig, const std::function<void(const std::string&)>& report);

} // namespace tesra

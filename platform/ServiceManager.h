#pragma once

#include <string>

namespace tesra {

// Tells the service manager that started this program (systemd, through
// $NOTIFY_SOCKET) how it is doing; nothing when no service manager asked.
void NotifyServiceReady(const std::string& status);
void NotifyServiceStatus(const std::string& status);
void NotifyServiceStopping();

} // namespace tesra

#include "platform/ServiceManager.h"

#include <systemd/sd-daemon.h>

namespace tesra {

namespace {

// A status line is one line: whatever follows a line break is dropped.
std::string OneLine(const std::string& text) { return text.substr(0, text.find('\n')); }

} // namespace

void NotifyServiceReady(const std::string& status) {
    sd_notify(0, ("READY=1\nSTATUS=" + OneLine(status)).c_str());
}

void NotifyServiceStatus(const std::string& status) {
    sd_notify(0, ("STATUS=" + OneLine(status)).c_str());
}

void NotifyServiceStopping() { sd_notify(0, "STOPPING=1"); }

} // namespace tesra

/*
 * Turns byte counts, speeds and journal records into short English phrases. The functions keep no
 * state and build on each other: speeds go through BytesText(), and the summary and progress lines
 * put these parts together.
 */
#include "app/ActivityText.h"

#include <algorithm>
#include <cstdio>

namespace tesra {

std::string BytesText(uint64_t bytes) {
    const char* const units[] = {"B", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // 3400000 is divided twice and becomes "3.4 MB". The second condition stops at the last unit,
    // so 5000 TB prints as "5000.0 TB".
    while (value >= 1000 && unit + 1 < sizeof units / sizeof units[0]) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

std::string SpeedText(double bytesPerSecond) {
    // Negative speeds become 0 first, as converting them to an unsigned type is undefined.
    return BytesText(static_cast<uint64_t>(std::max(0.0, bytesPerSecond))) + "/s";
}

std::string AskerText(const std::string& shareId, const std::string& sharePath) {
    if (shareId.empty()) return "you";
    return "visitor of " + (sharePath.empty() ? "share " + shareId : sharePath);
}

std::string PathsText(const RequestRecord& record) {
    if (record.paths.empty()) return {};
    std::string text = record.paths.front();
    // Counts by pathCount rather than by the size of paths: 4 gives " + 3 more".
    if (record.pathCount > 1) text += " + " + std::to_string(record.pathCount - 1) + " more";
    return text;
}

uint64_t BytesMoved(const RequestRecord& record) { return record.sent + record.received; }

bool IsTransfer(const RequestRecord& record) {
    // Goes by the type's name, so a new request type with either word in it counts as a transfer.
    return record.requestType.find("Download") != std::string::npos ||
           record.requestType.find("Upload") != std::string::npos;
}

std::string TransfersSummary(const std::vector<RequestRecord>& running) {
    size_t sending = 0;
    size_t receiving = 0;
    double sendSpeed = 0;
    double receiveSpeed = 0;
    for (const RequestRecord& record : running) {
        if (!IsTransfer(record)) continue;
        // Seen from this program: an upload is received here, and what remains is sent.
        const bool in = record.requestType.find("Upload") != std::string::npos;
        (in ? receiving : sending) += 1;
        (in ? receiveSpeed : sendSpeed) += record.bytesPerSecond;
    }
    const auto part = [](const char* verb, size_t count, double speed) {
        return verb + std::to_string(count) + (count == 1 ? " file" : " files") + " at " +
               SpeedText(speed);
    };
    std::string text;
    if (sending > 0) text = part("sending ", sending, sendSpeed);
    if (receiving > 0)
        text += (text.empty() ? "" : ", ") + part("receiving ", receiving, receiveSpeed);
    return text;
}

std::string ProgressText(const RequestRecord& record) {
    const uint64_t moved = BytesMoved(record);
    // An unknown or zero size has no percentage; this also keeps the division below from dividing
    // by zero.
    if (!record.total || *record.total == 0) return BytesText(moved);
    // Multiplies first, as integer division would otherwise give 0 until the end: 5.4 MB of 12 MB
    // is 45. The cap covers more bytes moved than the total.
    const uint64_t percent = std::min<uint64_t>(100, moved * 100 / *record.total);
    return std::to_string(percent) + "% of " + BytesText(*record.total);
}

} // namespace tesra

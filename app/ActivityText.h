#pragma once

#include "link/ActivityJournal.h"

#include <cstdint>
#include <string>

namespace tesra {

// The activity in words, the same in the tray's windows and on the
// headless program's command line.

// "512 B", "3.4 MB", "1.2 GB" (decimal units, as file managers show).
std::string BytesText(uint64_t bytes);
// "1.2 MB/s".
std::string SpeedText(double bytesPerSecond);
// Who asked: "you", or "visitor of /photos" (the share's path; its
// identifier when the share has gone).
std::string AskerText(const std::string& shareId, const std::string& sharePath);
// What it named: its first path, "a → b", and "+ 3 more".
std::string PathsText(const RequestRecord& record);
// How far a transfer is: "45% of 12.0 MB", or what moved when its size is
// not known.
std::string ProgressText(const RequestRecord& record);
// Bytes moved for it, whichever way.
uint64_t BytesMoved(const RequestRecord& record);
// Whether it carries a file's body (the requests worth a progress bar).
bool IsTransfer(const RequestRecord& record);
// The running transfers in a line: "sending 2 files at 3.4 MB/s, receiving
// 1 at 1.2 MB/s"; empty when none runs.
std::string TransfersSummary(const std::vector<RequestRecord>& running);

} // namespace tesra

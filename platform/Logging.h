#pragma once

#include <boost/log/trivial.hpp>

#include <sstream>
#include <string>

namespace tesra {

using LogSeverity = boost::log::trivial::severity_level;

// Whether log files are being written; while it is false a log statement
// costs this one test and formats nothing.
bool IsLoggingActive();

// Starts the file log: the pattern, "_", the version and the opening time
// make the file name; a new file every 16 MiB, the oldest files of the
// folder removed beyond 64 MiB in all; every record flushed at once, cut
// at 4 KiB, and dropped while the volume is at the reserve uploads keep.
void InitLogging(const std::string& pattern);

// "tesra::Class::Function" from the compiler's decorated function name.
std::string QualifiedFunctionName(const char* prettyFunction);

// One record: collects the message and pushes it when it goes.
class LogRecord {
public:
    LogRecord(LogSeverity severity, const char* prettyFunction, int line);
    ~LogRecord();
    LogRecord(const LogRecord&) = delete;
    LogRecord& operator=(const LogRecord&) = delete;
    std::ostream& Stream() { return stream_; }

private:
    LogSeverity severity_;
    std::ostringstream stream_;
};

} // namespace tesra

// LOG(info) << "text" << value;
#define LOG(severity)                                                                              \
    if (!::tesra::IsLoggingActive()) {                                                             \
    } else                                                                                         \
        ::tesra::LogRecord(::boost::log::trivial::severity, __PRETTY_FUNCTION__, __LINE__).Stream()

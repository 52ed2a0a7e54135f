#include "platform/Logging.h"

#include "platform/DiskReserve.h"
#include "platform/ProductConstants.h"
#include "platform/TextBounds.h"

#include <boost/core/null_deleter.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/exception_handler.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>
#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>

namespace fs = std::filesystem;
namespace logging = boost::log;
namespace expr = boost::log::expressions;
namespace sinks = boost::log::sinks;
namespace keywords = boost::log::keywords;

namespace tesra {

namespace {

// A file is closed and a new one begun at this size; the oldest files go
// when the folder would hold more than its budget.
constexpr uintmax_t kRotationSize = 16 * 1024 * 1024;
constexpr uintmax_t kFolderBudget = 64 * 1024 * 1024;
// What one record may hold: a client's text never fills the log.
constexpr size_t kMaxRecordBytes = 4096;
// How often the room left on the log's volume is asked again, and what
// has to be free beyond the reserve for records to be written meanwhile.
constexpr auto kRoomCheckInterval = std::chrono::seconds(1);
constexpr uint64_t kRoomMargin = 1024 * 1024;

std::atomic<bool> gLoggingActive{false};
// The logs folder, set once before any other thread logs.
std::string gLogFolder;
std::atomic<bool> gRoomToLog{true};
std::atomic<std::chrono::steady_clock::rep> gNextRoomCheck{0};

using Logger = logging::sources::severity_logger_mt<LogSeverity>;

Logger& TheLogger() {
    static Logger logger;
    return logger;
}

using FileSink = sinks::synchronous_sink<sinks::text_file_backend>;

bool IsLogFileName(const std::string& name) {
    const std::string stem = GetApplicationName();
    return name.compare(0, stem.size(), stem) == 0 && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".txt") == 0;
}

// The oldest log files of the folder go until the rest, with the file just
// opened grown to its full size, fit the folder's budget.
void KeepFolderBudget(const fs::path& current) {
    std::error_code error;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    uintmax_t total = kRotationSize;
    for (const auto& entry : fs::directory_iterator(current.parent_path(), error)) {
        if (!entry.is_regular_file(error) || entry.path() == current ||
            !IsLogFileName(entry.path().filename().string())) {
            continue;
        }
        total += entry.file_size(error);
        files.emplace_back(entry.last_write_time(error), entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& [time, path] : files) {
        if (total <= kFolderBudget) break;
        const uintmax_t size = fs::file_size(path, error);
        if (fs::remove(path, error)) total -= std::min(total, size);
    }
}

// Log files hold account names and paths: only their owner may read them.
// A new file also makes room for itself in the folder.
void OnFileOpened(const boost::weak_ptr<sinks::text_file_backend>& weakBackend) {
    if (auto backend = weakBackend.lock()) {
        const fs::path current = backend->get_current_file_name().string();
        ::chmod(current.c_str(), 0600);
        KeepFolderBudget(current);
    }
}

// Whether the log's volume has room beyond the reserve uploads keep,
// asked at most once a second; records are dropped while it has none.
bool HasRoomToLog() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    auto next = gNextRoomCheck.load(std::memory_order_relaxed);
    if (now >= next &&
        gNextRoomCheck.compare_exchange_strong(
            next, now + std::chrono::steady_clock::duration(kRoomCheckInterval).count())) {
        struct statvfs volume {};
        if (::statvfs(gLogFolder.c_str(), &volume) == 0) {
            const uint64_t unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
            gRoomToLog = LeavesReserve(volume.f_blocks * unit, volume.f_bavail * unit, kRoomMargin);
        }
    }
    return gRoomToLog.load(std::memory_order_relaxed);
}

// Every record's text escaped where it is written: no caller can forget it,
// and nothing a client sends starts a line of its own.
std::string EscapedMessage(const logging::value_ref<std::string, expr::tag::smessage>& message) {
    return message ? EscapedControls(message.get()) : std::string();
}

void AddFileSink(const std::string& pattern) {
    auto backend = boost::make_shared<sinks::text_file_backend>(
        keywords::file_name = pattern + "_" + GetVersion() + "_%Y-%m-%d_%H-%M-%S.txt",
        keywords::open_mode = std::ios_base::out | std::ios_base::trunc,
        keywords::rotation_size = kRotationSize, keywords::auto_flush = true);
    boost::weak_ptr<sinks::text_file_backend> weakBackend = backend;
    backend->set_open_handler([weakBackend](std::ostream&) { OnFileOpened(weakBackend); });
    auto sink = boost::make_shared<FileSink>(backend);
    sink->set_formatter(
        expr::stream << expr::format_date_time<boost::posix_time::ptime>("TimeStamp",
                                                                         "%Y-%m-%d %H:%M:%S:%f")
                     << " ["
                     << expr::attr<logging::attributes::current_thread_id::value_type>("ThreadID")
                     << "]: <" << logging::trivial::severity << "> "
                     << boost::phoenix::bind(&EscapedMessage, expr::smessage.or_none()));
    logging::core::get()->add_sink(sink);
}

// Skips a balanced run of brackets backwards from `end` (exclusive).
size_t SkipBracketsBackwards(const std::string& text, size_t end, char open, char close) {
    int depth = 0;
    size_t i = end;
    while (i > 0) {
        --i;
        if (text[i] == close) ++depth;
        if (text[i] == open && --depth == 0) return i;
    }
    return 0;
}

} // namespace

bool IsLoggingActive() { return gLoggingActive.load(std::memory_order_relaxed); }

void InitLogging(const std::string& pattern) {
    TheLogger();
    gLogFolder = fs::path(pattern).parent_path().string();
    gNextRoomCheck = 0;
    // A log file that cannot be opened, written or rotated loses its
    // records; it never ends the program.
    logging::core::get()->set_exception_handler(logging::make_exception_suppressor());
    try {
        AddFileSink(pattern);
    } catch (const std::exception& error) {
        std::cout << error.what() << std::endl;
    }
    logging::core::get()->set_filter(logging::trivial::severity >= logging::trivial::trace);
    logging::add_common_attributes();
    gLoggingActive = true;
}

std::string QualifiedFunctionName(const char* prettyFunction) {
    const std::string text(prettyFunction);
    if (!text.empty() && text.back() == '>') {
        return text; // a lambda: the compiler's own text for it
    }
    // The parameter list is the last balanced "(...)" before any trailing
    // qualifiers ("const", "[with T = ...]").
    size_t end = text.size();
    const size_t with = text.find(" [with ");
    if (with != std::string::npos) end = with;
    while (end > 0 && text[end - 1] != ')')
        --end;
    if (end == 0) return text;
    const size_t open = SkipBracketsBackwards(text, end, '(', ')');
    // The name starts after the last blank outside template brackets.
    size_t start = open;
    int angle = 0;
    while (start > 0) {
        const char c = text[start - 1];
        if (c == '>') ++angle;
        if (c == '<') --angle;
        if (c == ' ' && angle == 0) break;
        --start;
    }
    return text.substr(start, open - start);
}

LogRecord::LogRecord(LogSeverity severity, const char* prettyFunction, int line)
    : severity_(severity) {
    stream_ << QualifiedFunctionName(prettyFunction) << ": " << line << ": ";
}

LogRecord::~LogRecord() {
    try {
        if (!HasRoomToLog()) return;
        BOOST_LOG_SEV(TheLogger(), severity_) << Excerpt(stream_.str(), kMaxRecordBytes);
    } catch (...) {
        // A record that cannot be written is lost, as logging allows.
    }
}

} // namespace tesra

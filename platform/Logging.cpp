#include "platform/Logging.h"

#include "platform/ProductConstants.h"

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
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <iostream>
#include <sys/stat.h>

namespace logging = boost::log;
namespace expr = boost::log::expressions;
namespace sinks = boost::log::sinks;
namespace keywords = boost::log::keywords;

namespace tesra {

namespace {

constexpr uintmax_t kRotationSize = 104857600;

std::atomic<bool> gLoggingActive{false};

using Logger = logging::sources::severity_logger_mt<LogSeverity>;

Logger& TheLogger() {
    static Logger logger;
    return logger;
}

using FileSink = sinks::synchronous_sink<sinks::text_file_backend>;

// Log files hold account names and paths: only their owner may read them.
void RestrictToOwner(const boost::weak_ptr<sinks::text_file_backend>& weakBackend) {
    if (auto backend = weakBackend.lock()) {
        ::chmod(backend->get_current_file_name().string().c_str(), 0600);
    }
}

void AddFileSink(const std::string& pattern) {
    auto backend = boost::make_shared<sinks::text_file_backend>(
        keywords::file_name = pattern + "_" + GetVersion() + "_%Y-%m-%d_%H-%M-%S.txt",
        keywords::open_mode = std::ios_base::out | std::ios_base::trunc,
        keywords::rotation_size = kRotationSize, keywords::auto_flush = true);
    boost::weak_ptr<sinks::text_file_backend> weakBackend = backend;
    backend->set_open_handler([weakBackend](std::ostream&) { RestrictToOwner(weakBackend); });
    auto sink = boost::make_shared<FileSink>(backend);
    sink->set_formatter(
        expr::stream << expr::format_date_time<boost::posix_time::ptime>("TimeStamp",
                                                                         "%Y-%m-%d %H:%M:%S:%f")
                     << " ["
                     << expr::attr<logging::attributes::current_thread_id::value_type>("ThreadID")
                     << "]: <" << logging::trivial::severity << "> " << expr::smessage);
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
        BOOST_LOG_SEV(TheLogger(), severity_) << stream_.str();
    } catch (...) {
        // A record that cannot be written is lost, as logging allows.
    }
}

} // namespace tesra

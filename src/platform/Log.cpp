/*
 * Delivers log records to one process-wide sink and keeps copies for later replay. Logger::log
 * loads the sink and returns early when it refuses the level. Otherwise deliver formats the
 * message with formatLogMessage, hands the record to the thread's live LogCaptures and writes it
 * to the sink. The sink sits in an atomically swapped shared_ptr that setLogSink replaces and
 * never leaves empty. replayLog sends saved records along the same path.
 */
#include "platform/Log.h"

#include "platform/TextEscapes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/LineWriter.h"

#ifdef QUILLON_HAVE_SYSTEMD
#include <syslog.h>
#include <systemd/sd-journal.h>
#endif

namespace quillon::platform {

namespace {

class NullLogSink final : public LogSink {
  public:
    // Refusing every level makes Logger::log return before any message is formatted.
    bool accepts(LogLevel) const override { return false; }
    void write(const LogRecord&) override {}
};

std::shared_ptr<LogSink> makeNullSink() {
    return std::make_shared<NullLogSink>();
}

// The process-wide sink, swapped atomically while other threads log. libc++ (Apple's) has no
// std::atomic<std::shared_ptr>; the free atomic functions serve there.
#if defined(__cpp_lib_atomic_shared_ptr) && __cpp_lib_atomic_shared_ptr >= 201711L
class GlobalSink {
  public:
    void store(std::shared_ptr<LogSink> sink) { sink_.store(std::move(sink)); }
    std::shared_ptr<LogSink> load() const { return sink_.load(); }

  private:
    std::atomic<std::shared_ptr<LogSink>> sink_{makeNullSink()};
};
#else
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#endif
class GlobalSink {
  public:
    void store(std::shared_ptr<LogSink> sink) { std::atomic_store(&sink_, std::move(sink)); }
    std::shared_ptr<LogSink> load() const { return std::atomic_load(&sink_); }

  private:
    std::shared_ptr<LogSink> sink_ = makeNullSink();
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#endif

GlobalSink& globalSink() {
    static GlobalSink sink;
    return sink;
}

}  // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return "debug";
        case LogLevel::info:
            return "info";
        case LogLevel::error:
            return "error";
    }
    // Values outside the three named levels fall back to "info".
    return "info";
}

void setLogSink(std::shared_ptr<LogSink> sink) {
    // Putting the null sink in place of nullptr means load never returns null, so Logger::log and
    // replayLog call through the pointer unchecked.
    globalSink().store(sink ? std::move(sink) : makeNullSink());
}

std::shared_ptr<LogSink> currentLogSink() {
    // Each caller gets its own shared_ptr copy, so a sink swapped out meanwhile stays alive until
    // that call is done with it.
    return globalSink().load();
}

std::string StderrLogSink::formatLine(const LogRecord& record) {
    std::string line;
    line.reserve(record.subsystem.size() + record.category.size() + record.message.size() + 16);
    line.append(logLevelName(record.level));
    line.push_back(' ');
    line.append(record.subsystem);
    line.push_back(' ');
    line.append(record.category);
    line.push_back(' ');
    // Messages carry names and text from scanned projects: nothing in them may steer the terminal.
    std::string_view message = record.message;
    // Each line feed is cut out and written as a backslash and an n, so the record stays on one
    // line; e.g. message "a", line feed, "b" at info in subsystem s and category c gives "info s c
    // a\nb".
    for (std::size_t newline; (newline = message.find('\n')) != std::string_view::npos;) {
        line.append(showControls(message.substr(0, newline), false));
        line.append("\\n");
        message.remove_prefix(newline + 1);
    }
    line.append(showControls(message, false));
    return line;
}

void StderrLogSink::write(const LogRecord& record) {
    // This goes under the same process-wide lock as report lines, so a log line never lands inside
    // one of them.
    writeWholeLine(STDERR_FILENO, formatLine(record));
}

bool JournalLogSink::available() {
#ifdef QUILLON_HAVE_SYSTEMD
    struct stat info {};
    // True only when the journal's socket path exists and is a socket; a failed stat gives false.
    return ::stat("/run/systemd/journal/socket", &info) == 0 && S_ISSOCK(info.st_mode);
#else
    return false;
#endif
}

void JournalLogSink::write([[maybe_unused]] const LogRecord& record) {
#ifdef QUILLON_HAVE_SYSTEMD
    // Debug maps to LOG_DEBUG, error to LOG_ERR, and anything else to LOG_INFO; the field list
    // ends with nullptr.
    int priority = LOG_INFO;
    if (record.level == LogLevel::debug)
        priority = LOG_DEBUG;
    if (record.level == LogLevel::error)
        priority = LOG_ERR;
    sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%i", priority, "SUBSYSTEM=%s",
                    record.subsystem.c_str(), "CATEGORY=%s", record.category.c_str(),
                    "SYSLOG_IDENTIFIER=quillon", nullptr);
#endif
}

void MemoryLogSink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> MemoryLogSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> MemoryLogSink::messages(std::string_view category) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& record : records_) {
        // Only the category is compared; an empty category returns every message.
        if (category.empty() || record.category == category) {
            out.push_back(record.message);
        }
    }
    return out;
}

void MemoryLogSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

std::string formatLogMessage(std::string_view format, const std::vector<LogArgument>& arguments) {
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t next = 0;
    // Arguments are handed out in order, and null once they run out: that placeholder then renders
    // as nothing. Arguments beyond the last placeholder are ignored.
    const auto take = [&]() -> const LogArgument* {
        return next < arguments.size() ? &arguments[next++] : nullptr;
    };
    const auto asText = [](const LogArgument& argument) -> std::string {
        if (const auto* text = std::get_if<std::string_view>(&argument))
            return std::string(*text);
        if (const auto* number = std::get_if<std::int64_t>(&argument))
            return std::to_string(*number);
        if (const auto* real = std::get_if<double>(&argument))
            return std::to_string(*real);
        return std::get<bool>(argument) ? "true" : "false";
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // Ordinary characters, and a '%' that is the last character, are copied as they are.
        if (c != '%' || i + 1 >= format.size()) {
            out.push_back(c);
            continue;
        }
        const std::string_view rest = format.substr(i + 1);
        if (rest.front() == '%') {
            out.push_back('%');
            i += 1;
        } else if (rest.starts_with("{bool}d")) {
            if (const auto* argument = take()) {
                const auto* flag = std::get_if<bool>(argument);
                const auto* number = std::get_if<std::int64_t>(argument);
                // A bool prints as itself, an integer prints as true when nonzero, and any other
                // kind prints as false; e.g. %{bool}d with 5 gives "true".
                out.append((flag ? *flag : (number && *number != 0)) ? "true" : "false");
            }
            i += 7;
        } else if (rest.starts_with("ld") || rest.starts_with("s") || rest.starts_with("d")) {
            if (const auto* argument = take()) {
                out.append(asText(*argument));
            }
            // Any argument kind goes through asText; e.g. %d with 2.5 gives "2.500000" from
            // std::to_string.
            i += rest.starts_with("ld") ? 2 : 1;
        } else if (rest.size() >= 3 && rest[0] == '.' && rest[1] >= '0' && rest[1] <= '9' &&
                   rest[2] == 'f') {
            // N is one digit, 0 to 9. A double or an integer prints with N decimals and any other
            // kind prints as 0; e.g. %.2f with integer 3 gives "3.00".
            if (const auto* argument = take()) {
                double value = 0;
                if (const auto* real = std::get_if<double>(argument))
                    value = *real;
                if (const auto* number = std::get_if<std::int64_t>(argument)) {
                    value = static_cast<double>(*number);
                }
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%.*f", rest[1] - '0', value);
                out.append(buffer);
            }
            i += 3;
        } else {
            // An unknown sequence such as %x keeps its '%', and the x is copied on the next turn.
            out.push_back(c);
        }
    }
    return out;
}

void Logger::deliver(LogSink& sink, LogLevel level, std::string_view format,
                     const std::vector<LogArgument>& arguments) const {
    const LogRecord record{level, subsystem_, category_, formatLogMessage(format, arguments)};
    // Captures only see records the sink accepted, because log returns before reaching here
    // otherwise.
    LogCapture::keep(record);
    sink.write(record);
}

namespace {
// The thread's innermost live capture; each capture links to the one it replaced through outer_.
thread_local LogCapture* currentCapture = nullptr;
}  // namespace

LogCapture::LogCapture() : outer_(currentCapture) {
    currentCapture = this;
}

LogCapture::~LogCapture() {
    // This restores whatever was current at construction, so captures on one thread must end in
    // the reverse order of their creation.
    currentCapture = outer_;
}

bool LogCapture::active() {
    return currentCapture != nullptr;
}

void LogCapture::keep(const LogRecord& record) {
    // Walks from the innermost capture outward, so every live capture keeps its own copy. bytes_
    // grows by the three text sizes, e.g. 10 + 4 + 5 adds 19.
    for (LogCapture* capture = currentCapture; capture != nullptr; capture = capture->outer_) {
        capture->records_.push_back(record);
        capture->bytes_ += record.message.size() + record.subsystem.size() + record.category.size();
    }
}

void replayLog(const std::vector<LogRecord>& records) {
    // The sink is loaded once for the whole replay.
    const auto sink = currentLogSink();
    for (const LogRecord& record : records) {
        // Captures keep every replayed record whatever its level, while the sink gets only the
        // levels it accepts.
        LogCapture::keep(record);
        if (sink->accepts(record.level)) {
            sink->write(record);
        }
    }
}

}  // namespace quillon::platform

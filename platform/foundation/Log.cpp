/*
 * Builds timestamped log lines and hands each to the installed sink, or to stderr when there is
 * none. Log() expands its format and passes the text to LogString(), which formats the line and
 * picks the destination under the sink mutex.
 */
#include "platform/foundation/Log.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/foundation/Object.h"

namespace foundation {

namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

LogSink& currentSink() {
    static LogSink sink;
    return sink;
}

}  // namespace

std::string formatLogLine(const std::string& message) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &tm);
    char stamp[32];
    // %b follows LC_TIME; the log always uses the C locale's month names.
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Microseconds are cut to milliseconds, not rounded: 123999 prints as 123.
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d.%03d", months[tm.tm_mon % 12], tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    char who[64];
    std::snprintf(who, sizeof who, "tonesmith[%d:%ld]", static_cast<int>(getpid()),
                  static_cast<long>(syscall(SYS_gettid)));
    return std::string(stamp) + " " + who + " " + message;
}

void LogString(const std::string& message) {
    std::string line = formatLogLine(message);
    LogSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        // The sink is copied so that it can run without the lock; a sink that logs or calls
        // setLogSink() would otherwise deadlock.
        sink = currentSink();
        if (!sink) {
            std::fprintf(stderr, "%s\n", line.c_str());
            return;
        }
    }
    sink(line);
}

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and the second pass uses the
    // original.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message;
    // An empty result or a formatting error leaves the message empty, and the line is still
    // logged.
    if (needed > 0) {
        std::vector<char> buf(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        message.assign(buf.data(), static_cast<size_t>(needed));
    }
    va_end(args);
    LogString(message);
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    LogSink previous = std::move(currentSink());
    // An empty sink brings stderr output back.
    currentSink() = std::move(sink);
    return previous;
}

void logUnknownSelector(const std::string& className, const std::string& selector) {
    // Uses LogString(), not Log(), so a percent sign in either name is not read as a format.
    LogString("-[" + className + " " + selector + "]: unrecognized selector, ignored");
}

}  // namespace foundation

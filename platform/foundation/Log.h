#pragma once
// The system log: one line a message, "Mon DD HH:MM:SS.mmm tonesmith[pid:tid] message".
#include <functional>
#include <string>

namespace foundation {

// printf-style, like the platform's logging call.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogString(const std::string& message);

// Formats one line the way the log writes it (exposed for tests).
std::string formatLogLine(const std::string& message);

// Where lines go: stderr by default. Tests capture lines with a sink; returns the previous sink.
using LogSink = std::function<void(const std::string& line)>;
LogSink setLogSink(LogSink sink);

}  // namespace foundation

/*
 * Swaps in a log sink that appends to a mutex-guarded list, which tests read as copies while other
 * threads may still be logging.
 */
#pragma once
// Collects the system-log lines written while it lives, then puts the previous sink back.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"

namespace testsupport {

class LogCapture {
public:
    // The sink shares ownership of the state rather than pointing at this object, so a copy of it
    // that outlives the capture still writes to valid memory.
    LogCapture() : m_state(std::make_shared<State>()) {
        auto state = m_state;
        m_previous = foundation::setLogSink([state](const std::string& line) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->lines.push_back(line);
        });
    }
    // Nested captures must end in reverse order, or an older sink replaces a newer one.
    ~LogCapture() { foundation::setLogSink(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->lines;
    }
    // True when some line holds `part`.
    bool contains(const std::string& part) const {
        // Searches a copy, so logging is not blocked meanwhile.
        for (const auto& line : lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->lines.clear();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> m_state;
    foundation::LogSink m_previous;
};

}  // namespace testsupport

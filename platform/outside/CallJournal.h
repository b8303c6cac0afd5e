#pragma once
// A thread-safe list of calls that the outside services' test doubles append to, so a test can
// check the order in which several services were called ("analytics.startSession", ...).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace outside {

class CallJournal {
public:
    void record(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Base of the doubles: records into a journal when one is set.
class Journaled {
public:
    void setJournal(std::shared_ptr<CallJournal> journal) { m_journal = std::move(journal); }

protected:
    void journal(const std::string& entry) const {
        if (m_journal) m_journal->record(entry);
    }

private:
    std::shared_ptr<CallJournal> m_journal;
};

}  // namespace outside

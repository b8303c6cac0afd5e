#pragma once
// A cancellation flag shared between a piece of background work and whoever may stop it.
#include <atomic>
#include <memory>

namespace foundation {

// Copies share one flag. A default token is never cancelled unless cancel() is called on it or on
// a copy of it.
class CancellationToken {
public:
    CancellationToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}
    bool isCancelled() const { return m_flag->load(std::memory_order_acquire); }
    void cancel() const { m_flag->store(true, std::memory_order_release); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

}  // namespace foundation

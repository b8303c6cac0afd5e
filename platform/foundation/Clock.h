#pragma once
// Time for timers and animations comes from an injected clock: real in the product, manual in tests.
#include <atomic>
#include <memory>

namespace foundation {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary origin, monotonic.
    virtual double now() const = 0;
    // True when time only moves because someone advances it.
    virtual bool isManual() const { return false; }
};

class RealClock : public Clock {
public:
    double now() const override;
};

class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 0) : m_now(start) {}
    double now() const override { return m_now.load(); }
    bool isManual() const override { return true; }
    void advance(double seconds) { m_now.store(m_now.load() + seconds); }
    void set(double seconds) { m_now.store(seconds); }

private:
    std::atomic<double> m_now;
};

}  // namespace foundation

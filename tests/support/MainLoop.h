#pragma once
// A main run loop on a clock the test moves by hand. While it lives it is the process's main loop;
// afterwards a fresh loop on the real clock takes its place, so a later test never inherits a
// frozen clock or the blocks this one left posted.
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace testsupport {

class ManualMainLoop {
public:
    explicit ManualMainLoop(double start = 0)
        : m_clock(std::make_shared<foundation::ManualClock>(start)),
          m_loop(std::make_shared<foundation::RunLoop>(m_clock)) {
        foundation::RunLoop::setMain(m_loop);
    }
    ~ManualMainLoop() { foundation::RunLoop::setMain(std::make_shared<foundation::RunLoop>()); }
    ManualMainLoop(const ManualMainLoop&) = delete;
    ManualMainLoop& operator=(const ManualMainLoop&) = delete;

    const std::shared_ptr<foundation::ManualClock>& clock() const { return m_clock; }
    const std::shared_ptr<foundation::RunLoop>& loop() const { return m_loop; }
    // Moves time on, firing due timers and posted blocks on the way.
    void advance(double seconds) { m_loop->advance(seconds); }

private:
    std::shared_ptr<foundation::ManualClock> m_clock;
    std::shared_ptr<foundation::RunLoop> m_loop;
};

// A fresh main loop on the real clock for the test's life (and again after it).
class RealMainLoop {
public:
    RealMainLoop() { foundation::RunLoop::setMain(std::make_shared<foundation::RunLoop>()); }
    ~RealMainLoop() { foundation::RunLoop::setMain(std::make_shared<foundation::RunLoop>()); }
    RealMainLoop(const RealMainLoop&) = delete;
    RealMainLoop& operator=(const RealMainLoop&) = delete;
};

}  // namespace testsupport

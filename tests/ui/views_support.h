#pragma once
// Shared helpers for the view tests: a manual-clock main run loop and a view that records touches.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace views_test {

// Installs a main run loop driven by a manual clock for the lifetime of the object.
struct ManualLoop {
    std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>(100.0);
    std::shared_ptr<foundation::RunLoop> loop = std::make_shared<foundation::RunLoop>(clock);
    ManualLoop() { foundation::RunLoop::setMain(loop); }
    // Advances time in 10 ms steps, running due timers and posted work.
    void advance(double seconds) { loop->advance(seconds, 0.010); }
};

// Records each delivered phase with the touch's location in the view ("began 5,5").
class RecordingView : public ui::View {
public:
    using ui::View::View;
    std::vector<std::string> log;
    void touchesBegan(const ui::TouchSet& t) override { record("began", t); }
    void touchesMoved(const ui::TouchSet& t) override { record("moved", t); }
    void touchesEnded(const ui::TouchSet& t) override { record("ended", t); }
    void touchesCancelled(const ui::TouchSet& t) override { record("cancelled", t); }

private:
    void record(const char* phase, const ui::TouchSet& t) {
        auto p = t.front()->locationInView(this);
        log.push_back(std::string(phase) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
};

}  // namespace views_test

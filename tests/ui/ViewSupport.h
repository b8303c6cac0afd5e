#pragma once
// Shared helpers for the view tests: the shared manual main loop and a view that records touches.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "tests/support/MainLoop.h"

namespace views_test {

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

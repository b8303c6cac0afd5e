#pragma once
// What happens once the application's first frame is drawn: the modules the interface will want
// (the media engine for the editor, the HTML engine, the mail writer, the web loader) start
// loading in the background, so they are ready before anyone taps, yet the launch never waits.
//
// With TONESMITH_LAUNCH_REPORT=FILE the process writes, at that moment, a report for the launch
// benchmark and tests: "first-frame-ns N" (CLOCK_MONOTONIC), "peak-kb N" (the peak resident set
// so far), then every file mapped into the process, one a line.
#include <functional>

namespace host {

// Call once per host run, after the first frame has been drawn (`draw` is how the headless host
// draws one, without encoding it; the window host passes nothing).
void firstFrameDrawn(const std::function<void()>& draw = {});

}  // namespace host

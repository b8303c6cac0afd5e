/*
 * Reads the steady clock as fractional seconds, unaffected by wall-clock changes.
 */
#include "platform/foundation/Clock.h"

#include <chrono>

namespace foundation {

double RealClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace foundation

/*
 * Ends the process after logging the call site, which the assertion macro passes in when its
 * thread check fails.
 */
#include "platform/ui/MainThread.h"

#include <cstdlib>

#include "platform/foundation/Log.h"

namespace ui {

void mainThreadViolation(const char* function, const char* file, int line) {
    foundation::Log("%s (%s:%d) runs off the main thread; views and controllers belong to the main thread",
                    function, file, line);
    std::abort();
}

}  // namespace ui

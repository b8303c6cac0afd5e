#pragma once
// Views and controllers belong to the main thread. Debug and sanitized builds check it on every
// mutation; release builds compile the check away.
#include "platform/foundation/RunLoop.h"

namespace ui {
// Logs the offending call and aborts.
[[noreturn]] void mainThreadViolation(const char* function, const char* file, int line);
}  // namespace ui

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define TS_ASSERT_MAIN_THREAD()                                                                      \
    do {                                                                                             \
        if (!::foundation::RunLoop::isMainThread()) ::ui::mainThreadViolation(__func__, __FILE__, __LINE__); \
    } while (0)
#else
#define TS_ASSERT_MAIN_THREAD() \
    do {                        \
    } while (0)
#endif

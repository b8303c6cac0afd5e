#pragma once
// Readable foundation values in the foundation tests' failure messages.
#include <ostream>

#include "platform/foundation/Value.h"
#include "tests/support/SilentServer.h"
#include "tests/support/TempDir.h"

namespace foundation {
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.description(); }
}  // namespace foundation

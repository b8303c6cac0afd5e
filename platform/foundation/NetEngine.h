#pragma once
// The net module's interface (libtonesmith-net.so, entry point tonesmith_module_net): the web
// part of URL loading, through libcurl.
#include <string>

#include "platform/foundation/Result.h"
#include "platform/foundation/URL.h"

namespace foundation {

class NetEngine {
public:
    // An http or https load (the scheme is checked by the caller).
    virtual Result<URLResponse> loadHTTP(const URL& url, const URLLoadOptions& options) = 0;
    // A plain TCP connection to "host:port", and nothing more.
    virtual Status openConnection(const std::string& target, const URLLoadOptions& options) = 0;

protected:
    ~NetEngine() = default;
};

}  // namespace foundation

#pragma once
// Conversions between property-list values and JSON (analytics lines, ad descriptors).
#include <nlohmann/json.hpp>

#include "platform/foundation/Value.h"

namespace outside {

// Dates become seconds since 1970, data becomes its byte count (nothing binary is written).
nlohmann::json toJson(const foundation::Value& value);
foundation::Value fromJson(const nlohmann::json& json);

}  // namespace outside

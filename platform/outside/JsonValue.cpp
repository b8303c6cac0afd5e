/*
 * Converts property-list values to JSON and back by walking arrays and dictionaries recursively.
 * The trip is not lossless: a date comes back as a number, and data as a dictionary holding its
 * size.
 */
#include "platform/outside/JsonValue.h"

namespace outside {

nlohmann::json toJson(const foundation::Value& value) {
    using T = foundation::Value::Type;
    switch (value.type()) {
    case T::Null: return nullptr;
    case T::String: return value.asString();
    case T::Integer: return value.asInteger();
    case T::Real: return value.asReal();
    case T::Boolean: return value.asBool();
    case T::Date: return value.asDate().secondsSince1970;
    // The nested braces build an object, so three bytes of data become {"bytes": 3}.
    case T::Data: return nlohmann::json{{"bytes", value.asData().size()}};
    case T::Array: {
        auto out = nlohmann::json::array();
        for (const auto& item : value.asArray()) out.push_back(toJson(item));
        return out;
    }
    case T::Dictionary: {
        auto out = nlohmann::json::object();
        for (const auto& [key, item] : value.asDictionary()) out[key] = toJson(item);
        return out;
    }
    }
    return nullptr;
}

foundation::Value fromJson(const nlohmann::json& json) {
    if (json.is_string()) return json.get<std::string>();
    if (json.is_boolean()) return json.get<bool>();
    // Must come before the is_number test, which is true for integers as well: 3 stays an integer,
    // while 3.0 becomes a real.
    if (json.is_number_integer()) return json.get<long long>();
    if (json.is_number()) return json.get<double>();
    if (json.is_array()) {
        foundation::Array out;
        for (const auto& item : json) out.push_back(fromJson(item));
        return out;
    }
    if (json.is_object()) {
        foundation::Dictionary out;
        for (auto it = json.begin(); it != json.end(); ++it) out[it.key()] = fromJson(it.value());
        return out;
    }
    // JSON null ends up here and gives a default-made value.
    return {};
}

}  // namespace outside

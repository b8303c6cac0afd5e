/*
 * Implements a variant value with lenient conversions and a readable dump. Reading as the wrong
 * type gives a fallback or a shared empty object and doesn't throw. Arrays and dictionaries sit
 * behind shared pointers: copies share them, and mutableArray and mutableDictionary make a private
 * copy before an edit. Text from strings and numbers passes through the parse and format helpers,
 * so the conversions and description treat numbers alike.
 */
#include "platform/foundation/Value.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace foundation {

namespace {

// One lasting object, so that failed lookups can return a reference to it.
const Value& nullValue() {
    static const Value v;
    return v;
}

// Whole-string number parse with surrounding blanks allowed; false when it is not a number.
bool parseInteger(const std::string& s, std::int64_t& out) {
    const char* begin = s.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but doesn't clear it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    // Anything left after the blanks means the text is no number: "12 " passes, "12px" does not.
    if (*end != '\0') return false;
    out = v;
    return true;
}

// Leaves range checks to the caller: "1e400" succeeds with infinity, which asInteger then filters
// out.
bool parseReal(const std::string& s, double& out) {
    const char* begin = s.c_str();
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (end == begin) return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    if (*end != '\0') return false;
    out = v;
    return true;
}

// Whole numbers print without a fraction, 3.0 as "3". The 1e15 bound keeps the cast in range;
// larger ones take the form below, 1e15 as "1e+15".
std::string formatReal(double d) {
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        return std::to_string(static_cast<long long>(d));
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    // Prefer the shortest form that reads back the same.
    for (int precision = 1; precision <= 17; ++precision) {
        // 0.1 is done at one digit, while 0.1 + 0.2 needs all 17. NaN never equals itself, so it
        // leaves the loop and returns the text made before it.
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, d);
        if (std::strtod(shorter, nullptr) == d) return shorter;
    }
    return buf;
}

std::string quoteIfNeeded(const std::string& s) {
    // An empty string has to be quoted, or nothing would show in the dump.
    bool plain = !s.empty();
    for (unsigned char c : s) {
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '/' || c == '-' || c == '$' || c == ':')) {
            plain = false;
            break;
        }
    }
    if (plain) return s;
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    out += '"';
    return out;
}

// Recurses one level deeper for nested values. The caller has already written the indentation of
// the first line, so "pad" is needed just for the closing bracket.
void describe(const Value& v, std::ostringstream& os, int indent) {
    std::string pad(static_cast<size_t>(indent) * 4, ' ');
    std::string inner(static_cast<size_t>(indent + 1) * 4, ' ');
    switch (v.type()) {
        case Value::Type::Null: os << "<null>"; break;
        case Value::Type::String: os << quoteIfNeeded(v.asString()); break;
        case Value::Type::Integer: os << v.asInteger(); break;
        case Value::Type::Real: os << formatReal(v.asReal()); break;
        case Value::Type::Boolean: os << (v.asBool() ? 1 : 0); break;
        case Value::Type::Date: {
            // Floor and not truncation, so times before 1970 round down as well: -0.5 becomes -1,
            // which is 23:59:59 on the day before.
            std::time_t t = static_cast<std::time_t>(std::floor(v.asDate().secondsSince1970));
            std::tm tm{};
            gmtime_r(&t, &tm);
            char buf[64];
            std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
            os << buf;
            break;
        }
        case Value::Type::Data: {
            os << '<';
            const auto& d = v.asData();
            char hex[3];
            for (size_t i = 0; i < d.size(); ++i) {
                // A blank after each four bytes: five bytes print as "<01020304 05>".
                if (i && i % 4 == 0) os << ' ';
                std::snprintf(hex, sizeof hex, "%02x", d[i]);
                os << hex;
            }
            os << '>';
            break;
        }
        case Value::Type::Array: {
            const auto& a = v.asArray();
            os << "(\n";
            for (size_t i = 0; i < a.size(); ++i) {
                os << inner;
                describe(a[i], os, indent + 1);
                os << (i + 1 < a.size() ? ",\n" : "\n");
            }
            os << pad << ')';
            break;
        }
        case Value::Type::Dictionary: {
            os << "{\n";
            for (const auto& [key, value] : v.asDictionary()) {
                os << inner << quoteIfNeeded(key) << " = ";
                describe(value, os, indent + 1);
                os << ";\n";
            }
            os << pad << '}';
            break;
        }
    }
}

}  // namespace

// Copies share the array or dictionary, so copying costs little however large it is. A move leaves
// the source's pointer null while its type stays, so assign to such a value before reading it
// again.
Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

Date Date::now() {
    using namespace std::chrono;
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

// Null, dates, data, arrays and dictionaries give the fallback. A Boolean gives "1" or "0", the
// same digits description prints.
std::string Value::asString(const std::string& fallback) const {
    switch (type()) {
        case Type::String: return std::get<std::string>(m_v);
        case Type::Integer: return std::to_string(std::get<std::int64_t>(m_v));
        case Type::Real: return formatReal(std::get<double>(m_v));
        case Type::Boolean: return std::get<bool>(m_v) ? "1" : "0";
        default: return fallback;
    }
}

std::int64_t Value::asInteger(std::int64_t fallback) const {
    switch (type()) {
        case Type::Integer: return std::get<std::int64_t>(m_v);
        case Type::Real: {
            double d = std::get<double>(m_v);
            if (!std::isfinite(d)) return fallback;
            // Casting a double outside the 64-bit range is undefined. The limit lies a little
            // below 2^63, about 9.22e18, and reals at or past it become the extreme integer.
            if (d >= 9.2e18) return INT64_MAX;
            if (d <= -9.2e18) return INT64_MIN;
            return static_cast<std::int64_t>(d);
        }
        case Type::Boolean: return std::get<bool>(m_v) ? 1 : 0;
        case Type::String: {
            const auto& s = std::get<std::string>(m_v);
            std::int64_t i;
            // Tried before the real parse because a double can't hold all large integers exactly.
            if (parseInteger(s, i)) return i;
            double d;
            // Handles text such as "2.7", which gives 2. Unlike a stored real, text that is out of
            // range gives the fallback: "1e19" is not clamped.
            if (parseReal(s, d) && std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
            return fallback;
        }
        default: return fallback;
    }
}

// Integers beyond 2^53 may lose their last digits here. A date counts as its seconds since 1970,
// though asInteger gives the fallback for one.
double Value::asReal(double fallback) const {
    switch (type()) {
        case Type::Integer: return static_cast<double>(std::get<std::int64_t>(m_v));
        case Type::Real: return std::get<double>(m_v);
        case Type::Boolean: return std::get<bool>(m_v) ? 1.0 : 0.0;
        case Type::String: {
            double d;
            return parseReal(std::get<std::string>(m_v), d) ? d : fallback;
        }
        case Type::Date: return std::get<Date>(m_v).secondsSince1970;
        default: return fallback;
    }
}

// In a string the first non-blank character decides: "YES" and "true" are true, "no" is false, and
// so is any other word starting with n or f. Other text is read as a number, "0.0" being false; if
// that fails too, or the text is blank, the fallback is returned.
bool Value::asBool(bool fallback) const {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(m_v);
        case Type::Integer: return std::get<std::int64_t>(m_v) != 0;
        case Type::Real: return std::get<double>(m_v) != 0.0;
        case Type::String: {
            const auto& s = std::get<std::string>(m_v);
            size_t i = s.find_first_not_of(" \t\r\n");
            if (i == std::string::npos) return fallback;
            char c = s[i];
            if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
            if (c == 'N' || c == 'n' || c == 'F' || c == 'f') return false;
            double d;
            if (parseReal(s, d)) return d != 0.0;
            return fallback;
        }
        default: return fallback;
    }
}

// No conversion: a number or string gives a default Date.
Date Value::asDate() const {
    if (auto* d = std::get_if<Date>(&m_v)) return *d;
    return Date{};
}

const Data& Value::asData() const {
    static const Data empty;
    if (auto* d = std::get_if<Data>(&m_v)) return *d;
    return empty;
}

// The reference points into the shared array, or to a lasting empty one for another type. Don't
// keep it across an edit of this value.
const Array& Value::asArray() const {
    static const Array empty;
    if (auto* a = std::get_if<std::shared_ptr<Array>>(&m_v)) return **a;
    return empty;
}

const Dictionary& Value::asDictionary() const {
    static const Dictionary empty;
    if (auto* d = std::get_if<std::shared_ptr<Dictionary>>(&m_v)) return **d;
    return empty;
}

// Replaces a value of another type, null included, with an empty array; the old content is lost.
Array& Value::mutableArray() {
    auto* a = std::get_if<std::shared_ptr<Array>>(&m_v);
    if (!a) {
        m_v = std::make_shared<Array>();
        // The old pointer was null and the assignment changed the variant's type, so it is looked
        // up again.
        a = std::get_if<std::shared_ptr<Array>>(&m_v);
    } else if (a->use_count() > 1) {
        // Shared with another copy: detach before editing.
        *a = std::make_shared<Array>(**a);
    }
    return **a;
}

// Same detaching as mutableArray. Just this level is copied: nested arrays and dictionaries stay
// shared until they are edited through their own mutable call.
Dictionary& Value::mutableDictionary() {
    auto* d = std::get_if<std::shared_ptr<Dictionary>>(&m_v);
    if (!d) {
        m_v = std::make_shared<Dictionary>();
        d = std::get_if<std::shared_ptr<Dictionary>>(&m_v);
    } else if (d->use_count() > 1) {
        *d = std::make_shared<Dictionary>(**d);
    }
    return **d;
}

// A missing key and a value that is no dictionary both give null, so v["a"]["b"] works when "a" is
// absent. Use contains to tell a stored null from a missing key.
const Value& Value::operator[](const std::string& key) const {
    if (auto* d = std::get_if<std::shared_ptr<Dictionary>>(&m_v)) {
        auto it = (*d)->find(key);
        if (it != (*d)->end()) return it->second;
    }
    return nullValue();
}

const Value& Value::at(size_t index) const {
    if (auto* a = std::get_if<std::shared_ptr<Array>>(&m_v)) {
        if (index < (*a)->size()) return (**a)[index];
    }
    return nullValue();
}

bool Value::contains(const std::string& key) const {
    if (auto* d = std::get_if<std::shared_ptr<Dictionary>>(&m_v)) return (*d)->count(key) != 0;
    return false;
}

// Strings count bytes, not characters: "é" in UTF-8 is 2. Null, numbers, Booleans and dates have
// size 0.
size_t Value::size() const {
    switch (type()) {
        case Type::Array: return asArray().size();
        case Type::Dictionary: return asDictionary().size();
        case Type::String: return std::get<std::string>(m_v).size();
        case Type::Data: return asData().size();
        default: return 0;
    }
}

// Types must match first, so integer 1 differs from real 1.0.
bool Value::operator==(const Value& other) const {
    if (type() != other.type()) return false;
    switch (type()) {
        case Type::Null: return true;
        case Type::Array: {
            auto& a = std::get<std::shared_ptr<Array>>(m_v);
            auto& b = std::get<std::shared_ptr<Array>>(other.m_v);
            // Comparing the variants would compare just the pointers, so the contents are compared
            // here. Equal pointers settle it without walking the elements.
            return a == b || *a == *b;
        }
        case Type::Dictionary: {
            auto& a = std::get<std::shared_ptr<Dictionary>>(m_v);
            auto& b = std::get<std::shared_ptr<Dictionary>>(other.m_v);
            return a == b || *a == *b;
        }
        default: return m_v == other.m_v;
    }
}

std::string Value::description() const {
    std::ostringstream os;
    describe(*this, os, 0);
    return os.str();
}

}  // namespace foundation

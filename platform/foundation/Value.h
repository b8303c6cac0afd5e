#pragma once
// Property-list object: the one value type for plists, user defaults, notification user info and
// analytics parameters.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace foundation {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;
// Dates are seconds since the Unix epoch (plist dates are converted at the boundary).
struct Date {
    double secondsSince1970 = 0;
    bool operator==(const Date&) const = default;
    static Date now();
};

class Value {
public:
    enum class Type { Null, String, Integer, Real, Boolean, Date, Data, Array, Dictionary };

    Value() = default;
    // Out of line: keeps the variant's copy and move code in one place (and GCC 12's false
    // "may be used uninitialized" warnings about it out of every caller).
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();
    Value(std::nullptr_t) {}
    Value(const char* s) : m_v(std::string(s)) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(std::string_view s) : m_v(std::string(s)) {}
    Value(int i) : m_v(std::int64_t(i)) {}
    Value(long i) : m_v(std::int64_t(i)) {}
    Value(long long i) : m_v(std::int64_t(i)) {}
    Value(unsigned i) : m_v(std::int64_t(i)) {}
    Value(unsigned long i) : m_v(std::int64_t(i)) {}
    Value(double d) : m_v(d) {}
    Value(float d) : m_v(double(d)) {}
    Value(bool b) : m_v(b) {}
    Value(Date d) : m_v(d) {}
    Value(Data d) : m_v(std::move(d)) {}
    Value(Array a) : m_v(std::make_shared<Array>(std::move(a))) {}
    Value(Dictionary d) : m_v(std::make_shared<Dictionary>(std::move(d))) {}

    Type type() const { return Type(m_v.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isString() const { return type() == Type::String; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isInteger() || isReal(); }
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isDate() const { return type() == Type::Date; }
    bool isData() const { return type() == Type::Data; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Lenient accessors in the platform's manner: a number answers as bool/int/double, a string
    // holding a number answers as one; anything else gives the fallback.
    std::string asString(const std::string& fallback = {}) const;
    std::int64_t asInteger(std::int64_t fallback = 0) const;
    double asReal(double fallback = 0) const;
    bool asBool(bool fallback = false) const;
    Date asDate() const;
    const Data& asData() const;
    const Array& asArray() const;
    const Dictionary& asDictionary() const;

    // Mutable access; converts a null value into an empty container first. Containers are
    // copy-on-write, so copies of a Value never share edits.
    Array& mutableArray();
    Dictionary& mutableDictionary();

    // Dictionary lookup; null when absent or when this is not a dictionary.
    const Value& operator[](const std::string& key) const;
    const Value& at(size_t index) const;
    bool contains(const std::string& key) const;
    size_t size() const;

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // Debug form, like the platform's description of a plist object.
    std::string description() const;

private:
    std::variant<std::monostate, std::string, std::int64_t, double, bool, Date, Data,
                 std::shared_ptr<Array>, std::shared_ptr<Dictionary>>
        m_v;
};

}  // namespace foundation

/*
 * Does exact arithmetic on rational times: conversion from and to seconds, rescaling, sums,
 * differences and ordering. Non-finite input becomes an invalid time instead of an error, and sums
 * and differences pass invalidity on. Sample indexes, rescaling and comparisons multiply in 128
 * bits, so the product of value and scale cannot overflow.
 */
#include "platform/media/Time.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace media {

namespace {
using i128 = __int128;

std::int64_t floorDiv(i128 a, i128 b) {
    i128 q = a / b;
    // Integer division truncates toward zero, so an inexact quotient of unlike signs is one too
    // high: -7 / 2 gives -3, corrected to -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return std::int64_t(q);
}
}  // namespace

Time Time::fromMilliseconds(double ms) {
    if (!std::isfinite(ms)) return Time();
    return make(std::int64_t(ms), 1000);  // conversion truncates toward zero
}

Time Time::fromSeconds(double seconds, std::int32_t timescale) {
    if (!std::isfinite(seconds) || timescale <= 0) return Time();
    return make(std::llround(seconds * timescale), timescale);
}

double Time::seconds() const {
    if (!isValid()) return std::numeric_limits<double>::quiet_NaN();
    if (m_infinite) return std::numeric_limits<double>::infinity();
    return double(m_value) / double(m_timescale);
}

std::int64_t Time::sampleIndex(int rate) const {
    if (!isNumeric() || rate <= 0) return 0;
    // At 44100, 12345/1000 is sample 544414.5, so 544414 is playing.
    return floorDiv(i128(m_value) * rate, m_timescale);
}

Time Time::convertScale(std::int32_t timescale) const {
    if (!isNumeric() || timescale <= 0) return *this;
    return make(floorDiv(i128(m_value) * timescale, m_timescale), timescale);
}

Time Time::operator+(const Time& other) const {
    if (!isValid() || !other.isValid()) return Time();
    if (m_infinite || other.m_infinite) return positiveInfinity();
    if (m_timescale == other.m_timescale) return make(m_value + other.m_value, m_timescale);
    std::int64_t l = std::lcm<std::int64_t>(m_timescale, other.m_timescale);
    if (l > std::numeric_limits<std::int32_t>::max()) {
        // Fall back to a fine common scale rather than overflow.
        return fromSeconds(seconds() + other.seconds(), 1000000);
    }
    // Both values move to the least common scale, so nothing is rounded: 1/4 + 1/6 becomes 3/12 +
    // 2/12 = 5/12.
    return make(m_value * (l / m_timescale) + other.m_value * (l / other.m_timescale), std::int32_t(l));
}

Time Time::operator-(const Time& other) const {
    if (!isValid() || !other.isValid() || other.m_infinite) return Time();
    // An infinite end less a finite start keeps the range's duration infinite.
    if (m_infinite) return positiveInfinity();
    return *this + make(-other.m_value, other.m_timescale);
}

std::strong_ordering Time::operator<=>(const Time& other) const {
    // Order: finite < +infinity < invalid.
    auto rank = [](const Time& t) { return !t.isValid() ? 2 : (t.m_infinite ? 1 : 0); };
    int ra = rank(*this), rb = rank(other);
    // Two infinities, or two invalid times, compare equal here; only finite pairs go on.
    if (ra != rb || ra != 0) return ra <=> rb;
    // Cross-multiplying keeps the order because valid timescales are positive: 1/3 and 1000/3000
    // both give 3000.
    i128 a = i128(m_value) * other.m_timescale;
    i128 b = i128(other.m_value) * m_timescale;
    return a < b ? std::strong_ordering::less : (a > b ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::string Time::description() const {
    if (!isValid()) return "{INVALID}";
    if (m_infinite) return "{+INFINITY}";
    char buf[96];
    std::snprintf(buf, sizeof buf, "{%lld/%d = %.3f}", (long long)m_value, m_timescale, seconds());
    return buf;
}

}  // namespace media

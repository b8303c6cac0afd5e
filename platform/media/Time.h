#pragma once
// Rational media time (value / timescale seconds) and time ranges. The application hands times to
// the media layer with timescale 1000, milliseconds truncated toward zero.
#include <compare>
#include <cstdint>
#include <string>

namespace media {

class Time {
public:
    // An invalid time (timescale 0); compares after every valid time.
    constexpr Time() = default;
    // CMTimeMake: value / timescale seconds. A timescale <= 0 gives an invalid time.
    static constexpr Time make(std::int64_t value, std::int32_t timescale) {
        Time t;
        if (timescale > 0) {
            t.m_value = value;
            t.m_timescale = timescale;
        }
        return t;
    }
    // Milliseconds truncated toward zero, timescale 1000 (12345.9 ms -> 12345/1000).
    static Time fromMilliseconds(double ms);
    // Seconds rounded to the nearest tick of `timescale`.
    static Time fromSeconds(double seconds, std::int32_t timescale = 1000000);
    static constexpr Time zero() { return make(0, 1); }
    static constexpr Time invalid() { return Time(); }
    // Stands for "to the end" in ranges; greater than every finite time.
    static constexpr Time positiveInfinity() {
        Time t;
        t.m_timescale = 1;
        t.m_infinite = true;
        return t;
    }

    constexpr bool isValid() const { return m_timescale > 0; }
    constexpr bool isPositiveInfinity() const { return m_infinite; }
    constexpr bool isNumeric() const { return isValid() && !m_infinite; }
    constexpr std::int64_t value() const { return m_value; }
    constexpr std::int32_t timescale() const { return m_timescale; }
    double seconds() const;
    // floor(seconds * rate), computed exactly: the sample that is playing at this time.
    std::int64_t sampleIndex(int rate) const;
    // Converts to another timescale, rounding toward negative infinity.
    Time convertScale(std::int32_t timescale) const;

    Time operator+(const Time& other) const;
    Time operator-(const Time& other) const;

    // Exact comparison of the rationals (1/3 == 1000/3000). Invalid times order last.
    std::strong_ordering operator<=>(const Time& other) const;
    bool operator==(const Time& other) const { return (*this <=> other) == 0; }

    std::string description() const;  // "{12345/1000 = 12.345}"

private:
    std::int64_t m_value = 0;
    std::int32_t m_timescale = 0;
    bool m_infinite = false;
};

// The platform's free-function spellings.
inline Time TimeMake(std::int64_t value, std::int32_t timescale) { return Time::make(value, timescale); }
inline Time TimeMakeWithSeconds(double seconds, std::int32_t timescale) { return Time::fromSeconds(seconds, timescale); }
inline double TimeGetSeconds(const Time& t) { return t.seconds(); }

class TimeRange {
public:
    constexpr TimeRange() = default;  // invalid: "the whole asset" where a range is optional
    constexpr TimeRange(Time start, Time duration) : m_start(start), m_duration(duration) {}
    static TimeRange fromTimeToTime(Time start, Time end) { return TimeRange(start, end - start); }

    Time start() const { return m_start; }
    Time duration() const { return m_duration; }
    Time end() const { return m_start + m_duration; }
    bool isValid() const { return m_start.isValid() && m_duration.isValid() && m_duration >= Time::zero(); }
    // start <= t < end.
    bool containsTime(const Time& t) const { return t >= m_start && t < end(); }
    bool operator==(const TimeRange& other) const = default;

private:
    Time m_start;
    Time m_duration;
};

inline TimeRange TimeRangeMake(Time start, Time duration) { return TimeRange(start, duration); }
inline TimeRange TimeRangeFromTimeToTime(Time start, Time end) { return TimeRange::fromTimeToTime(start, end); }

}  // namespace media

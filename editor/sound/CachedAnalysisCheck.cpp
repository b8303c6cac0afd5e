#include "editor/sound/CachedAnalysisCheck.h"

#include <cmath>

#include "editor/sound/WavePeakSource.h"

namespace songanalysis {

namespace {

constexpr double kColumnSeconds = double(kWavePeakFramesPerColumn) / 44100.0;
// Stored times are rounded to the millisecond.
constexpr double kRounding = 0.0015;
// Far above any tempo a beat tracker reports (a beat every 50 ms).
constexpr double kMaxBeatsPerSecond = 20;
constexpr double kMaxTempo = 1200;
// A section lasts seconds; its occurrences follow each other through the song.
constexpr double kMinOccurrenceSeconds = 1;
constexpr std::size_t kMaxSections = 4000;

bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

bool plausibleFor(const media::SongAnalysis& a, double songSeconds) {
    if (!std::isfinite(songSeconds) || songSeconds < 0) return false;
    // The analysis and the peaks were taken from one decode: their lengths agree to a column.
    if (!within(a.duration, 0, songSeconds + kRounding) || a.duration < songSeconds - 2 * kColumnSeconds - kRounding)
        return false;
    const double end = a.duration + kRounding;
    if (!within(a.tempo, 0, kMaxTempo)) return false;
    if (double(a.beats.size()) > a.duration * kMaxBeatsPerSecond + 2) return false;
    for (std::size_t i = 0; i < a.beats.size(); ++i)
        if (!within(a.beats[i], i ? a.beats[i - 1] : 0.0, end)) return false;
    // Downbeats are some of the beats, in order; sections follow one another through the song.
    if (a.downbeats.size() > a.beats.size()) return false;
    for (std::size_t i = 0; i < a.downbeats.size(); ++i)
        if (!within(a.downbeats[i], i ? a.downbeats[i - 1] : 0.0, end)) return false;
    if (a.structure.size() > kMaxSections) return false;
    for (std::size_t i = 0; i < a.structure.size(); ++i) {
        const auto& section = a.structure[i];
        if (!within(section.span.start, i ? a.structure[i - 1].span.start : 0.0, end) ||
            !within(section.span.end, section.span.start, end))
            return false;
        if (section.group < 0 || std::size_t(section.group) >= a.structure.size()) return false;
    }
    if (a.beatLoudness.size() > a.beats.size()) return false;
    for (float db : a.beatLoudness)
        if (!within(double(db), -1000, 100)) return false;
    if (a.sections.size() > kMaxSections) return false;
    const double maxOccurrences = a.duration / kMinOccurrenceSeconds + 2;
    for (const auto& section : a.sections) {
        if (section.occurrences.empty() || double(section.occurrences.size()) > maxOccurrences) return false;
        if (section.representative < 0 || section.representative >= int(section.occurrences.size())) return false;
        if (!within(section.loudness, -1000, 100)) return false;
        double previousStart = 0;
        for (const auto& span : section.occurrences) {
            if (!within(span.start, previousStart, end) || !within(span.end, span.start, end)) return false;
            previousStart = span.start;
        }
    }
    return true;
}

}  // namespace songanalysis

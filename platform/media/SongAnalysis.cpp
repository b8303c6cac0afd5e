// Finding the chorus. The repeated stretches are found after Goto's chorus-section detection
// (RefraiD, 2006: "A chorus section detection method for musical audio signals and its application
// to a music listening station"): the chroma's self-similarity on beats, repeated stretches along
// its diagonals, gathered into sections with all their occurrences. The similarity allows a key
// change the way Müller and Clausen's transposition-invariant self-similarity (2007) does. The
// chorus is then chosen among those sections as a listener would, after what van Balen, Burgoyne,
// Wiering and Veltkamp found sets a chorus apart ("An analysis of chorus features in popular
// song", 2013): a whole section of a chorus's length, heard three times or more, higher in its
// upper voices, louder and denser than the rest of the song, first heard after the intro. The chosen
// one starts on the bar line, up to a few bars before its repeated stretch, where its occurrences
// begin to sound alike and the melody lifts: a novelty of the repetition itself across the
// occurrences (Goto's own boundary cue, taken from the beat to the bar) and of the melody's height
// and loudness (their rise as a boundary cue); it ends as far on as the music after its
// occurrences still repeats. Boundaries fall on bar lines; the bar, and with it the tempo octave,
// comes from where the harmony changes.
#include "platform/media/SongAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <utility>

#include "platform/foundation/Module.h"
#include "platform/media/Decoder.h"

namespace media {

foundation::Result<AnalysisEngine*> AnalysisEngine::shared() {
    return foundation::moduleInterface<AnalysisEngine>("analysis");
}

const char* sectionKindName(SectionKind kind) {
    switch (kind) {
        case SectionKind::intro: return "intro";
        case SectionKind::verse: return "verse";
        case SectionKind::chorus: return "chorus";
        case SectionKind::bridge: return "bridge";
        case SectionKind::outro: return "outro";
        case SectionKind::other: break;
    }
    return "other";
}

namespace {

template <class T>
void place(std::vector<T>& into, std::int64_t first, const std::vector<T>& values) {
    if (first < 0 || values.empty()) return;
    const std::size_t at = std::size_t(first);
    if (into.size() < at + values.size()) into.resize(at + values.size(), T{});
    std::copy(values.begin(), values.end(), into.begin() + std::ptrdiff_t(at));
}

// Beats per analysis unit are merged beyond this many, so the matrices stay bounded.
constexpr int kMaxUnits = 1500;
// A section lasts a few bars at least.
constexpr int kMinSectionBeats = 16;
constexpr double kMinSectionSeconds = 6;
// A unit matches another when the two bars from (or up to) it correlate this well on average at
// one key shift, and the unit itself at that shift at least kMatch.
constexpr float kStretchMatch = 0.8f;
constexpr float kMatch = 0.7f;
// Most units of a repetition match; a stretch one beat off a chord grid of four-beat chords
// matches three quarters, and must not pass.
constexpr double kMatchFraction = 0.8;
// Unmatched units tolerated in a row inside a repeated stretch.
constexpr int kMaxGap = 2;
// A repetition stands out from the same stretch compared a few beats off: a drone or a
// one-chord song correlates everywhere and repeats nothing.
constexpr double kMinContrast = 0.2;
constexpr int kContrastNear = 2;
constexpr int kContrastFar = 6;
// Key shifts are chosen over two bars from or up to each cell.
constexpr int kShiftSmoothingBeats = 8;
// Stretches taken into the candidate sections (the strongest), bounding the pairwise work.
constexpr std::size_t kMaxStretches = 300;
constexpr std::size_t kMaxCandidates = 4000;
// A chorus grows to take in music around it while this share of what it takes in repeats.
constexpr double kExtendFraction = 0.6;
// How many bars before its repeated stretch a chorus may start.
constexpr int kStartReachBars = 8;
// How much the repetition setting in a bar after a line counts for a chorus starting on it.
constexpr double kPickupWeight = 0.5;
// A chorus comes after the first verse: a section first heard this soon after the music starts
// is the intro (often the chorus's tune played once before the singing), not the chorus.
constexpr double kIntroSeconds = 30;
// Shorter stretches between sections are not sections of their own.
constexpr double kMinGapSeconds = 4;
// The bar: 1.5 … 4 s.
constexpr double kMinBarSeconds = 1.4;
constexpr double kMaxBarSeconds = 4.2;

// Chroma frame f's window (kChromaHops hops … back to 16 hops) is centred 4096 input frames
// before the frame's end.
double chromaCentreSeconds(std::size_t f) {
    return (double(f + 1) * kChromaHops * kAnalysisHopFrames - 4096.0) / 44100.0;
}
double energyCentreSeconds(std::size_t f) {
    return (double(f) + 0.5) * kChromaHops * kAnalysisHopFrames / 44100.0;
}
std::size_t frameAt(double seconds, double (*centre)(std::size_t)) {
    // The first frame whose centre is at or after `seconds`.
    const double frameSeconds = double(kChromaHops * kAnalysisHopFrames) / 44100.0;
    double guess = seconds / frameSeconds - 1;
    std::size_t f = guess > 0 ? std::size_t(guess) : 0;
    while (f > 0 && centre(f - 1) >= seconds) --f;
    while (centre(f) < seconds) ++f;
    return f;
}

double toDb(double power) { return 10.0 * std::log10(std::max(power, 1e-10)); }

// A stretch of units [begin, end).
struct Stretch {
    int begin = 0;
    int end = 0;
    int length() const { return end - begin; }
    bool operator==(const Stretch&) const = default;
};

bool overlaps(const Stretch& a, const Stretch& b) { return a.begin < b.end && b.begin < a.end; }

// The beat-synchronous self-similarity with key shifts, and prefix sums along its diagonals so
// that any stretch's agreement with any other costs O(1).
class Similarity {
public:
    explicit Similarity(const std::vector<Chroma>& units, int window) : m_n(int(units.size())) {
        const std::size_t n = std::size_t(m_n);
        // Only the cells above the diagonal are kept, diagonal by diagonal.
        const std::size_t cells = n > 1 ? n * (n - 1) / 2 : 0;
        m_value.assign(cells, 0.0f);
        m_match.assign(cells, 0);
        m_sum.assign(cells, 0.0f);
        m_count.assign(cells, 0);
        std::vector<std::array<float, 12>> raw;
        std::vector<std::array<float, 12>> prefix;
        // Each unit written twice over, so every key shift is a plain run of 12: the n² × 144
        // products below are the matrix's whole cost.
        std::vector<std::array<float, 24>> doubled(n);
        for (std::size_t u = 0; u < n; ++u)
            for (std::size_t p = 0; p < 24; ++p) doubled[u][p] = units[u][p % 12];
        for (int lag = 1; lag < m_n; ++lag) {
            const int len = m_n - lag;
            raw.assign(std::size_t(len), {});
            for (int i = 0; i < len; ++i) {
                const Chroma& a = units[std::size_t(i)];
                const float* b = doubled[std::size_t(i + lag)].data();
                auto& out = raw[std::size_t(i)];
                for (std::size_t s = 0; s < 12; ++s) {
                    float dot = 0;
                    for (std::size_t p = 0; p < 12; ++p) dot += a[p] * b[p + s];
                    out[s] = dot;
                }
            }
            prefix.assign(std::size_t(len + 1), {});
            for (int i = 0; i < len; ++i)
                for (int s = 0; s < 12; ++s)
                    prefix[std::size_t(i + 1)][std::size_t(s)] = prefix[std::size_t(i)][std::size_t(s)] + raw[std::size_t(i)][std::size_t(s)];
            const int w = std::min(window, len);
            for (int i = 0; i < len; ++i) {
                // The key shift is the one that holds over the bars starting or ending here: per
                // cell, every major chord matches every other at some shift. A cell matches when
                // such a stretch agrees as a whole and the cell itself agrees at its shift, so a
                // repetition's edge is exact to the beat.
                bool matched = false;
                float value = -1;
                float bestMean = -1e30f;
                for (int lo : {i, i - w + 1}) {
                    if (lo < 0 || lo + w > len) continue;
                    int best = 0;
                    float bestSum = -1e30f;
                    for (int s = 0; s < 12; ++s) {
                        const float sum = prefix[std::size_t(lo + w)][std::size_t(s)] - prefix[std::size_t(lo)][std::size_t(s)];
                        if (sum > bestSum) {
                            bestSum = sum;
                            best = s;
                        }
                    }
                    const float mean = bestSum / float(w);
                    const float v = raw[std::size_t(i)][std::size_t(best)];
                    const bool m = mean >= kStretchMatch && v >= kMatch;
                    if ((m && !matched) || (m == matched && mean > bestMean)) {
                        matched = m;
                        value = v;
                        bestMean = mean;
                    }
                }
                const std::size_t cell = index(i, i + lag);
                m_value[cell] = value;
                m_match[cell] = matched ? 1 : 0;
                const std::size_t before = i > 0 ? index(i - 1, i - 1 + lag) : cell;
                m_sum[cell] = value + (i > 0 ? m_sum[before] : 0.0f);
                m_count[cell] = std::uint16_t((matched ? 1 : 0) + (i > 0 ? m_count[before] : 0));
            }
        }
    }

    int size() const { return m_n; }
    bool match(int i, int j) const {
        if (i == j) return true;
        return i < j ? m_match[index(i, j)] : m_match[index(j, i)];
    }
    float value(int i, int j) const {
        if (i == j) return 0.0f;  // the diagonal is never compared
        return i < j ? m_value[index(i, j)] : m_value[index(j, i)];
    }

    // Agreement of stretch s with the stretch `lag` units later (lag may be negative).
    struct Agreement {
        double mean = 0;
        int matches = 0;
    };
    Agreement agreement(Stretch s, int lag) const {
        if (lag < 0) return agreement({s.begin + lag, s.end + lag}, -lag);
        if (lag == 0 || s.begin < 0 || s.end + lag > m_n || s.length() <= 0) return {};
        const int last = s.end - 1;
        const std::size_t hi = index(last, last + lag);
        double sum = m_sum[hi];
        int count = m_count[hi];
        if (s.begin > 0) {
            const std::size_t lo = index(s.begin - 1, s.begin - 1 + lag);
            sum -= m_sum[lo];
            count -= m_count[lo];
        }
        return {sum / s.length(), count};
    }

    // The stretch's agreement a few units off the lag, where a real repetition agrees less.
    double background(Stretch s, int lag, int minLag) const {
        double total = 0;
        int n = 0;
        for (int d = kContrastNear; d <= kContrastFar; ++d) {
            for (int sign : {-1, 1}) {
                const int l = lag + sign * d;
                if (std::abs(l) < minLag) continue;
                if (s.begin + l < 0 || s.end + l > m_n) continue;
                total += agreement(s, l).mean;
                ++n;
            }
        }
        return n ? total / n : 0.0;
    }

private:
    // Cell (i, j), i < j: the diagonals before lag j - i, then i along it.
    std::size_t index(int i, int j) const {
        const std::size_t lag = std::size_t(j - i);
        return (lag - 1) * std::size_t(m_n) - (lag - 1) * lag / 2 + std::size_t(i);
    }
    int m_n;
    std::vector<float> m_value;         // j > i: similarity at the chosen shift
    std::vector<std::uint8_t> m_match;
    std::vector<float> m_sum;           // prefix sums of m_value along each diagonal
    std::vector<std::uint16_t> m_count;  // prefix counts of matches along each diagonal
};

struct Candidate {
    std::vector<Stretch> spans;  // merged occurrences, in song order
    int count = 0;
    double coverage = 0;  // seconds
    double loudness = 0;  // dB
    int representative = 0;
};

// A chroma sum centred and normalised: the similarity is a correlation, so the floor every pitch
// class shares (noise, the log's spread) does not make unlike chords look alike.
Chroma centred(std::array<double, 12> sum) {
    const double mean = std::accumulate(sum.begin(), sum.end(), 0.0) / 12;
    double ss = 0;
    for (double& v : sum) {
        v -= mean;
        ss += v * v;
    }
    Chroma c{};
    if (ss > 1e-12)
        for (std::size_t p = 0; p < 12; ++p) c[p] = float(sum[p] / std::sqrt(ss));
    return c;
}

// The mean chroma of [from, to), centred and normalised.
Chroma meanChroma(const std::vector<Chroma>& chroma, std::size_t frames, double from, double to) {
    std::array<double, 12> sum{};
    int count = 0;
    for (std::size_t f = frameAt(from, chromaCentreSeconds); f < frames && chromaCentreSeconds(f) < to; ++f) {
        for (std::size_t p = 0; p < 12; ++p) sum[p] += chroma[f][p];
        ++count;
    }
    if (count == 0 && frames > 0) {
        const std::size_t f = std::min(frames - 1, frameAt(0.5 * (from + to), chromaCentreSeconds));
        for (std::size_t p = 0; p < 12; ++p) sum[p] = chroma[f][p];
    }
    return centred(sum);
}

// The bar: how many tracked beats it spans and on which of them it starts. Chords change on bar
// lines, so the period whose one phase carries the most harmonic change (and onsets) is the bar;
// a bar far outside 1.5 … 4 s is the tracker's tempo octave gone wrong and counts less.
struct BarGrid {
    int beatsPerBar = 4;  // tracked beats
    int phase = 0;
    int metre = 4;  // beats a bar as heard
};
BarGrid findBars(const std::vector<double>& beats, const std::vector<Chroma>& beatChroma, const std::vector<double>& beatOnset) {
    BarGrid best;
    const std::size_t n = beatChroma.size();
    if (n < 16) return best;
    std::vector<double> accent(n, 0.0);
    double onsetMax = *std::max_element(beatOnset.begin(), beatOnset.end());
    for (std::size_t b = 1; b < n; ++b) {
        double dot = 0;
        for (std::size_t p = 0; p < 12; ++p) dot += double(beatChroma[b][p]) * beatChroma[b - 1][p];
        accent[b] = (1 - dot) + (onsetMax > 0 ? 0.3 * beatOnset[b] / onsetMax : 0.0);
    }
    std::vector<double> gaps;
    for (std::size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
    const double beat = gaps[gaps.size() / 2];
    double bestScore = -1e30;
    for (int period : {2, 3, 4, 6, 8}) {
        std::vector<double> sum(std::size_t(period), 0.0);
        std::vector<int> count(std::size_t(period), 0);
        for (std::size_t b = 1; b < n; ++b) {
            sum[b % std::size_t(period)] += accent[b];
            ++count[b % std::size_t(period)];
        }
        int phase = 0;
        double top = -1, rest = 0;
        for (int p = 0; p < period; ++p) {
            const double m = count[std::size_t(p)] ? sum[std::size_t(p)] / count[std::size_t(p)] : 0;
            rest += m;
            if (m > top) {
                top = m;
                phase = p;
            }
        }
        rest = (rest - top) / (period - 1);
        double score = top - rest;
        const double barSeconds = period * beat;
        if (barSeconds < kMinBarSeconds || barSeconds > kMaxBarSeconds) score *= 0.5;
        // Three-beat bars only when they clearly explain the harmony better.
        if (period % 3 == 0) score *= 0.85;
        if (score > bestScore) {
            bestScore = score;
            best.beatsPerBar = period;
            best.phase = phase;
            best.metre = period % 3 == 0 ? 3 : 4;
        }
    }
    return best;
}

}  // namespace

void MusicFeatures::merge(const FeatureRun& run) {
    place(onset, run.firstHop, run.onset);
    place(chroma, run.firstChromaFrame, run.chroma);
    place(energy, run.firstChromaFrame, run.energy);
    place(height, run.firstChromaFrame, run.height);
}

SongAnalysis analyzeSong(const MusicFeatures& features, const BeatTrack& track, double durationSeconds) {
    SongAnalysis out;
    out.duration = std::max(0.0, durationSeconds);
    out.tempo = track.bpm;
    for (double b : track.beats)
        if (std::isfinite(b) && b >= 0 && b <= out.duration && (out.beats.empty() || b > out.beats.back())) out.beats.push_back(b);
    if (out.beats.size() < 8 && out.duration > 0) {
        // No usable beat track: a steady grid keeps the rest meaningful.
        const double period = out.tempo > 0 ? 60.0 / out.tempo : 0.5;
        out.beats.clear();
        for (double t = 0; t <= out.duration; t += period) out.beats.push_back(t);
    }
    if (out.beats.size() < 2) return out;

    const std::size_t intervals = out.beats.size() - 1;
    const std::size_t frames = std::min(features.chroma.size(), features.energy.size());

    // Energy per beat interval.
    std::vector<double> beatPower(intervals, 0.0);
    out.beatLoudness.resize(intervals);
    for (std::size_t b = 0; b < intervals; ++b) {
        double sum = 0;
        int n = 0;
        for (std::size_t f = frameAt(out.beats[b], energyCentreSeconds); f < frames && energyCentreSeconds(f) < out.beats[b + 1]; ++f) {
            sum += features.energy[f];
            ++n;
        }
        if (n == 0 && frames > 0) {
            const double mid = 0.5 * (out.beats[b] + out.beats[b + 1]);
            sum = features.energy[std::min(frames - 1, frameAt(mid, energyCentreSeconds))];
            n = 1;
        }
        beatPower[b] = n ? sum / n : 0.0;
        out.beatLoudness[b] = float(toDb(beatPower[b]));
    }
    if (frames == 0) return out;

    // The bars, and the tempo octave from their length.
    int beatsPerBar = 4;
    {
        std::vector<Chroma> beatChroma(intervals);
        std::vector<double> beatOnset(intervals);
        for (std::size_t b = 0; b < intervals; ++b) {
            beatChroma[b] = meanChroma(features.chroma, frames, out.beats[b], out.beats[b + 1]);
            const auto hop = std::int64_t(std::llround(out.beats[b] / kAnalysisHopSeconds));
            for (std::int64_t h = std::max<std::int64_t>(0, hop - 2); h <= hop + 2 && h < std::int64_t(features.onset.size()); ++h)
                beatOnset[b] = std::max(beatOnset[b], double(features.onset[std::size_t(h)]));
        }
        const BarGrid grid = findBars(out.beats, beatChroma, beatOnset);
        beatsPerBar = grid.beatsPerBar;
        for (std::size_t b = std::size_t(grid.phase); b < out.beats.size(); b += std::size_t(grid.beatsPerBar)) out.downbeats.push_back(out.beats[b]);
        if (out.downbeats.size() >= 2) {
            const double bar = (out.downbeats.back() - out.downbeats.front()) / double(out.downbeats.size() - 1);
            if (bar > 0) out.tempo = 60.0 * grid.metre / bar;
        }
    }

    // Units: one beat each, or neighbouring beats merged in a very long song.
    const int beatsPerUnit = int((intervals + kMaxUnits - 1) / kMaxUnits);
    const int n = int((intervals + std::size_t(beatsPerUnit) - 1) / std::size_t(beatsPerUnit));
    auto unitStart = [&](int u) { return out.beats[std::size_t(u) * std::size_t(beatsPerUnit)]; };
    auto unitEnd = [&](int u) { return out.beats[std::min(intervals, std::size_t(u + 1) * std::size_t(beatsPerUnit))]; };
    std::vector<Chroma> units(static_cast<std::size_t>(n), Chroma{});
    std::vector<double> unitPower(static_cast<std::size_t>(n), 0.0);
    std::vector<double> unitHeight(static_cast<std::size_t>(n), 0.0);
    std::vector<double> unitDensity(static_cast<std::size_t>(n), 0.0);
    for (int u = 0; u < n; ++u) {
        std::array<double, 12> sum{};
        int count = 0;
        for (std::size_t f = frameAt(unitStart(u), chromaCentreSeconds); f < frames && chromaCentreSeconds(f) < unitEnd(u); ++f) {
            for (std::size_t p = 0; p < 12; ++p) sum[p] += features.chroma[f][p];
            ++count;
        }
        if (count == 0) {
            const std::size_t f = std::min(frames - 1, frameAt(0.5 * (unitStart(u) + unitEnd(u)), chromaCentreSeconds));
            for (std::size_t p = 0; p < 12; ++p) sum[p] = features.chroma[f][p];
        }
        units[std::size_t(u)] = centred(sum);
        const std::size_t b0 = std::size_t(u) * std::size_t(beatsPerUnit);
        const std::size_t b1 = std::min(intervals, b0 + std::size_t(beatsPerUnit));
        for (std::size_t b = b0; b < b1; ++b) unitPower[std::size_t(u)] += beatPower[b] / double(b1 - b0);
        double weight = 0, height = 0;
        for (std::size_t f = frameAt(unitStart(u), energyCentreSeconds); f < frames && energyCentreSeconds(f) < unitEnd(u); ++f) {
            if (f >= features.height.size() || !(features.height[f] > 0)) continue;
            weight += features.energy[f];
            height += double(features.energy[f]) * features.height[f];
        }
        unitHeight[std::size_t(u)] = weight > 0 ? height / weight : 0;
        double onsets = 0;
        int hops = 0;
        for (auto h = std::size_t(unitStart(u) / kAnalysisHopSeconds); h < features.onset.size() && double(h) * kAnalysisHopSeconds < unitEnd(u); ++h) {
            onsets += features.onset[h];
            ++hops;
        }
        unitDensity[std::size_t(u)] = hops ? onsets / hops : 0;
    }

    // The shortest section, in units.
    int minLen = (kMinSectionBeats + beatsPerUnit - 1) / beatsPerUnit;
    auto longEnough = [&](Stretch s) {
        return s.length() >= minLen && unitEnd(s.end - 1) - unitStart(s.begin) >= kMinSectionSeconds;
    };
    if (n < 2 * minLen) return out;

    const Similarity sim(units, std::max(3, kShiftSmoothingBeats / beatsPerUnit));
    const int minLag = minLen;

    // A repetition of stretch s `lag` units away: both ends match, most units between do, and it
    // stands out from the same stretch a few units off.
    struct Occurrence {
        Stretch at;
        double score = 0;
    };
    auto repeats = [&](Stretch s, int lag, double* score) {
        const Stretch t{s.begin + lag, s.end + lag};
        if (t.begin < 0 || t.end > n) return false;
        if (!sim.match(s.begin, t.begin) || !sim.match(s.end - 1, t.end - 1)) return false;
        const auto a = sim.agreement(s, lag);
        if (a.matches < kMatchFraction * s.length()) return false;
        if (a.mean - sim.background(s, lag, minLag) < kMinContrast) return false;
        *score = a.mean;
        return true;
    };

    // Repeated stretches along every diagonal.
    struct Segment {
        Stretch a;
        int lag = 0;
        double weight = 0;
    };
    std::vector<Segment> segments;
    for (int lag = minLag; lag + minLen <= n; ++lag) {
        int begin = -1;
        int end = -1;  // one past the last match of the open segment
        int matches = 0;
        auto flush = [&]() {
            if (begin < 0) return;
            const Stretch s{begin, end};
            double score = 0;
            if (longEnough(s) && repeats(s, lag, &score)) segments.push_back({s, lag, score * s.length()});
            begin = -1;
        };
        for (int i = 0; i + lag < n; ++i) {
            if (!sim.match(i, i + lag)) continue;
            if (begin >= 0 && (i - end > kMaxGap || double(matches + 1) / (i + 1 - begin) < kMatchFraction)) flush();
            if (begin < 0) {
                begin = i;
                matches = 0;
            }
            end = i + 1;
            ++matches;
        }
        flush();
    }
    if (segments.empty()) return out;

    // Candidate sections: both sides of the strongest repeated stretches, and where two of them
    // overlap, their common part (the chorus inside a repeated verse-and-chorus).
    std::sort(segments.begin(), segments.end(), [](const Segment& x, const Segment& y) {
        if (x.weight != y.weight) return x.weight > y.weight;
        if (x.a.begin != y.a.begin) return x.a.begin < y.a.begin;
        return x.lag < y.lag;
    });
    std::vector<Stretch> stretches;
    for (const Segment& seg : segments) {
        if (stretches.size() >= kMaxStretches) break;
        for (Stretch s : {seg.a, Stretch{seg.a.begin + seg.lag, seg.a.end + seg.lag}})
            if (std::find(stretches.begin(), stretches.end(), s) == stretches.end()) stretches.push_back(s);
    }
    std::vector<Stretch> candidates = stretches;
    for (std::size_t i = 0; i < stretches.size() && candidates.size() < kMaxCandidates; ++i) {
        for (std::size_t j = i + 1; j < stretches.size() && candidates.size() < kMaxCandidates; ++j) {
            const Stretch c{std::max(stretches[i].begin, stretches[j].begin), std::min(stretches[i].end, stretches[j].end)};
            if (c.length() <= 0 || !longEnough(c) || c == stretches[i] || c == stretches[j]) continue;
            if (std::find(candidates.begin(), candidates.end(), c) == candidates.end()) candidates.push_back(c);
        }
    }

    // Every candidate with all the places it occurs.
    auto spanSeconds = [&](Stretch s) { return unitEnd(s.end - 1) - unitStart(s.begin); };
    std::vector<Candidate> sections;
    for (const Stretch& a : candidates) {
        std::vector<Occurrence> found;
        for (int lag = -a.begin; a.end + lag <= n; ++lag) {
            if (std::abs(lag) < a.length()) continue;
            double score = 0;
            if (repeats(a, lag, &score)) found.push_back({{a.begin + lag, a.end + lag}, score});
        }
        if (found.empty()) continue;
        // The best-aligned first: a stretch a beat off a repetition of held chords also agrees.
        std::stable_sort(found.begin(), found.end(), [](const Occurrence& x, const Occurrence& y) { return x.score > y.score; });
        std::vector<Stretch> taken{a};
        for (const Occurrence& o : found)
            if (std::none_of(taken.begin(), taken.end(), [&](const Stretch& t) { return overlaps(t, o.at); })) taken.push_back(o.at);
        std::sort(taken.begin(), taken.end(), [](const Stretch& x, const Stretch& y) { return x.begin < y.begin; });
        // Occurrences back to back are one longer occurrence: a chorus made of a phrase sung twice
        // counts once per chorus.
        Candidate c;
        for (const Stretch& t : taken) {
            if (!c.spans.empty() && t.begin - c.spans.back().end <= 1) c.spans.back().end = t.end;
            else c.spans.push_back(t);
        }
        c.count = int(c.spans.size());
        if (c.count < 2) continue;
        double power = 0;
        int unitCount = 0;
        for (const Stretch& s : c.spans) {
            c.coverage += spanSeconds(s);
            for (int u = s.begin; u < s.end; ++u) power += unitPower[std::size_t(u)];
            unitCount += s.length();
        }
        c.loudness = toDb(power / std::max(1, unitCount));
        sections.push_back(std::move(c));
    }

    // The song's own scale for loudness, height and density: units with sound in them.
    const double loudest = *std::max_element(unitPower.begin(), unitPower.end());
    struct Scale {
        double mean = 0, sd = 1e30;  // a feature alike everywhere says nothing
        double z(double v) const { return (v - mean) / sd; }
    };
    auto scaleOf = [&](auto value) {
        double sum = 0, ss = 0;
        int count = 0;
        for (int u = 0; u < n; ++u) {
            if (unitPower[std::size_t(u)] < loudest * 1e-3) continue;
            const double v = value(u);
            sum += v;
            ss += v * v;
            ++count;
        }
        Scale sc;
        if (count > 0) {
            sc.mean = sum / count;
            const double sd = std::sqrt(std::max(0.0, ss / count - sc.mean * sc.mean));
            if (sd > 1e-9) sc.sd = sd;
        }
        return sc;
    };
    auto loudnessAt = [&](int u) { return toDb(unitPower[std::size_t(u)]); };
    auto heightAt = [&](int u) { return unitHeight[std::size_t(u)]; };
    auto densityAt = [&](int u) { return unitDensity[std::size_t(u)]; };
    const Scale loudScale = scaleOf(loudnessAt), heightScale = scaleOf(heightAt), densityScale = scaleOf(densityAt);
    const int firstSound = [&] {
        for (int u = 0; u < n; ++u)
            if (unitPower[std::size_t(u)] >= loudest * 1e-3) return u;
        return 0;
    }();

    // The chorus as a listener hears it: a whole section of a chorus's length (not a figure inside
    // one, nor a verse and chorus together), heard at least twice and more often better, sung
    // higher, louder and denser than the rest of the song, and not what the song opens with.
    auto chorusScore = [&](const Candidate& c) {
        double high = 0, loud = 0, dense = 0;
        int units = 0;
        for (const Stretch& st : c.spans) {
            for (int u = st.begin; u < st.end; ++u) {
                high += heightScale.z(heightAt(u));
                loud += loudScale.z(loudnessAt(u));
                dense += densityScale.z(densityAt(u));
                ++units;
            }
        }
        units = std::max(1, units);
        const double length = c.coverage / c.count;
        double score = (1.0 * high + 0.6 * loud + 0.3 * dense) / units;
        score += 0.3 * std::min(c.count, 4) + (c.count >= 3 ? 1.6 : 0.0);
        if (length < 10) score -= 0.8;
        else if (length < 15) score -= 0.4;
        if (length > 45) score -= 0.6;
        if (c.spans.front().begin <= firstSound + 1) score -= 0.8;
        if (unitStart(c.spans.front().begin) - unitStart(firstSound) < kIntroSeconds) score -= 0.8;
        return score;
    };
    std::vector<double> scores;
    for (const Candidate& c : sections) scores.push_back(chorusScore(c));
    std::vector<std::size_t> order(sections.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        if (std::abs(scores[x] - scores[y]) > 1e-9) return scores[x] > scores[y];
        return sections[x].spans.front().begin < sections[y].spans.front().begin;
    });

    // Variants of a section already kept (boundaries a little off) are not sections of their own.
    std::vector<Candidate> kept;
    auto sameSpan = [](const Stretch& x, const Stretch& y) {
        const int common = std::min(x.end, y.end) - std::max(x.begin, y.begin);
        return common > 0.6 * std::max(x.length(), y.length());
    };
    for (std::size_t i : order) {
        Candidate& c = sections[i];
        const bool variant = std::any_of(kept.begin(), kept.end(), [&](const Candidate& k) {
            return std::all_of(c.spans.begin(), c.spans.end(), [&](const Stretch& s) {
                return std::any_of(k.spans.begin(), k.spans.end(), [&](const Stretch& t) { return sameSpan(s, t); });
            });
        });
        if (!variant) kept.push_back(std::move(c));
    }

    // The chorus whole: a stretch found by its repetition may be a part of the chorus (its second
    // phrase, say), and the music just before it often repeats too (the same verse before each
    // chorus), so its start is put where the repetition between its occurrences sets in and the
    // melody rises; its occurrences then grow forwards while the music after them still repeats
    // at the same distances, to a chorus's length.
    if (!kept.empty() && kept.front().count >= 2) {
        Candidate& c = kept.front();
        std::vector<double> lift(static_cast<std::size_t>(n));
        for (int u = 0; u < n; ++u)
            lift[std::size_t(u)] = heightScale.z(heightAt(u)) + 0.3 * loudScale.z(loudnessAt(u));
        auto meanLift = [&](int a, int b) {
            a = std::max(a, 0);
            b = std::min(b, n);
            double sum = 0;
            for (int u = a; u < b; ++u) sum += lift[std::size_t(u)];
            return b > a ? sum / (b - a) : 0.0;
        };
        // Whether unit offset `d` from every occurrence's end repeats between them.
        auto repeatsAfter = [&](int d) {
            int pairs = 0, matched = 0;
            for (std::size_t p = 0; p < c.spans.size(); ++p) {
                for (std::size_t q = p + 1; q < c.spans.size(); ++q) {
                    const int up = c.spans[p].end + d;
                    const int uq = c.spans[q].end + d;
                    if (up < 0 || uq < 0 || up >= n || uq >= n) continue;
                    ++pairs;
                    if (sim.match(up, uq)) ++matched;
                }
            }
            return pairs > 0 && 2 * matched >= pairs;
        };
        const double maxChorusSeconds = 70;
        // The start: among the bar lines from a bar after the repeated stretch's start to a few
        // bars before it, the one where the occurrences begin to sound alike (the repetition's
        // own onset, over two and four bars either side of it) and the melody lifts.
        const int window = std::max(2, 8 / beatsPerUnit);
        const int barUnits = std::max(1, beatsPerBar / beatsPerUnit);
        auto onDownbeat = [&](int u) {
            return std::binary_search(out.downbeats.begin(), out.downbeats.end(), unitStart(u));
        };
        // How alike the occurrences are over [from, to) units around their starts moved `e` back.
        auto alikeAcross = [&](int e, int from, int to) {
            double sum = 0;
            int pairs = 0;
            for (std::size_t p = 0; p < c.spans.size(); ++p) {
                for (std::size_t q = p + 1; q < c.spans.size(); ++q) {
                    const Stretch at{c.spans[p].begin - e + from, c.spans[p].begin - e + to};
                    const int lag = c.spans[q].begin - c.spans[p].begin;
                    if (at.begin < 0 || at.end + lag > n) continue;
                    sum += sim.agreement(at, lag).mean;
                    ++pairs;
                }
            }
            return pairs ? sum / pairs : 0.0;
        };
        int bestShift = 0;
        double bestScore = -1e30;
        for (int e = -(barUnits - 1); e <= kStartReachBars * barUnits; ++e) {
            const int first = c.spans.front().begin - e;
            if (first < 0 || first >= c.spans.front().end || (e != 0 && !onDownbeat(first))) continue;
            double rise = 0;
            for (const Stretch& st : c.spans) {
                const int at = st.begin - e;
                rise += meanLift(at, at + window) - meanLift(at - window, at);
            }
            // The repetition often sets in a bar into the chorus (a pickup, or a first bar the
            // arrangement varies), so its onset a bar later counts for this line too, less.
            const double score = rise / double(c.spans.size()) +
                                 (alikeAcross(e, 0, window) - alikeAcross(e, -window, 0)) +
                                 3 * (alikeAcross(e, 0, 2 * window) - alikeAcross(e, -2 * window, 0)) +
                                 kPickupWeight * (alikeAcross(e - barUnits, 0, 2 * window) - alikeAcross(e - barUnits, -2 * window, 0));
            if (score > bestScore + 1e-9) {
                bestScore = score;
                bestShift = e;
            }
        }
        // Never into the occurrence before.
        for (std::size_t k = 0; k < c.spans.size(); ++k)
            c.spans[k].begin = std::clamp(c.spans[k].begin - bestShift, k ? c.spans[k - 1].end : 0, c.spans[k].end - 1);
        // Forwards: never into the occurrence after, nor past a chorus's length.
        auto roomAfter = [&](int e) {
            for (std::size_t k = 0; k < c.spans.size(); ++k) {
                const int ceiling = k + 1 < c.spans.size() ? c.spans[k + 1].begin : n;
                if (c.spans[k].end + e > ceiling) return false;
            }
            return true;
        };
        int ahead = 0;
        for (int e = 1, matched = 0; roomAfter(e); ++e) {
            const Stretch grown{c.spans.front().begin, c.spans.front().end + e};
            if (spanSeconds(grown) > maxChorusSeconds) break;
            if (repeatsAfter(e - 1)) ++matched;
            if (matched >= kExtendFraction * e) ahead = e;
        }
        for (Stretch& st : c.spans) st.end += ahead;
    }

    // Occurrences start and end on the nearest bar line (within half a bar): a section is bars.
    auto onBar = [&](double t) {
        auto it = std::lower_bound(out.downbeats.begin(), out.downbeats.end(), t);
        double best = t, gap = 1e30;
        for (auto j = it == out.downbeats.begin() ? it : std::prev(it); j != out.downbeats.end() && j <= it; ++j) {
            const double next = std::next(j) != out.downbeats.end() ? *std::next(j) : *j;
            const double prev = j != out.downbeats.begin() ? *std::prev(j) : *j;
            const double bar = std::max(next - *j, *j - prev);
            if (std::abs(*j - t) < gap && std::abs(*j - t) <= 0.5 * bar + 1e-9) {
                gap = std::abs(*j - t);
                best = *j;
            }
        }
        return best;
    };
    for (Candidate& c : kept) {
        RepeatedSection section;
        int longest = 0;
        for (const Stretch& st : c.spans) longest = std::max(longest, st.length());
        for (const Stretch& st : c.spans) {
            const double start = onBar(unitStart(st.begin));
            const double end = onBar(unitEnd(st.end - 1));
            section.occurrences.push_back({start, std::max(start, end)});
        }
        // The earliest whole occurrence: one cut short (a chorus broken off, the song fading) is
        // not the one to take.
        for (int k = 0; k < c.count; ++k) {
            if (c.spans[std::size_t(k)].length() >= 0.8 * longest) {
                section.representative = k;
                break;
            }
        }
        section.loudness = c.loudness;
        out.sections.push_back(std::move(section));
    }

    if (out.sections.empty()) return out;

    // The song in order, section by section: the chorus, the other repeated sections where they
    // do not overlap it, and between them intro, bridge, outro or other.
    struct Placed {
        Span span;
        int section;
    };
    std::vector<Placed> placed;
    for (std::size_t k = 0; k < out.sections.size(); ++k) {
        for (const Span& o : out.sections[k].occurrences) {
            const bool free = std::none_of(placed.begin(), placed.end(), [&](const Placed& p) {
                return p.span.start < o.end - 1e-6 && o.start < p.span.end - 1e-6;
            });
            if (free) placed.push_back({o, int(k)});
        }
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) { return x.span.start < y.span.start; });
    // The verse: the section heard most often just before a chorus.
    std::vector<int> before(out.sections.size(), 0);
    for (std::size_t i = 1; i < placed.size(); ++i)
        if (placed[i].section == 0 && placed[i - 1].section != 0 && placed[i].span.start - placed[i - 1].span.end < 1)
            ++before[std::size_t(placed[i - 1].section)];
    int verse = -1;
    for (std::size_t k = 1; k < before.size(); ++k)
        if (before[k] > 0 && (verse < 0 || before[k] > before[std::size_t(verse)])) verse = int(k);
    double firstChorus = 1e30, lastChorus = -1;
    for (const Span& o : out.sections.front().occurrences) {
        firstChorus = std::min(firstChorus, o.start);
        lastChorus = std::max(lastChorus, o.end);
    }
    const double songStart = out.downbeats.empty() ? 0.0 : out.downbeats.front();
    const double songEnd = out.duration;
    std::vector<int> groupOfSection(out.sections.size(), -1);
    int groups = 0;
    auto addSection = [&](Span span, SectionKind kind, int group) {
        if (span.end - span.start < 0.5) return;
        if (group < 0) group = groups++;
        out.structure.push_back({span, kind, group});
    };
    double at = songStart;
    for (const Placed& p : placed) {
        // A few seconds between two sections belong to the one before (a lead-in, a fill).
        if (p.span.start > at + 0.5 && p.span.start - at < kMinGapSeconds && !out.structure.empty()) {
            out.structure.back().span.end = p.span.start;
            at = p.span.start;
        }
        if (p.span.start > at + 0.5) {
            const Span gap{at, p.span.start};
            const SectionKind kind = gap.end <= placed.front().span.start + 1e-6 ? SectionKind::intro
                                     : gap.start >= firstChorus && gap.end <= lastChorus ? SectionKind::bridge
                                                                                           : SectionKind::other;
            addSection(gap, kind, -1);
        }
        int& group = groupOfSection[std::size_t(p.section)];
        if (group < 0) group = groups++;
        const SectionKind kind = p.section == 0 ? SectionKind::chorus : p.section == verse ? SectionKind::verse : SectionKind::other;
        addSection(p.span, kind, group);
        at = std::max(at, p.span.end);
    }
    if (songEnd > at + 0.5) addSection({at, songEnd}, SectionKind::outro, -1);
    return out;
}

Span cutOnBeat(const SongAnalysis& analysis, Span occurrence, double maxSeconds, CutAt cut) {
    const double duration = std::max(0.0, analysis.duration);
    if (!(maxSeconds > 0)) maxSeconds = duration;
    auto clampToSong = [&](double t) { return std::clamp(t, 0.0, duration); };
    const double start = clampToSong(occurrence.start);
    double end = clampToSong(occurrence.end);
    const double limit = start + maxSeconds;
    if (end > limit + 1e-9) {
        // The last bar line (or beat) the limit allows; a bar line only when it keeps at least
        // half the limit.
        auto lastBefore = [&](const std::vector<double>& times) {
            auto it = std::upper_bound(times.begin(), times.end(), limit + 1e-9);
            return it != times.begin() ? *std::prev(it) : start;
        };
        double at = cut == CutAt::bar ? lastBefore(analysis.downbeats) : start;
        if (at < start + 0.5 * maxSeconds) at = lastBefore(analysis.beats);
        end = at > start ? at : limit;
    }
    return {start, clampToSong(end)};
}

Suggestion suggestSegment(const SongAnalysis& analysis, double maxSeconds, double defaultSeconds, CutAt cut) {
    const double duration = std::max(0.0, analysis.duration);
    if (!(maxSeconds > 0)) maxSeconds = duration;
    auto clampToSong = [&](double t) { return std::clamp(t, 0.0, duration); };
    Suggestion s;
    if (!analysis.sections.empty() && !analysis.sections.front().occurrences.empty()) {
        const RepeatedSection& chorus = analysis.sections.front();
        const std::size_t rep = std::min(chorus.occurrences.size() - 1, std::size_t(std::max(0, chorus.representative)));
        Span occurrence = chorus.occurrences[rep];
        // From the first downbeat in it (its start, when the analysis put it on a bar line).
        auto first = std::lower_bound(analysis.downbeats.begin(), analysis.downbeats.end(), occurrence.start - 1e-6);
        if (first != analysis.downbeats.end() && *first < occurrence.end) occurrence.start = std::max(occurrence.start, *first);
        s.span = cutOnBeat(analysis, occurrence, maxSeconds, cut);
        s.chorus = true;
        return s;
    }

    // Nothing repeats: the loudest stretch, starting on a beat.
    const double length = std::min({defaultSeconds > 0 ? defaultSeconds : duration, maxSeconds, duration});
    const std::vector<double>& beats = analysis.beats;
    const std::vector<float>& loud = analysis.beatLoudness;
    double bestStart = beats.empty() ? 0.0 : clampToSong(beats.front());
    double bestPower = -1;
    for (std::size_t i = 0; i < beats.size() && i < loud.size(); ++i) {
        if (beats[i] < 0 || beats[i] + length > duration + 1e-9) break;
        double sum = 0;
        double covered = 0;
        for (std::size_t j = i; j < loud.size() && j + 1 < beats.size() && beats[j] < beats[i] + length; ++j) {
            const double w = std::min(beats[j + 1], beats[i] + length) - beats[j];
            sum += w * std::pow(10.0, double(loud[j]) / 10.0);
            covered += w;
        }
        const double power = covered > 0 ? sum / covered : 0;
        if (power > bestPower * (1 + 1e-9)) {
            bestPower = power;
            bestStart = beats[i];
        }
    }
    if (bestStart + length > duration) bestStart = std::max(0.0, duration - length);
    s.span = {bestStart, clampToSong(bestStart + length)};
    s.chorus = false;
    return s;
}

}  // namespace media

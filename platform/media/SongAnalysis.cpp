// Finding the chorus. The method follows Goto's chorus-section detection (2006, "A chorus section
// detection method for musical audio signals and its application to a music listening station"):
// the chroma's self-similarity, repeated stretches found along its diagonals, grouped into sections
// with all their occurrences, and the section heard most often taken as the chorus. The similarity
// allows a key change the way Müller and Clausen's transposition-invariant self-similarity (2007)
// does, and the occurrences of a section are scored against each other in the spirit of Müller's
// audio-thumbnail fitness. Everything runs on beats, so boundaries fall on beats.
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
constexpr double kFitTie = 0.01;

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
        m_value.assign(n * n, 0.0f);
        m_match.assign(n * n, 0);
        m_sum.assign(n * n, 0.0f);
        m_count.assign(n * n, 0);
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
    float value(int i, int j) const { return i < j ? m_value[index(i, j)] : m_value[index(j, i)]; }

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
    std::size_t index(int i, int j) const { return std::size_t(i) * std::size_t(m_n) + std::size_t(j); }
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

}  // namespace

void MusicFeatures::merge(const FeatureRun& run) {
    place(onset, run.firstHop, run.onset);
    place(chroma, run.firstChromaFrame, run.chroma);
    place(energy, run.firstChromaFrame, run.energy);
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

    // Units: one beat each, or neighbouring beats merged in a very long song.
    const int beatsPerUnit = int((intervals + kMaxUnits - 1) / kMaxUnits);
    const int n = int((intervals + std::size_t(beatsPerUnit) - 1) / std::size_t(beatsPerUnit));
    auto unitStart = [&](int u) { return out.beats[std::size_t(u) * std::size_t(beatsPerUnit)]; };
    auto unitEnd = [&](int u) { return out.beats[std::min(intervals, std::size_t(u + 1) * std::size_t(beatsPerUnit))]; };
    std::vector<Chroma> units(static_cast<std::size_t>(n), Chroma{});
    std::vector<double> unitPower(static_cast<std::size_t>(n), 0.0);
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
        // Centred and normalised: the similarity is a correlation, so the floor every pitch
        // class shares (noise, the log's spread) does not make unlike chords look alike.
        const double mean = std::accumulate(sum.begin(), sum.end(), 0.0) / 12;
        double ss = 0;
        for (double& v : sum) {
            v -= mean;
            ss += v * v;
        }
        Chroma c{};
        if (ss > 1e-12)
            for (std::size_t p = 0; p < 12; ++p) c[p] = float(sum[p] / std::sqrt(ss));
        units[std::size_t(u)] = c;
        const std::size_t b0 = std::size_t(u) * std::size_t(beatsPerUnit);
        const std::size_t b1 = std::min(intervals, b0 + std::size_t(beatsPerUnit));
        for (std::size_t b = b0; b < b1; ++b) unitPower[std::size_t(u)] += beatPower[b] / double(b1 - b0);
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

    std::stable_sort(sections.begin(), sections.end(), [](const Candidate& x, const Candidate& y) {
        if (x.count != y.count) return x.count > y.count;
        if (std::abs(x.coverage - y.coverage) > 1e-6) return x.coverage > y.coverage;
        if (std::abs(x.loudness - y.loudness) > 1e-6) return x.loudness > y.loudness;
        return x.spans.front().begin < y.spans.front().begin;
    });

    // Variants of a section already kept (boundaries a little off) are not sections of their own.
    std::vector<Candidate> kept;
    auto sameSpan = [](const Stretch& x, const Stretch& y) {
        const int common = std::min(x.end, y.end) - std::max(x.begin, y.begin);
        return common > 0.6 * std::max(x.length(), y.length());
    };
    for (Candidate& c : sections) {
        const bool variant = std::any_of(kept.begin(), kept.end(), [&](const Candidate& k) {
            return std::all_of(c.spans.begin(), c.spans.end(), [&](const Stretch& s) {
                return std::any_of(k.spans.begin(), k.spans.end(), [&](const Stretch& t) { return sameSpan(s, t); });
            });
        });
        if (!variant) kept.push_back(std::move(c));
    }

    for (Candidate& c : kept) {
        // The occurrence that agrees best with the others.
        double bestFit = -1e30;
        for (int p = 0; p < c.count; ++p) {
            double fit = 0;
            for (int q = 0; q < c.count; ++q) {
                if (q == p) continue;
                const Stretch& sp = c.spans[std::size_t(p)];
                const Stretch& sq = c.spans[std::size_t(q)];
                const int len = std::min(sp.length(), sq.length());
                fit += sim.agreement({sp.begin, sp.begin + len}, sq.begin - sp.begin).mean;
            }
            // Fits within a hair of each other are a tie, so the choice does not hang on rounding
            // (or on how the song was read): the earlier wins.
            if (fit > bestFit + kFitTie * (c.count - 1)) {
                bestFit = fit;
                c.representative = p;
            }
        }
        RepeatedSection section;
        for (const Stretch& s : c.spans) section.occurrences.push_back({unitStart(s.begin), unitEnd(s.end - 1)});
        section.representative = c.representative;
        section.loudness = c.loudness;
        out.sections.push_back(std::move(section));
    }
    return out;
}

Span cutOnBeat(const SongAnalysis& analysis, Span occurrence, double maxSeconds) {
    const double duration = std::max(0.0, analysis.duration);
    if (!(maxSeconds > 0)) maxSeconds = duration;
    auto clampToSong = [&](double t) { return std::clamp(t, 0.0, duration); };
    const double start = clampToSong(occurrence.start);
    double end = clampToSong(occurrence.end);
    const double limit = start + maxSeconds;
    if (end > limit) {
        // Cut on the last beat the limit allows.
        auto it = std::upper_bound(analysis.beats.begin(), analysis.beats.end(), limit + 1e-9);
        double cut = it != analysis.beats.begin() ? *std::prev(it) : start;
        end = cut > start ? cut : limit;
    }
    return {start, clampToSong(end)};
}

Suggestion suggestSegment(const SongAnalysis& analysis, double maxSeconds, double defaultSeconds) {
    const double duration = std::max(0.0, analysis.duration);
    if (!(maxSeconds > 0)) maxSeconds = duration;
    auto clampToSong = [&](double t) { return std::clamp(t, 0.0, duration); };
    Suggestion s;
    if (!analysis.sections.empty() && !analysis.sections.front().occurrences.empty()) {
        const RepeatedSection& chorus = analysis.sections.front();
        const std::size_t rep = std::min(chorus.occurrences.size() - 1, std::size_t(std::max(0, chorus.representative)));
        s.span = cutOnBeat(analysis, chorus.occurrences[rep], maxSeconds);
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

foundation::Result<SongAnalysis> analyzeFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return foundation::Result<SongAnalysis>::failure("No such song: " + path);
    auto engine = AnalysisEngine::shared();
    if (!engine) return engine.error();
    auto decoder = Decoder::open(path);
    if (!decoder) return decoder.error();
    auto stream = (*engine)->makeFeatureStream(0);
    if (!stream) return foundation::Result<SongAnalysis>::failure("The analysis could not start for " + path);

    MusicFeatures features;
    std::vector<float> buffer(8192 * Decoder::kChannels);
    for (;;) {
        auto got = (*decoder)->read(buffer.data(), 8192);
        if (!got) return got.error();
        if (*got == 0) break;
        stream->push(buffer.data(), *got);
    }
    features.merge(stream->take(true));
    const BeatTrack beats = (*engine)->trackBeats(features.onset);
    return analyzeSong(features, beats, double((*decoder)->decodedEndFrames()) / Decoder::kSampleRate);
}

}  // namespace media

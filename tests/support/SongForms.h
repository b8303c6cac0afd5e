#pragma once
// Songs synthesised with a known form, for the chorus finder's tests: intro, verse, chorus, verse,
// chorus, bridge, chorus, outro. Chords are additive sines (four beats each, a different
// progression per section), with a bass note and a kick on every beat so the beats can be tracked;
// also songs in which nothing repeats.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/SongAnalysis.h"
#include "tests/support/Wav.h"

namespace testsupport::songforms {

using media::Span;

constexpr int kRate = 44100;

struct ChordName {
    int root = 0;  // pitch class
    bool minor = false;
    bool operator==(const ChordName&) const = default;
};

// "3M5m…": a pitch class in hex, then M or m.
inline std::vector<ChordName> chords(const std::string& text) {
    std::vector<ChordName> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back({std::stoi(text.substr(i, 1), nullptr, 16), text[i + 1] == 'm'});
    return out;
}

// Progressions chosen so that no two sections share three chords in a row under any key shift,
// and no section's neighbours repeat with it: only the form repeats.
inline const auto kIntro = chords("9M9m6mBm");
inline const auto kVerse = chords("3M7M0M3m5m8m9m5M");
inline const auto kChorus = chords("5M8MAM7M3M4M1m1m");
inline const auto kBridge = chords("2M8M9m8M3M1M3m0m");
inline const auto kOutro = chords("8m1m7m1m");
// Fifty-six chords in which nothing of three chords or more comes back, in any key.
inline const auto kWalk = chords("3M5mAM9M7m8M3m8m6M3M8mBMAM2M4M4m9mBm6m2m1M2m3mAmAm6m9m8m9M5M4MBm8MBMAm4M1mAm1m1m2M4m6M0M6m8m8M0m0M1M3m4m2M5m5M6m");

constexpr int kBeatsPerChord = 4;
constexpr double kLeadIn = 0.35;  // seconds of silence before the first beat

enum class Kind { Form, Walk, Drone };

struct SongCase {
    const char* name;
    Kind kind;
    double bpm;
    bool lastChorusUp = false;  // the last chorus a semitone higher
    double bridgeGain = 1;      // the bridge louder than the chorus
};

struct Synth {
    std::vector<float> table;
    Synth() : table(4097) {
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = float(std::sin(2 * std::numbers::pi * double(i) / 4096));
    }
    float sine(double phase) const {  // phase in cycles
        const double x = (phase - std::floor(phase)) * 4096;
        const std::size_t i = std::size_t(x);
        const float f = float(x - double(i));
        return table[i] + f * (table[i + 1] - table[i]);
    }
};

inline double hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12); }

struct Section {
    std::vector<ChordName> chords;
    int shift = 0;
    double gain = 1;
};

struct Song {
    std::vector<float> pcm;  // interleaved stereo
    double beat = 0;         // seconds
    std::vector<Span> choruses;
};

inline Song synthesize(const SongCase& c) {
    static const Synth synth;
    Song song;
    song.beat = 60.0 / c.bpm;
    std::vector<Section> form;
    if (c.kind == Kind::Form) {
        form = {{kIntro}, {kVerse}, {kChorus}, {kVerse}, {kChorus}, {kBridge, 0, c.bridgeGain}, {kChorus, c.lastChorusUp ? 1 : 0}, {kOutro}};
    } else {
        form = {{kWalk}};
    }
    int totalChords = 0;
    for (const Section& s : form) totalChords += int(s.chords.size());
    const double seconds = kLeadIn + totalChords * kBeatsPerChord * song.beat + 1.0;
    const std::size_t frames = std::size_t(seconds * kRate);
    song.pcm.assign(frames * 2, 0.0f);
    std::uint32_t noise = 12345;
    auto nextNoise = [&]() {
        noise = noise * 1664525u + 1013904223u;
        return float(int32_t(noise >> 8) - (1 << 23)) / float(1 << 23);
    };

    int chordIndex = 0;
    for (const Section& s : form) {
        const bool isChorus = s.chords == kChorus;
        const double sectionStart = kLeadIn + chordIndex * kBeatsPerChord * song.beat;
        if (isChorus) song.choruses.push_back({sectionStart, sectionStart + double(s.chords.size()) * kBeatsPerChord * song.beat});
        for (const ChordName& chord : s.chords) {
            if (c.kind == Kind::Drone) break;
            const double start = kLeadIn + chordIndex * kBeatsPerChord * song.beat;
            const double length = kBeatsPerChord * song.beat;
            const int root = (chord.root + s.shift) % 12;
            std::vector<std::pair<double, float>> partials;  // frequency, amplitude
            const double notes[] = {double(60 + root), double(60 + root + (chord.minor ? 3 : 4)), double(60 + root + 7)};
            for (double note : notes)
                for (int h = 1; h <= 3; ++h) partials.push_back({hz(note) * h, float(0.07 * s.gain / h)});
            partials.push_back({hz(36 + root), float(0.12 * s.gain)});
            partials.push_back({hz(36 + root) * 2, float(0.05 * s.gain)});
            const std::size_t first = std::size_t(start * kRate);
            const std::size_t count = std::size_t(length * kRate);
            for (std::size_t i = 0; i < count && first + i < frames; ++i) {
                const double t = double(i) / kRate;
                const double env = std::min({1.0, t / 0.01, (length - t) / 0.02});
                float v = 0;
                for (const auto& [f, a] : partials) v += a * synth.sine(f * t);
                v *= float(env);
                song.pcm[2 * (first + i)] += v;
                song.pcm[2 * (first + i) + 1] += v;
            }
            ++chordIndex;
        }
    }
    // A kick (a falling sine) and a click of noise on every beat.
    const int beats = totalChords * kBeatsPerChord;
    for (int b = 0; b < beats; ++b) {
        const std::size_t first = std::size_t((kLeadIn + b * song.beat) * kRate);
        double phase = 0;
        for (std::size_t i = 0; i < std::size_t(0.12 * kRate) && first + i < frames; ++i) {
            const double t = double(i) / kRate;
            phase += (50 + 70 * std::exp(-t / 0.03)) / kRate;
            float v = float(0.5 * std::exp(-t / 0.05)) * synth.sine(phase);
            if (t < 0.004) v += 0.25f * nextNoise();
            song.pcm[2 * (first + i)] += v;
            song.pcm[2 * (first + i) + 1] += v;
        }
    }
    if (c.kind == Kind::Drone) {
        // One held chord and noise over the beat: every stretch sounds like every other, so
        // nothing stands out as repeated.
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / kRate;
            const float v = 0.1f * (synth.sine(hz(48) * t) + synth.sine(hz(55) * t) + synth.sine(hz(64) * t)) + 0.05f * nextNoise();
            song.pcm[2 * i] += v;
            song.pcm[2 * i + 1] += v;
        }
    }
    return song;
}

inline const SongCase kSongs[] = {
    {"form80", Kind::Form, 80},
    {"form100", Kind::Form, 100},
    {"form128", Kind::Form, 128},
    {"form160", Kind::Form, 160},
    {"lastChorusUp", Kind::Form, 112, true},
    {"loudBridge", Kind::Form, 120, false, 2.5},
};
inline const SongCase kUnrepeated[] = {
    {"walk", Kind::Walk, 120},
    {"drone", Kind::Drone, 90},
};

// Writes the song's samples as a 32-bit float stereo WAV file.
inline void writeWav(const std::string& path, const Song& song) { testsupport::writeWav(path, 2, kRate, song.pcm); }

}  // namespace testsupport::songforms

#pragma once
// Helpers for the media tests: fixtures, generated sources and readings of stereo samples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "BuildFolders.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"
#include "tests/support/Wav.h"

namespace media_test {

inline std::string fixture(const std::string& name) { return std::string(TONESMITH_FIXTURES) + "/media/" + name; }

using testsupport::TempDir;

// Decodes with the ffmpeg tool (honouring edit lists) into interleaved float stereo at 44.1 kHz.
inline std::vector<float> decodeStereo(const std::string& path) { return testsupport::decode(path, 2); }

// RMS of `frames` stereo frames from `first`.
inline double rms(const std::vector<float>& pcm, size_t first, size_t frames) {
    return testsupport::rms(pcm, first, frames, 2);
}

// Writes interleaved 32-bit float PCM as a WAV file (any value, infinities included).
inline void writeFloatWav(const std::string& path, int channels, int rate, const std::vector<float>& samples) {
    testsupport::writeWav(path, channels, rate, samples);
}

// Four seconds of stereo silence at 44.1 kHz with single-sample clicks at known frames: a seek
// that kept the decoder's pre-roll, or an edit list that missed the priming, moves every click.
inline const std::vector<std::size_t> kClickFrames = {50000, 61234, 77777, 100003, 123457};
inline void writeClickWav(const std::string& path) {
    std::vector<float> samples(4 * 44100 * 2);
    for (std::size_t at : kClickFrames) samples[2 * at] = samples[2 * at + 1] = 0.9f;
    writeFloatWav(path, 2, 44100, samples);
}

// The first entry of the file's edit list ("elst" atom): where the presentation starts in the
// track (media time, in the track's time scale: the encoder's priming) and how long it lasts (in
// the movie's time scale).
struct EditList {
    std::int64_t segmentDuration = 0;
    std::int64_t mediaTime = 0;
};
inline std::optional<EditList> readEditList(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto at = bytes.find("elst");
    if (at == std::string::npos || at + 12 > bytes.size()) return std::nullopt;
    auto be = [&](std::size_t pos, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[pos + std::size_t(i)]);
        return v;
    };
    const int version = int(static_cast<unsigned char>(bytes[at + 4]));
    if (be(at + 8, 4) < 1) return std::nullopt;
    const std::size_t entry = at + 12;
    const int width = version == 1 ? 8 : 4;
    if (entry + 2 * std::size_t(width) > bytes.size()) return std::nullopt;
    EditList e;
    e.segmentDuration = std::int64_t(be(entry, width));
    const std::uint64_t media = be(entry + std::size_t(width), width);
    e.mediaTime = width == 4 ? std::int64_t(std::int32_t(std::uint32_t(media))) : std::int64_t(media);
    return e;
}

// Sign changes of the left channel over [first, first + frames).
inline int zeroCrossings(const std::vector<float>& pcm, size_t first, size_t frames) {
    int n = 0;
    for (size_t i = first + 1; i < first + frames && 2 * i < pcm.size(); ++i)
        if ((pcm[2 * (i - 1)] < 0) != (pcm[2 * i] < 0)) ++n;
    return n;
}

inline float peak(const std::vector<float>& pcm) {
    float p = 0;
    for (float v : pcm) p = std::max(p, std::abs(v));
    return p;
}

}  // namespace media_test

#pragma once
// Where a tone starts, for every kind of source the ffmpeg tool can make: sources made at test time
// from one signal, and the cross-correlation that finds a stretch of a tone in that signal.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Tools.h"
#include "tests/support/Wav.h"

namespace testsupport {

// Noise in bursts that start sharply every 0.37 s and fade: the onsets make Vorbis and AAC switch
// between long and short blocks, and noise matches itself at one lag only.
inline std::vector<float> burstNoise(int rate, double seconds) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> out(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double phase = std::fmod(double(i) / rate, 0.37) / 0.37;
        out[i] = float(0.05 + 0.4 * std::exp(-phase * 6)) * uniform(random);
    }
    return out;
}

// The lag (in samples) at which `part` best matches `whole` near `at`, within ±window: the part is
// whole[at + lag ...]. Normalised by the energy under the part, so a loud burst elsewhere does not
// win. INT64_MIN when `whole` is too short to hold the part there.
inline std::int64_t bestLag(const std::vector<float>& part, const std::vector<float>& whole, std::int64_t at,
                            std::int64_t window) {
    const std::int64_t n = std::int64_t(part.size());
    const std::int64_t from = std::max<std::int64_t>(0, at - window);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t(whole.size()), at + window + n);
    const std::int64_t span = to - from;
    if (n == 0 || span < n) return INT64_MIN;
    std::int64_t size = 1;
    while (size < span + n) size <<= 1;
    const std::size_t len = std::size_t(size), bins = len / 2 + 1;
    std::vector<float> a(len, 0.0f), b(len, 0.0f), c(len, 0.0f);
    std::copy(part.begin(), part.end(), a.begin());
    std::copy(whole.begin() + from, whole.begin() + to, b.begin());
    std::vector<std::complex<float>> fa(bins), fb(bins);
    auto forward = [&](std::vector<float>& in, std::vector<std::complex<float>>& out) {
        fftwf_plan plan =
            fftwf_plan_dft_r2c_1d(int(size), in.data(), reinterpret_cast<fftwf_complex*>(out.data()), FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);
    };
    forward(a, fa);
    forward(b, fb);
    for (std::size_t k = 0; k < bins; ++k) fb[k] *= std::conj(fa[k]);
    fftwf_plan back = fftwf_plan_dft_c2r_1d(int(size), reinterpret_cast<fftwf_complex*>(fb.data()), c.data(), FFTW_ESTIMATE);
    fftwf_execute(back);
    fftwf_destroy_plan(back);
    std::vector<double> energy(std::size_t(span + 1), 0.0);
    for (std::size_t i = 0; i < std::size_t(span); ++i) energy[i + 1] = energy[i] + double(b[i]) * b[i];
    double best = -1e300;
    std::int64_t bestK = 0;
    for (std::int64_t k = 0; k + n <= span; ++k) {
        const double e = energy[std::size_t(k + n)] - energy[std::size_t(k)];
        if (e <= 0) continue;
        const double score = double(c[std::size_t(k)]) / std::sqrt(e);
        if (score > best) {
            best = score;
            bestK = k;
        }
    }
    return from + bestK - at;
}

struct StartSource {
    const char* name;
    const char* file;  // the extension chooses the container
    int rate;
    int channels;
    const char* encode;  // the ffmpeg tool's options
};

// Every codec and container the ffmpeg tool can write that a song may come in.
inline const std::vector<StartSource>& startSources() {
    static const std::vector<StartSource> sources = {
        {"MP3", "lame.mp3", 44100, 2, "-c:a libmp3lame -b:a 128k"},
        {"MP3 without a LAME header", "plain.mp3", 44100, 2, "-c:a libmp3lame -b:a 128k -write_xing 0"},
        {"MP3 8 kHz mono", "low.mp3", 8000, 1, "-c:a libmp3lame -b:a 16k"},
        {"MP3 VBR", "vbr.mp3", 44100, 2, "-c:a libmp3lame -q:a 4"},
        {"MP2", "x.mp2", 44100, 2, "-c:a mp2 -b:a 192k"},
        {"AAC in ADTS", "x.aac", 44100, 2, "-c:a aac -b:a 128k"},
        {"AAC in MP4", "x.m4a", 44100, 2, "-c:a aac -b:a 128k"},
        {"AAC 48 kHz in MP4", "x48.m4a", 48000, 2, "-c:a aac -b:a 128k"},
        {"ALAC", "alac.m4a", 44100, 2, "-c:a alac"},
        {"Vorbis", "x.ogg", 44100, 2, "-c:a libvorbis -q:a 4"},
        {"Vorbis in WebM", "vorbis.webm", 44100, 2, "-c:a libvorbis -q:a 4"},
        {"Opus", "x.opus", 48000, 2, "-c:a libopus -b:a 96k"},
        {"Opus in WebM", "opus.webm", 48000, 2, "-c:a libopus -b:a 96k"},
        {"Opus in Matroska", "opus.mka", 48000, 2, "-c:a libopus -b:a 96k"},
        {"FLAC", "x.flac", 44100, 2, "-c:a flac"},
        {"FLAC in Ogg", "flac.oga", 44100, 2, "-c:a flac -sample_fmt s16"},
        {"AC3", "x.ac3", 44100, 2, "-c:a ac3 -b:a 192k"},
        {"E-AC3", "x.eac3", 48000, 2, "-c:a eac3 -b:a 192k"},
        {"AC3 in Matroska", "ac3.mka", 48000, 2, "-c:a ac3 -b:a 192k"},
        {"DTS", "x.dts", 44100, 2, "-c:a dca -strict -2 -b:a 768k"},
        {"WMA", "x.wma", 44100, 2, "-c:a wmav2 -b:a 128k"},
        {"WAV", "x.wav", 44100, 2, "-c:a pcm_s16le"},
        {"WAV 22 kHz mono", "low.wav", 22050, 1, "-c:a pcm_s16le"},
        {"IMA ADPCM WAV", "adpcm.wav", 44100, 2, "-c:a adpcm_ima_wav"},
        {"AIFF", "x.aiff", 44100, 2, ""},
        {"WavPack", "x.wv", 44100, 2, "-c:a wavpack"},
        {"TTA", "x.tta", 44100, 2, ""},
    };
    return sources;
}

constexpr double kStartSourceSeconds = 8;
// How far either way a tone's start is looked for (samples at 44.1 kHz): a quarter of a second. A
// start further off (the worst seen was almost a second) matches nowhere here and shows as a wrong
// lag all the same.
constexpr std::int64_t kStartSearch = 11025;

// The signal at the source's rate as a float WAV in `dir` (the right channel is the left turned over
// and halved, so a channel mix-up shows), and the source made from it; the signal's path is
// `*original`.
inline std::string makeStartSource(const std::filesystem::path& dir, const StartSource& s, std::string* original = nullptr) {
    const std::string signal = (dir / (std::to_string(s.rate) + "-" + std::to_string(s.channels) + ".wav")).string();
    if (!std::filesystem::exists(signal)) {
        const auto mono = burstNoise(s.rate, kStartSourceSeconds);
        std::vector<float> samples;
        samples.reserve(mono.size() * std::size_t(s.channels));
        for (float v : mono)
            for (int c = 0; c < s.channels; ++c) samples.push_back(c == 0 ? v : -0.5f * v);
        writeWav(signal, s.channels, s.rate, samples);
    }
    if (original) *original = signal;
    const std::string path = (dir / s.file).string();
    if (!std::filesystem::exists(path)) {
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-i", signal};
        std::istringstream options(s.encode);
        for (std::string option; options >> option;) argv.push_back(option);
        argv.push_back(path);
        runTool(argv);
    }
    return path;
}

// The signal a source was made from, as the ffmpeg tool resamples it to 44.1 kHz mono; sources of
// one rate and layout share it.
inline const std::vector<float>& startSignal(const std::string& original) {
    static std::map<std::string, std::vector<float>> decoded;
    auto& samples = decoded[original];
    if (samples.empty()) samples = decode(original, 1);
    return samples;
}

}  // namespace testsupport

// Where a tone starts, for every kind of source the ffmpeg tool can make: the tone is found in the
// source by cross-correlation and must begin on the sample asked for. The truth is the signal the
// source was made from; the source decoded from its start by the ffmpeg tool shows what each codec
// puts before it (its delay), which a reader that trusts the container would keep.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/Decoder.h"
#include "platform/media/ExportSession.h"
#include "tests/support/AssetSupport.h"

using namespace media;
using testsupport::runTool;

namespace {

constexpr int kRate = 44100;

// Noise in bursts that start sharply every 0.37 s and fade: the onsets make Vorbis and AAC switch
// between long and short blocks (where timestamps after a seek go wrong), and noise correlates
// with itself at one lag only.
std::vector<float> burstNoise(int rate, double seconds) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> out(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double phase = std::fmod(double(i) / rate, 0.37) / 0.37;
        out[i] = float(0.05 + 0.4 * std::exp(-phase * 6)) * uniform(random);
    }
    return out;
}

media_test::TempDir& sources() {
    static auto* dir = new media_test::TempDir();
    return *dir;
}

// Lag (in samples) at which `part` best matches `whole` around `at`, within ±window; normalised, so a
// loud burst elsewhere does not win.
std::int64_t bestLag(const std::vector<float>& part, const std::vector<float>& whole, std::int64_t at, std::int64_t window) {
    const std::int64_t n = std::int64_t(part.size());
    const std::int64_t from = std::max<std::int64_t>(0, at - window);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t(whole.size()), at + window + n);
    const std::int64_t span = to - from;
    if (span < n) return INT64_MIN;
    std::int64_t size = 1;
    while (size < span + n) size <<= 1;
    const std::size_t len = std::size_t(size);
    std::vector<float> a(len, 0.0f), b(len, 0.0f), c(len, 0.0f);
    std::copy(part.begin(), part.end(), a.begin());
    std::copy(whole.begin() + from, whole.begin() + to, b.begin());
    const std::size_t bins = std::size_t(size / 2 + 1);
    std::vector<std::complex<float>> fa(bins), fb(bins);
    auto forward = [&](std::vector<float>& in, std::vector<std::complex<float>>& out) {
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(size), in.data(), reinterpret_cast<fftwf_complex*>(out.data()),
                                                FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);
    };
    forward(a, fa);
    forward(b, fb);
    for (std::size_t k = 0; k < bins; ++k) fb[k] *= std::conj(fa[k]);
    fftwf_plan back = fftwf_plan_dft_c2r_1d(int(size), reinterpret_cast<fftwf_complex*>(fb.data()), c.data(), FFTW_ESTIMATE);
    fftwf_execute(back);
    fftwf_destroy_plan(back);
    // Energy of each window of `whole`, for the normalisation.
    std::vector<double> energy(std::size_t(span + 1), 0.0);
    for (std::int64_t i = 0; i < span; ++i) energy[std::size_t(i + 1)] = energy[std::size_t(i)] + double(b[std::size_t(i)]) * b[std::size_t(i)];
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

struct Source {
    const char* name;
    const char* file;  // the extension chooses the container
    int rate;
    int channels;
    const char* encode;  // the ffmpeg tool's options
};

const Source kSources[] = {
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
    {"FLAC in Ogg", "flac.oga", 44100, 2, "-c:a flac"},
    {"AC3", "x.ac3", 48000, 2, "-c:a ac3 -b:a 192k"},
    {"E-AC3", "x.eac3", 48000, 2, "-c:a eac3 -b:a 192k"},
    {"AC3 in Matroska", "ac3.mka", 48000, 2, "-c:a ac3 -b:a 192k"},
    {"DTS", "x.dts", 48000, 2, "-c:a dca -strict -2 -b:a 768k"},
    {"WMA", "x.wma", 44100, 2, "-c:a wmav2 -b:a 128k"},
    {"WAV", "x.wav", 44100, 2, "-c:a pcm_s16le"},
    {"WAV 22 kHz mono", "low.wav", 22050, 1, "-c:a pcm_s16le"},
    {"IMA ADPCM WAV", "adpcm.wav", 44100, 2, "-c:a adpcm_ima_wav"},
    {"AIFF", "x.aiff", 44100, 2, ""},
    {"WavPack", "x.wv", 44100, 2, "-c:a wavpack"},
    {"TTA", "x.tta", 44100, 2, ""},
    {"Speex", "x.spx", 16000, 1, "-c:a libspeex"},
};

const double kSourceSeconds = getenv("PROBE_SECONDS") ? atof(getenv("PROBE_SECONDS")) : 20;

// The signal at the source's rate, as a WAV, and the source made from it.
std::string makeSource(const Source& s) {
    const std::filesystem::path dir = sources().path();
    const std::string original = (dir / (std::to_string(s.rate) + "-" + std::to_string(s.channels) + ".wav")).string();
    if (!std::filesystem::exists(original)) {
        auto mono = burstNoise(s.rate, kSourceSeconds);
        std::vector<float> samples;
        for (float v : mono)
            for (int c = 0; c < s.channels; ++c) samples.push_back(c == 0 ? v : -v * 0.5f);
        media_test::writeFloatWav(original, s.channels, s.rate, samples);
    }
    const std::string path = (dir / s.file).string();
    if (!std::filesystem::exists(path)) {
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-i", original};
        std::istringstream options(s.encode);
        for (std::string option; options >> option;) argv.push_back(option);
        argv.push_back(path);
        auto r = runTool(argv);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    return path;
}

std::vector<float> originalAt44k(const Source& s) {
    makeSource(s);
    return testsupport::decode(sources().path() / (std::to_string(s.rate) + "-" + std::to_string(s.channels) + ".wav"), 1);
}

std::vector<float> leftOf(const std::vector<float>& stereo) {
    std::vector<float> out(stereo.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    return out;
}

std::vector<double> kStarts = getenv("PROBE_SECONDS") ? std::vector<double>{20, 23.3, 27.1, 31.7, 40, 45.1, 52.7} : std::vector<double>{0.25, 0.61, 1.7, 5.05, 9.333, 13.9, 17.25};

TEST(MediaExactStart, FileProbe) {
    if (!getenv("PROBE_FILE")) return;
    const std::string path = getenv("PROBE_FILE");
    const auto truth = testsupport::decode(getenv("PROBE_TRUTH"), 1);
    std::string line = path + " lags:";
    for (double t : kStarts) {
        auto d = Decoder::open(path);
        ASSERT_TRUE(d.ok()) << d.message();
        const std::int64_t at = std::int64_t(std::llround(t * kRate));
        ASSERT_TRUE((*d)->seekToSample(at).ok());
        std::vector<float> buf(8192 * 2);
        auto got = (*d)->read(buf.data(), 8192);
        ASSERT_TRUE(got.ok());
        line += " " + std::to_string(bestLag(leftOf(buf), truth, at, 50000));
    }
    std::printf("%s\n", line.c_str());
}

TEST(MediaExactStart, DecoderProbe) {
    for (const Source& s : kSources) {
        if (getenv("PROBE_ONLY") && !strstr(getenv("PROBE_ONLY"), s.name)) continue;
        const std::string path = makeSource(s);
        const auto truth = originalAt44k(s);
        const auto whole = testsupport::decode(path, 1);
        const std::int64_t delay = bestLag(std::vector<float>(truth.begin() + 44100, truth.begin() + 44100 + 8192), whole, 44100, 20000);
        std::string line = std::string(s.name) + ": ffmpeg delay " + std::to_string(delay) + "; lags:";
        for (double t : kStarts) {
            auto d = Decoder::open(path);
            ASSERT_TRUE(d.ok()) << d.message();
            const std::int64_t at = std::int64_t(std::llround(t * kRate));
            ASSERT_TRUE((*d)->seekToSample(at).ok());
            std::vector<float> buf(8192 * 2);
            auto got = (*d)->read(buf.data(), 8192);
            ASSERT_TRUE(got.ok());
            const auto tone = leftOf(buf);
            line += " " + std::to_string(bestLag(tone, truth, at, 50000));
        }
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

// The decoder (which the export, the loudness measurement and the preview share) lands on the asked
// sample of every kind of source, at start points across the song: what it reads is found in the
// signal the source was made from by cross-correlation. The ffmpeg tool's own decode of the source
// from its start shows the delays its containers do not signal, which the decoder takes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/Decoder.h"
#include "tests/support/AssetSupport.h"
#include "tests/support/ExactStart.h"

using namespace media;

namespace {

constexpr int kRate = Decoder::kSampleRate;
constexpr std::int64_t kSearch = testsupport::kStartSearch;

TEST(MediaExactStart, EverySourceIsReadFromTheAskedSample) {
    media_test::TempDir dir;
    // Near the start (from the file's start), then across the song.
    const double starts[] = {0.25, 0.61, 1.7, 3.05, 4.333, 5.9, 7.55};
    constexpr std::size_t kFrames = 8192;
    for (const auto& s : testsupport::startSources()) {
        SCOPED_TRACE(s.name);
        std::string original;
        const std::string path = testsupport::makeStartSource(dir.path(), s, &original);
        const auto& truth = testsupport::startSignal(original);
        ASSERT_GT(truth.size(), std::size_t(7.9 * kRate));
        // What a player that trusts the container gives: the codec's delay (or a loss) at its start.
        const auto whole = testsupport::decode(path, 1);
        const std::vector<float> second(truth.begin() + kRate, truth.begin() + kRate + kFrames);
        const std::int64_t shown = testsupport::bestLag(second, whole, kRate, 5000);

        // A resampled source may land half a sample either way.
        const std::int64_t tolerance = s.rate == kRate ? 0 : 1;
        for (const double t : starts) {
            SCOPED_TRACE("from " + std::to_string(t) + " s; the source's own decode is " + std::to_string(shown) +
                         " samples off");
            auto decoder = Decoder::open(path);
            ASSERT_TRUE(decoder.ok()) << decoder.message();
            const std::int64_t at = std::llround(t * kRate);
            ASSERT_TRUE((*decoder)->seekToSample(at).ok());
            std::vector<float> stereo(kFrames * 2);
            auto got = (*decoder)->read(stereo.data(), kFrames);
            ASSERT_TRUE(got.ok()) << got.message();
            ASSERT_EQ(*got, kFrames);
            EXPECT_EQ((*decoder)->position(), at + std::int64_t(kFrames));
            std::vector<float> left(kFrames);
            for (std::size_t i = 0; i < kFrames; ++i) left[i] = stereo[2 * i];
            EXPECT_NEAR(double(testsupport::bestLag(left, truth, at, kSearch)), 0.0, double(tolerance));
        }
    }
}

// An MP4's first packet is the encoder's priming, timed before zero: read from the start (opened,
// or sought to zero), the song's first frame is decoded after it, as the ffmpeg tool does, and
// not as the fade-in a frame decoded without its predecessor gives.
TEST(MediaExactStart, AnAacSongsFirstSamplesAreItsOwn) {
    media_test::TempDir dir;
    const std::string path = (dir.path() / "noise.m4a").string();
    ASSERT_EQ(testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "anoisesrc=d=2:c=pink:a=0.3:seed=4", "-ac", "2", "-c:a", "aac", path})
                  .status,
              0);
    const auto reference = testsupport::decode(path, 2);
    constexpr std::size_t kFrames = 2048;
    ASSERT_GT(reference.size(), 2 * kFrames);
    // As opened, and sought to zero as an export from the song's start does.
    for (const bool seek : {false, true}) {
        SCOPED_TRACE(seek ? "sought to zero" : "as opened");
        auto decoder = Decoder::open(path);
        ASSERT_TRUE(decoder.ok()) << decoder.message();
        std::vector<float> stereo(kFrames * 2);
        if (seek) {
            ASSERT_TRUE((*decoder)->seekToSample(0).ok());
        }
        ASSERT_EQ(*(*decoder)->read(stereo.data(), kFrames), kFrames);
        float worst = 0;
        for (std::size_t i = 0; i < stereo.size(); ++i) worst = std::max(worst, std::fabs(stereo[i] - reference[i]));
        EXPECT_LT(worst, 1e-4f);
    }
}

// Forward seeks of a counted source (the preview's feeder and the waveform reader seek on) keep the
// count without going back to the start; a seek backwards counts again.
TEST(MediaExactStart, CountedSourcesSeekForwardAndBackward) {
    media_test::TempDir dir;
    for (const auto& s : testsupport::startSources()) {
        if (std::string(s.name) != "Vorbis" && std::string(s.name) != "DTS") continue;
        SCOPED_TRACE(s.name);
        std::string original;
        const std::string path = testsupport::makeStartSource(dir.path(), s, &original);
        const auto& truth = testsupport::startSignal(original);
        auto decoder = Decoder::open(path);
        ASSERT_TRUE(decoder.ok()) << decoder.message();
        std::vector<float> stereo(4096 * 2);
        for (const double t : {3.3, 7.1, 1.2, 1.4, 7.5}) {
            const std::int64_t at = std::llround(t * kRate);
            ASSERT_TRUE((*decoder)->seekToSample(at).ok());
            ASSERT_EQ(*(*decoder)->read(stereo.data(), 4096), 4096u);
            std::vector<float> left(4096);
            for (std::size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
            EXPECT_EQ(testsupport::bestLag(left, truth, at, kSearch), 0) << "from " << t << " s";
        }
    }
}

}  // namespace

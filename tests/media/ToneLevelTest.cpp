// The level stage as an independent reader hears it: every written tone is measured with the ffmpeg
// tool's ebur128 filter (integrated loudness and true peak).
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "platform/media/ExportOutput.h"
#include "platform/media/ExportSession.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/ToneLevel.h"
#include "tests/media/SessionSupport.h"
#include "tests/support/AssetSupport.h"

using namespace media;
using media_test::TempDir;
using testsupport::runTool;

namespace {

using Level = testsupport::Loudness;
Level measure(const std::string& path) { return testsupport::ebur128(path); }

// Writes `expression`-generated audio (an ffmpeg lavfi source) as a float WAV, scaled to `lufs`.
std::string makeSong(const TempDir& dir, const std::string& name, const std::string& source, double lufs) {
    const std::string raw = dir / (name + "-raw.wav");
    const std::string out = dir / (name + ".wav");
    runTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", source, "-c:a", "pcm_f32le", "-y", raw});
    const Level level = measure(raw);
    char volume[64];
    std::snprintf(volume, sizeof volume, "volume=%.3fdB", lufs - level.integrated);
    runTool({"ffmpeg", "-v", "error", "-i", raw, "-af", volume, "-c:a", "pcm_f32le", "-y", out});
    return out;
}

// The kinds of song the level stage must handle. Ten seconds each, so a tone of 1-9 s lies inside.
struct Song {
    const char* name;
    const char* source;
    double lufs;
};
const Song kSongs[] = {
    {"quiet", "anoisesrc=d=10:c=pink:seed=3:a=0.5,aformat=channel_layouts=stereo", -35},
    // Loud as a mastered song is loud: it passes full scale in the float file.
    {"loud", "anoisesrc=d=10:c=pink:seed=4:a=0.5,aformat=channel_layouts=stereo", -5},
    // Crest factor about 20 dB: a song with short loud clicks over its body; a plain gain to
    // -14 LUFS would take the clicks far past full scale.
    {"peaky",
     "anoisesrc=d=10:c=pink:seed=12:a=0.6,aformat=channel_layouts=stereo[n];"
     "aevalsrc=if(lt(mod(t\\,0.5)\\,0.001)\\,0.95*sin(2*PI*2000*t)\\,0):s=44100:d=10,aformat=channel_layouts=stereo[c];"
     "[n][c]amix=inputs=2:normalize=0",
     -30},
    {"mono", "anoisesrc=d=10:c=pink:seed=5:a=0.5,aformat=channel_layouts=mono", -24},
    // Six channels, each its own noise, loud enough that the stereo sum passes full scale.
    {"surround",
     "anoisesrc=d=10:c=pink:seed=6:a=0.5[a];anoisesrc=d=10:c=pink:seed=7:a=0.5[b];"
     "anoisesrc=d=10:c=pink:seed=8:a=0.5[c];anoisesrc=d=10:c=brown:seed=9:a=0.5[d];"
     "anoisesrc=d=10:c=pink:seed=10:a=0.5[e];anoisesrc=d=10:c=pink:seed=11:a=0.5[f];"
     "[a][b][c][d][e][f]join=inputs=6:channel_layout=5.1",
     -9},
};

constexpr int kFrom = 1000, kTo = 9000;

std::shared_ptr<AudioMix> fadeMix(const std::shared_ptr<Asset>& asset, int from, int to) {
    auto p = std::make_shared<AudioMixInputParameters>(asset->tracksWithMediaType(MediaTypeAudio).front()->trackID());
    p->setVolume(0, Time::make(from - 1, 1000));
    p->setVolumeRampFromStartVolume(0, 1, TimeRange(Time::make(from, 1000), Time::make(1000, 1000)));
    p->setVolume(1, Time::make(to - 1001, 1000));
    p->setVolumeRampFromStartVolume(1, 0, TimeRange(Time::make(to - 1000, 1000), Time::make(1000, 1000)));
    auto mix = AudioMix::audioMix();
    mix->setInputParameters({p});
    return mix;
}

// Exports [from, to) with fades and the given level stage; returns the file (empty on failure).
std::string exportTone(const std::string& song, const std::string& out, ToneLevel level, bool fade = true,
                       int from = kFrom, int to = kTo) {
    auto asset = Asset::assetWithURL(foundation::URL::fileURL(song));
    auto session = ExportSession::exportSessionWithAsset(asset, ExportPresetAppleM4A);
    if (!session) return {};
    session->setOutputURL(foundation::URL::fileURL(out));
    session->setTimeRange(TimeRange::fromTimeToTime(Time::make(from, 1000), Time::make(to, 1000)));
    if (fade) session->setAudioMix(fadeMix(asset, from, to));
    session->setToneLevel(level);
    session->exportAsynchronouslyWithCompletionHandler([] {});
    if (session->waitUntilFinished() != ExportSessionStatus::Completed) {
        ADD_FAILURE() << (session->error() ? session->error()->message : "export failed");
        return {};
    }
    return out;
}

class ToneLevelSongs : public ::testing::TestWithParam<Song> {
protected:
    static void SetUpTestSuite() { s_dir = new TempDir; }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string song(const Song& s) { return makeSong(*s_dir, s.name, s.source, s.lufs); }
    static TempDir* s_dir;
};
TempDir* ToneLevelSongs::s_dir = nullptr;

TEST_P(ToneLevelSongs, NormalisedToneReachesTheTargetUnderTheCeiling) {
    const Song& s = GetParam();
    const std::string path = song(s);
    ASSERT_NEAR(measure(path).integrated, s.lufs, 0.2) << "fixture";

    for (double target : {kDefaultLoudnessTarget, -23.0}) {
        SCOPED_TRACE(target);
        const std::string tone = exportTone(path, *s_dir / (std::string(s.name) + "-norm.m4r"), {true, target});
        ASSERT_FALSE(tone.empty());
        const Level level = measure(tone);
        EXPECT_NEAR(level.integrated, target, 1.0);
        EXPECT_LE(level.truePeak, kToneTruePeakCeiling);
    }
}

TEST_P(ToneLevelSongs, PlainToneKeepsItsLevelUnderTheCeiling) {
    const Song& s = GetParam();
    const std::string path = song(s);
    const std::string tone = exportTone(path, *s_dir / (std::string(s.name) + "-plain.m4r"), {}, false);
    ASSERT_FALSE(tone.empty());
    const Level level = measure(tone);
    EXPECT_LE(level.truePeak, kToneTruePeakCeiling);
    // What needs no limiting keeps its loudness; a mono song plays on both sides at full level.
    if (s.name == std::string("quiet")) {
        EXPECT_NEAR(level.integrated, measure(path).integrated, 0.7);
    }
    if (s.name == std::string("mono")) {
        EXPECT_NEAR(level.integrated, s.lufs + 3.0, 0.7);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ToneLevelSongs, ::testing::ValuesIn(kSongs),
                         [](const auto& info) { return std::string(info.param.name); });

// A surround song keeps the loudness of the standard stereo downmix: ffmpeg's own "-ac 2" of the
// same segment, limited the same way, measures within 1 LU of the tone.
TEST(ToneLevel, SurroundDownmixMatchesTheStandardDownmix) {
    TempDir dir;
    const std::string song = makeSong(dir, "surround", kSongs[4].source, kSongs[4].lufs);
    const std::string tone = exportTone(song, dir / "tone.m4r", {}, false);
    ASSERT_FALSE(tone.empty());
    const std::string reference = dir / "reference.wav";
    runTool({"ffmpeg", "-v", "error", "-ss", "1", "-t", "8", "-i", song, "-ac", "2", "-af",
             "aresample=176400,alimiter=limit=0.84:level=0:latency=1,aresample=44100", "-c:a", "pcm_f32le", "-y",
             reference});
    const Level ours = measure(tone), theirs = measure(reference);
    EXPECT_NEAR(ours.integrated, theirs.integrated, 1.0);
    EXPECT_LE(ours.truePeak, kToneTruePeakCeiling);
}

// Files whose channels have no named positions still downmix: 32 channels of a WAV without a
// channel mask, and a float WAV far beyond full scale, come out limited, with no sample clipped.
// Both start at full level, which the encoder must not overshoot either.
TEST(ToneLevel, ManyChannelsAndOverFullScaleSourcesAreLimitedNotClipped) {
    TempDir dir;
    struct Case {
        const char* name;
        int channels;
        float amplitude;
        double loudestRms;  // limited, not scaled down as a whole: the tone stays this loud
    };
    for (const Case& c : {Case{"thirty-two", 32, 0.3f, 0.1}, Case{"hot", 2, 1.5f, 0.4}}) {
        SCOPED_TRACE(c.name);
        const int frames = 3 * 44100;
        std::vector<float> samples(std::size_t(frames) * std::size_t(c.channels));
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                samples[std::size_t(i) * std::size_t(c.channels) + std::size_t(ch)] =
                    c.amplitude * float(std::sin(2 * M_PI * (220.0 + 30.0 * ch) * i / 44100.0));
        const std::string song = dir / (std::string(c.name) + ".wav");
        media_test::writeFloatWav(song, c.channels, 44100, samples);

        const std::string tone = exportTone(song, dir / (std::string(c.name) + ".m4r"), {}, false, 0, 3000);
        ASSERT_FALSE(tone.empty());
        EXPECT_LE(measure(tone).truePeak, kToneTruePeakCeiling);
        const auto pcm = media_test::decodeStereo(tone);
        ASSERT_GT(pcm.size(), 2u * 44100u);
        EXPECT_EQ(std::count_if(pcm.begin(), pcm.end(), [](float v) { return std::fabs(v) >= 1.0f; }), 0);
        EXPECT_GT(media_test::rms(pcm, 22050, 44100), c.loudestRms);
    }
}

TEST(ToneLevel, MeterAndLimiterOnGeneratedSignals) {
    // A full-scale 1 kHz sine measures -3 LUFS in one channel (EBU R128's reference), so about
    // 0 LUFS in both.
    auto meter = LoudnessMeter::make();
    ASSERT_TRUE(meter);
    std::vector<float> sine(44100 * 2 * 3);
    for (std::size_t i = 0; i < sine.size() / 2; ++i) sine[2 * i] = sine[2 * i + 1] = float(std::sin(2 * M_PI * 1000 * i / 44100.0));
    ASSERT_TRUE((*meter)->add(sine.data(), sine.size() / 2));
    auto loudness = (*meter)->finish();
    ASSERT_TRUE(loudness);
    ASSERT_TRUE(loudness->has_value());
    EXPECT_NEAR(**loudness, 0.0, 0.2);

    // Silence has no loudness to bring up.
    auto quiet = LoudnessMeter::make();
    std::vector<float> silence(44100 * 2);
    ASSERT_TRUE((*quiet)->add(silence.data(), 44100));
    EXPECT_FALSE((*quiet)->finish()->has_value());

    // The limiter gives back exactly as many frames as it took, in step, and under the ceiling.
    auto limiter = PeakLimiter::make(6.0);
    ASSERT_TRUE(limiter);
    std::vector<float> out;
    for (std::size_t at = 0; at < sine.size() / 2; at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, sine.size() / 2 - at);
        ASSERT_TRUE((*limiter)->push(sine.data() + 2 * at, n));
        ASSERT_TRUE((*limiter)->pull(out));
        EXPECT_LE(out.size() / 2, at + n);
    }
    ASSERT_TRUE((*limiter)->push(nullptr, 0));
    ASSERT_TRUE((*limiter)->pull(out));
    ASSERT_EQ(out.size(), sine.size());
    const float ceiling = float(std::pow(10.0, kToneTruePeakCeiling / 20.0));
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, ceiling);
    EXPECT_GT(peak, ceiling * 0.7f);
    // Nothing of the end stays in the look-ahead.
    EXPECT_GT(testsupport::rms(out, out.size() / 2 - 100, 100, 2), 0.4);
    // In step: the limited sine crosses zero where the input does.
    for (std::size_t i = 44100; i < 44200; ++i)
        if (sine[2 * i] > 0.5f) {
            EXPECT_GT(out[2 * i], 0.3f) << i;
        }
}

// The limiter meets each peak exactly: a burst at full scale from the very first frame, and one
// mid-stream, come out with their true peak (between samples too) at the ceiling, not under it;
// audio that stays under the ceiling passes bit for bit; and it says how much it took off.
TEST(ToneLevel, LimiterMeetsPeaksExactlyFromTheFirstFrameAndLeavesTheRestAlone) {
    const int frames = 2 * 44100;
    std::vector<float> in(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const bool burst = i < 2000 || (i >= 60000 && i < 61000);
        // Near a quarter of the rate, so the peaks lie between the samples.
        const float v = float((burst ? 1.0 : 0.25) * std::sin(2 * M_PI * 10000.5 * i / 44100.0 + 0.3));
        in[2 * std::size_t(i)] = v;
        in[2 * std::size_t(i) + 1] = -v;
    }
    const double ceiling = -1.25;
    auto limiter = PeakLimiter::make(0.0, ceiling);
    ASSERT_TRUE(limiter);
    std::vector<float> out;
    for (int at = 0; at < frames; at += 777) {
        ASSERT_TRUE((*limiter)->push(in.data() + 2 * std::size_t(at), std::size_t(std::min(777, frames - at))));
        ASSERT_TRUE((*limiter)->pull(out));
    }
    ASSERT_TRUE((*limiter)->push(nullptr, 0));
    ASSERT_TRUE((*limiter)->pull(out));
    ASSERT_EQ(out.size(), in.size());

    auto truePeak = [&](std::size_t from, std::size_t to) {
        TruePeakDetector detector;
        detector.add(out.data() + 2 * from, to - from);
        detector.finish();
        return detector.peakDB();
    };
    for (auto [from, to] : {std::pair<std::size_t, std::size_t>{0, 2000}, {60000, 61000}}) {
        SCOPED_TRACE(from);
        const double peak = truePeak(from, to);
        EXPECT_LE(peak, ceiling + 0.03);  // the gain changes a little across the interpolator's span
        EXPECT_GE(peak, ceiling - 0.1);
    }
    EXPECT_GT((*limiter)->largestReductionDB(), 1.0);
    // Once the gain is back (the release has run its course) and before the next look-ahead, the
    // quiet tone is untouched.
    for (std::size_t i = 2 * 50000; i < 2 * 59000; ++i) ASSERT_EQ(out[i], in[i]) << i / 2;
}

// The preview levels the segment as Save will: a quiet song previewed with normalising on plays at
// the target, as loud as the saved tone, and under the ceiling.
class ToneLevelPreview : public media_test::AudioTest {};

TEST_F(ToneLevelPreview, PreviewPlaysAtTheLevelTheSavedToneHas) {
    TempDir dir;
    const std::string song = makeSong(dir, "quiet", kSongs[0].source, kSongs[0].lufs);
    const ToneLevel level{true, kDefaultLoudnessTarget};
    auto asset = Asset::assetWithURL(foundation::URL::fileURL(song));
    auto item = PlayerItem::playerItemWithAsset(asset);
    item->setAudioMix(fadeMix(asset, kFrom, kTo));
    item->setToneLevel(level, TimeRange::fromTimeToTime(Time::make(kFrom, 1000), Time::make(kTo, 1000)));
    item->seekToTime(Time::make(kFrom, 1000));
    auto player = Player::playerWithPlayerItem(item);
    player->play();
    advance((kTo - kFrom) / 1000.0);

    const std::vector<float> played = output->playedSamples();
    ASSERT_GE(played.size(), std::size_t(kTo - kFrom) * 44 * 2);
    const std::string heard = dir / "heard.wav";
    media_test::writeFloatWav(heard, 2, 44100, played);
    const Level preview = measure(heard);
    const Level saved = measure(exportTone(song, dir / "saved.m4r", level));
    EXPECT_NEAR(preview.integrated, kDefaultLoudnessTarget, 1.0);
    EXPECT_NEAR(preview.integrated, saved.integrated, 0.5);
    EXPECT_LE(preview.truePeak, kToneTruePeakCeiling);
}

}  // namespace

// The export measures each tone from the encoder's own packets as they are made, instead of
// reading the file back: that must be what the written file holds, to the sample, in every format
// (each codec has its own delay before the audio and padding after it).
TEST(ToneLevel, WhatTheOutputHearsWhileWritingIsWhatTheFileHolds) {
    TempDir dir;
    // Four seconds of loud noise that starts abruptly, so a misplaced start or end shows.
    constexpr std::size_t kFrames = 4 * 44100 + 123;
    std::vector<float> samples(kFrames * 2);
    std::uint32_t state = 12345;
    for (auto& s : samples) {
        state = state * 1664525u + 1013904223u;
        s = 0.8f * (float(state >> 8) / float(1u << 24) * 2.0f - 1.0f);
    }
    for (const char* preset : {ExportPresetAppleM4A, ExportPresetOggVorbis, ExportPresetMP3}) {
        SCOPED_TRACE(preset);
        const std::string path = dir / "heard.tone";
        auto output = ExportOutput::make();
        ASSERT_TRUE(output);
        auto meter = FileLevelMeter::make();
        ASSERT_TRUE(meter);
        std::size_t heard = 0;
        ASSERT_TRUE((*output)->listen([&](const float* data, std::size_t n) {
            heard += n;
            return (*meter)->add(data, n);
        }));
        ASSERT_TRUE((*output)->open(*findExportFormat(preset), path, {}));
        for (std::size_t at = 0; at < kFrames; at += 1000)
            ASSERT_TRUE((*output)->write(samples.data() + at * 2, std::min<std::size_t>(1000, kFrames - at)));
        ASSERT_TRUE((*output)->finish());
        auto level = (*meter)->finish();
        ASSERT_TRUE(level);
        EXPECT_EQ(heard, kFrames);
        auto file = measureFileLevel(path);
        ASSERT_TRUE(file);
        EXPECT_NEAR(level->truePeak, file->truePeak, 0.005);
        ASSERT_TRUE(level->loudness && file->loudness);
        EXPECT_NEAR(*level->loudness, *file->loudness, 0.005);
        ASSERT_EQ(level->blockPeaks.size(), file->blockPeaks.size());
        // Where the peaks lie, block by block: a tone heard a few samples off would differ here.
        for (std::size_t b = 0; b < file->blockPeaks.size(); ++b)
            ASSERT_NEAR(level->blockPeaks[b], file->blockPeaks[b], 1e-4) << "block " << b;
        // The file's reader agrees too.
        EXPECT_NEAR(level->truePeak, measure(path).truePeak, 0.051);  // it prints one decimal
    }
}

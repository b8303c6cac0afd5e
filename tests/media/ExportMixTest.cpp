#include <gtest/gtest.h>

#include "platform/media/AudioMix.h"

using namespace media;

namespace {

constexpr int kMixRate = 44100;

// The export's fade: volume 0 just before F, 0->1 over the first second, and for segments longer
// than 2001 ms volume 1 at T-1001 and 1->0 over the last second.
std::shared_ptr<AudioMixInputParameters> fade(int from, int to) {
    auto p = std::make_shared<AudioMixInputParameters>(1);
    p->setVolume(0, Time::make(from - 1, 1000));
    p->setVolumeRampFromStartVolume(0, 1, TimeRange(Time::make(from, 1000), Time::make(1000, 1000)));
    if (to - from > 2001) {
        p->setVolume(1, Time::make(to - 1001, 1000));
        p->setVolumeRampFromStartVolume(1, 0, TimeRange(Time::make(to - 1000, 1000), Time::make(1000, 1000)));
    }
    return p;
}

TEST(MediaAudioMix, RingtoneFadeAtSampleBoundaries) {
    auto p = fade(0, 30000);
    struct Case {
        std::int64_t sample;
        float volume;
    };
    const Case cases[] = {
        {-46, 1.0f},                      // before the first setting
        {-44, 0.0f},                      // -0.998 ms: after the -1 ms setting
        {0, 0.0f},                        // ramp start
        {22050, 0.5f},                    // middle of the fade-in
        {44099, 44099.0f / 44100.0f},     // last ramped sample
        {44100, 1.0f},                    // ramp over: end volume holds
        {1278855, 1.0f},                  // 28.99998 s
        {1278900, 1.0f},                  // 29 s: fade-out starts at 1
        {1278900 + 11025, 0.75f},
        {1322999, 1.0f / 44100.0f},
        {1323000, 0.0f},                  // 30 s and beyond: silent
        {5000000, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_NEAR(p->volumeAt(c.sample, kMixRate), c.volume, 1e-6);
    }
}

TEST(MediaAudioMix, PreviewSegmentAndShortSegments) {
    auto p = fade(10000, 13000);
    EXPECT_EQ(p->volumeAt(Time::make(9999, 1000)), 0.0f);
    EXPECT_NEAR(p->volumeAt(Time::make(10500, 1000)), 0.5f, 1e-6);
    EXPECT_EQ(p->volumeAt(Time::make(11999, 1000)), 1.0f);
    EXPECT_NEAR(p->volumeAt(Time::make(12500, 1000)), 0.5f, 1e-6);

    // 2001 ms: no fade-out, full volume after the fade-in.
    auto exact = fade(0, 2001);
    EXPECT_EQ(exact->volumeAt(Time::make(2000, 1000)), 1.0f);
    EXPECT_EQ(exact->points().size(), 2u);
    EXPECT_EQ(fade(0, 2002)->points().size(), 4u);

    // Shorter than the fade-in: never reaches full volume.
    auto tiny = fade(0, 600);
    EXPECT_NEAR(tiny->volumeAt(Time::make(599, 1000)), 0.599f, 1e-6);
}

TEST(MediaAudioMix, LaterSettingAtTheSameTimeWinsAndMixFindsTrack) {
    AudioMixInputParameters p(3);
    p.setVolume(0.2f, Time::make(1, 1));
    p.setVolume(0.7f, Time::make(1000, 1000));
    EXPECT_EQ(p.volumeAt(Time::make(2, 1)), 0.7f);

    auto mix = AudioMix::audioMix();
    auto params = std::make_shared<AudioMixInputParameters>(3);
    params->setVolume(0.25f, Time::zero());
    mix->setInputParameters({params});
    EXPECT_EQ(mix->volumeAt(3, 100, kMixRate), 0.25f);
    EXPECT_EQ(mix->volumeAt(4, 100, kMixRate), 1.0f);  // no parameters: full volume

    std::vector<float> frames = {1, 1, 1, 1};
    params->apply(frames.data(), 2, 2, 0, kMixRate);
    EXPECT_EQ(frames, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
}

}  // namespace

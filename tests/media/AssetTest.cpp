/*
 * Checks the media layer against small fixture files, from exact time arithmetic through opening
 * assets to decoded samples. Asset tests go through open(), which turns a fixture name into a file
 * URL, while decoder tests open the path directly. readAll() decodes a whole file into interleaved
 * stereo floats, which serve as the reference for seeking and for length and level checks. Tests
 * share no objects, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/media/Asset.h"
#include "platform/media/Decoder.h"
#include "platform/media/Time.h"
#include "tests/support/AssetSupport.h"

using namespace media;
using media_test::fixture;

namespace {

// The result is non-null even for a file that is missing or damaged; callers learn about that from
// isPlayable() and loadError().
std::shared_ptr<Asset> open(const std::string& name) { return Asset::assetWithURL(foundation::URL::fileURL(fixture(name))); }

TEST(MediaTime, MillisecondsAreTruncatedAndComparedExactly) {
    EXPECT_EQ(Time::fromMilliseconds(12345.9).value(), 12345);
    EXPECT_EQ(Time::fromMilliseconds(12345.9).timescale(), 1000);
    EXPECT_EQ(Time::fromMilliseconds(-1.7).value(), -1);  // toward zero, not down
    // Times compare as fractions, without rounding: 1/3 equals 1000/3000, while 333/1000 is less
    // than 1/3 because 333 * 3 = 999 falls short of 1000.
    EXPECT_EQ(Time::make(1, 3), Time::make(1000, 3000));
    EXPECT_LT(Time::make(333, 1000), Time::make(1, 3));
    EXPECT_LT(Time::make(5, 1), Time::positiveInfinity());
    EXPECT_FALSE(Time::make(1, 0).isValid());
    EXPECT_DOUBLE_EQ((Time::make(1, 3) + Time::make(1, 6)).seconds(), 0.5);
    // Sample index is floor(seconds * rate), also below zero.
    EXPECT_EQ(Time::make(12345, 1000).sampleIndex(44100), 544414);
    // -0.001 s * 44100 is -44.1, whose floor is -45; cutting toward zero would give -44. The line
    // above has 544414.5 and gives 544414.
    EXPECT_EQ(Time::make(-1, 1000).sampleIndex(44100), -45);

    // The range starts at 1 s and lasts 0.5 s, so it ends at 3/2 s. The start belongs to it and
    // the end does not, which lets adjacent ranges meet without sharing a sample.
    TimeRange r(Time::make(1000, 1000), Time::make(500, 1000));
    EXPECT_EQ(r.end(), Time::make(3, 2));
    EXPECT_TRUE(r.containsTime(Time::make(1, 1)));
    EXPECT_FALSE(r.containsTime(Time::make(1500, 1000)));
}

struct FormatCase {
    const char* file;
    const char* codec;
    double duration;
};

class AssetFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AssetFormats, OpensWithDurationTrackAndTags) {
    const auto& c = GetParam();
    auto asset = open(c.file);
    ASSERT_TRUE(asset);
    ASSERT_TRUE(asset->isPlayable()) << (asset->loadError() ? asset->loadError()->message : "");
    EXPECT_FALSE(asset->hasProtectedContent());
    EXPECT_NEAR(asset->duration().seconds(), c.duration, 0.05);

    auto tracks = asset->tracksWithMediaType(MediaTypeAudio);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_GT(tracks[0]->trackID(), 0);
    EXPECT_EQ(tracks[0]->codecName(), c.codec);
    EXPECT_EQ(asset->trackWithTrackID(tracks[0]->trackID()), tracks[0]);

    std::vector<std::pair<std::string, std::string>> tags;
    for (const auto& item : asset->commonMetadata()) {
        EXPECT_EQ(item.keySpace(), MetadataKeySpaceCommon);
        tags.push_back({item.commonKey(), item.stringValue()});
    }
    // Containers may store tags in different orders, so both lists are compared in alphabetical
    // order. Comparing whole lists also catches an extra or repeated tag.
    std::sort(tags.begin(), tags.end());
    std::vector<std::pair<std::string, std::string>> expected = {
        {"albumName", "Tone_Album"}, {"artist", "Tone_Artist"}, {"title", "Tone_Title"}};
    EXPECT_EQ(tags, expected);
}

INSTANTIATE_TEST_SUITE_P(Media, AssetFormats,
                         ::testing::Values(FormatCase{"tone.mp3", "mp3", 3.03}, FormatCase{"tone.m4a", "aac", 3.0},
                                           FormatCase{"tone.flac", "flac", 3.0}, FormatCase{"tone.ogg", "vorbis", 3.0},
                                           FormatCase{"tone.opus", "opus", 3.0}, FormatCase{"tone.wav", "pcm_s16le", 3.0},
                                           FormatCase{"tone.aiff", "pcm_s16be", 3.0},
                                           FormatCase{"tone.caf", "pcm_s16le", 3.0}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "tone.mp3" becomes "mp3". Names must also be unique, so a
                             // second fixture with the same extension would clash.
                             std::string n = info.param.file;
                             return n.substr(n.find('.') + 1);
                         });

TEST(MediaAsset, UnreadableFilesAreAssetsThatCannotPlay) {
    for (const char* name : {"corrupt.mp3", "empty.m4a", "truncated.m4a", "no-such-file.mp3"}) {
        SCOPED_TRACE(name);
        auto asset = open(name);
        ASSERT_TRUE(asset);
        EXPECT_FALSE(asset->isPlayable());
        EXPECT_TRUE(asset->loadError().has_value());
        EXPECT_TRUE(asset->tracksWithMediaType(MediaTypeAudio).empty());
        EXPECT_TRUE(asset->commonMetadata().empty());
    }
    // A URL that is not a file gives a null asset, unlike the unreadable files above, which give
    // an asset carrying an error.
    EXPECT_FALSE(Asset::assetWithURL(*foundation::URL::fromString("http://example.com/a.mp3")));
}

TEST(MediaAsset, ProtectedAudioHasATrackButDoesNotPlay) {
    auto asset = open("protected.m4p");
    ASSERT_TRUE(asset);
    // The track stays listed, so a caller can tell a protected song from a damaged one, which has
    // no tracks.
    EXPECT_TRUE(asset->hasProtectedContent());
    EXPECT_FALSE(asset->isPlayable());
    EXPECT_EQ(asset->tracksWithMediaType(MediaTypeAudio).size(), 1u);
}

TEST(MediaMetadataItem, CommonKeyFollowsKeyAndKeySpace) {
    MetadataItem item(MetadataiTunesMetadataKeySongName, MetadataKeySpaceiTunes, foundation::Value("x"));
    EXPECT_EQ(item.commonKey(), "title");
    // The common key follows the item's current key and key space, so it changes after setKey(). A
    // key with no common counterpart gives an empty string.
    item.setKey(MetadataiTunesMetadataKeyMediaKind);
    EXPECT_EQ(item.commonKey(), "");
    item.setKeySpace(MetadataKeySpaceCommon);
    item.setKey("albumName");
    EXPECT_EQ(item.commonKey(), "albumName");
}

// read() counts stereo frames, so the buffer holds two floats for each of 4096 frames. Zero frames
// mark the end. A failed read records a test failure and returns what was decoded until then.
std::vector<float> readAll(Decoder& d) {
    std::vector<float> out;
    std::vector<float> buf(4096 * 2);
    while (true) {
        auto got = d.read(buf.data(), 4096);
        EXPECT_TRUE(got.ok());
        if (!got.ok() || *got == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(*got * 2));
    }
    return out;
}

// After a seek the decoder must yield exactly the samples a decode from the start has there.
TEST(MediaDecoder, SeekLandsOnTheExactSample) {
    struct Case {
        const char* file;
        float tolerance;
    };
    // Lossless formats must match bit for bit. Lossy decoders carry state from one packet to the
    // next, so a decode that starts in the middle may differ slightly.
    for (const Case c : {Case{"tone.flac", 0.0f}, Case{"tone.wav", 0.0f}, Case{"tone.m4a", 1e-4f},
                         Case{"tone.mp3", 1e-4f}, Case{"tone.opus", 1e-3f}}) {
        SCOPED_TRACE(c.file);
        auto whole = Decoder::open(fixture(c.file));
        ASSERT_TRUE(whole.ok()) << whole.message();
        auto all = readAll(**whole);
        // Guarantees that the window compared below, frames 77777 to 79776, lies inside the
        // reference.
        ASSERT_GT(all.size(), 2u * 100000);

        auto d = Decoder::open(fixture(c.file));
        ASSERT_TRUE(d.ok());
        const std::int64_t at = 77777;  // not on a packet boundary in any of the formats
        ASSERT_TRUE((*d)->seekToSample(at).ok());
        EXPECT_EQ((*d)->position(), at);
        std::vector<float> part(2000 * 2);
        auto got = (*d)->read(part.data(), 2000);
        ASSERT_TRUE(got.ok());
        ASSERT_EQ(*got, 2000u);
        EXPECT_EQ((*d)->position(), at + 2000);
        float worst = 0;
        // Samples are interleaved, so frame 77777 begins at float 155554 of the full decode.
        for (size_t i = 0; i < part.size(); ++i) worst = std::max(worst, std::abs(part[i] - all[size_t(at) * 2 + i]));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(MediaDecoder, MonoLowRateSourceBecomesFullLevelStereoAt44100) {
    auto d = Decoder::open(fixture("tone.wav"));  // 11025 Hz mono
    ASSERT_TRUE(d.ok());
    auto all = readAll(**d);
    // Three seconds at the output rate are 132300 frames, whatever the rate of the source.
    EXPECT_NEAR(double(all.size() / 2), 3.0 * 44100, 64);
    float peakL = 0;
    for (size_t i = 0; i < all.size(); i += 2) {
        ASSERT_EQ(all[i], all[i + 1]);
        peakL = std::max(peakL, std::abs(all[i]));
    }
    // A mix 3 dB down would peak near 0.088, well outside the tolerance.
    EXPECT_NEAR(peakL, 0.125, 0.01);  // the generator's amplitude, not 3 dB down
}

TEST(MediaDecoder, SeekPastTheEndReadsNothingAndBadFilesDoNotOpen) {
    auto d = Decoder::open(fixture("tone.flac"));
    ASSERT_TRUE(d.ok());
    // Seeking to 10 s in a 3 s file succeeds; the end shows only in the read, which returns zero
    // frames and no error.
    ASSERT_TRUE((*d)->seek(Time::make(10, 1)).ok());
    std::vector<float> buf(512);
    auto got = (*d)->read(buf.data(), 256);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, 0u);

    for (const char* name : {"corrupt.mp3", "empty.m4a", "truncated.m4a"}) {
        SCOPED_TRACE(name);
        // Unlike Asset, which hands back an object for these files, the decoder reports the
        // failure from open() itself.
        EXPECT_FALSE(Decoder::open(fixture(name)).ok());
    }
}

}  // namespace

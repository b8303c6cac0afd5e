// Songs that open as what they are: raw streams that state no length are measured by their
// packets, and audio the resampler cannot take is refused when the song is opened, by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/media/Asset.h"
#include "tests/support/AssetSupport.h"
#include "tests/support/Tools.h"
#include "tests/support/Wav.h"

using namespace media;

namespace {

// Two tests that open real files through Asset and look at the state it reports. The first has
// ffmpeg encode a five-second tone in four codecs, and expects each file to be playable and about
// five seconds long. The second writes a WAV file with one channel too many and expects an asset
// that exists, is not playable and says why.
TEST(RawStreams, AStreamWithoutAStatedLengthOpensWithTheLengthItHolds) {
    media_test::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> encode;
    };
    for (const Case& c : {Case{"tone.sbc", {"-c:a", "sbc"}}, Case{"tone.aptx", {"-c:a", "aptx"}},
                          Case{"tone.thd", {"-strict", "-2", "-c:a", "truehd"}}, Case{"tone.mlp", {"-strict", "-2", "-c:a", "mlp"}}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=5:r=48000", "-ac", "2"};
        // The codec options go after the input and before the path, because ffmpeg applies options
        // to the file named next.
        argv.insert(argv.end(), c.encode.begin(), c.encode.end());
        argv.push_back(path);
        auto made = testsupport::runTool(argv);
        ASSERT_EQ(made.status, 0) << made.err;
        auto asset = Asset::assetWithURL(foundation::URL::fileURL(path));
        ASSERT_TRUE(asset && asset->isPlayable());
        EXPECT_NEAR(asset->duration().seconds(), 5.0, 0.1);
    }
}

TEST(RawStreams, MoreChannelsThanCanBeMixedDownAreRefusedByName) {
    media_test::TempDir dir;
    const std::string path = dir / "many.wav";
    testsupport::WavFormat format;
    format.channels = 65;
    format.rate = 8000;
    format.blockAlign = 2 * 65;
    // Half a second of silence: 4000 frames of 130 bytes, two for each of the 65 channels.
    testsupport::writeWav(path, format, std::string(std::size_t(8000) * 2 * 65 / 2, '\0'));
    auto asset = Asset::assetWithURL(foundation::URL::fileURL(path));
    // The refusal is kept in loadError, so the asset itself must still be there to ask.
    ASSERT_TRUE(asset);
    EXPECT_FALSE(asset->isPlayable());
    ASSERT_TRUE(asset->loadError());
    EXPECT_EQ(asset->loadError()->message, "its 65 channels are more than the 64 that can be mixed down");
}

}  // namespace

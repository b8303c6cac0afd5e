// Songs that are damaged or awkward: impossible headers, demuxers that place a seek only roughly,
// and lengths that are only estimated.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/media/Asset.h"
#include "platform/media/Decoder.h"
#include "platform/media/ExportSession.h"
#include "tests/support/AssetSupport.h"
#include "tests/support/Wav.h"

using namespace media;
using testsupport::runTool;

namespace {

media_test::TempDir& damagedSources() {
    static auto* dir = new media_test::TempDir();
    return *dir;
}

// A tone that rises 100 Hz every second: a part taken from the wrong place has the wrong pitch,
// and no period divides the offsets tried.
const std::string kSteps = "0.5*sin(2*PI*(200+100*floor(t))*t)";

std::string generate(const std::string& name, int rate, const std::string& encode) {
    const std::string path = damagedSources() / name;
    if (!std::filesystem::exists(path)) {
        std::vector<std::string> argv{"ffmpeg", "-v",  "error", "-y", "-f", "lavfi", "-i",
                                      "aevalsrc=" + kSteps + ":s=" + std::to_string(rate) + ":d=8"};
        std::istringstream options(encode);
        for (std::string option; options >> option;) argv.push_back(option);
        argv.push_back(path);
        const auto r = runTool(argv);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    }
    return path;
}

std::vector<float> readWhole(Decoder& d) {
    std::vector<float> out;
    std::vector<float> buf(4096 * 2);
    for (;;) {
        auto got = d.read(buf.data(), 4096);
        EXPECT_TRUE(got.ok()) << got.message();
        if (!got.ok() || *got == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(*got * 2));
    }
    return out;
}

// A RIFF WAVE header as written, whatever it claims, followed by `dataBytes` bytes of a ramp.
void writeWav(const std::string& path, std::uint16_t formatTag, std::uint16_t channels, std::uint32_t rate,
              std::uint16_t blockAlign, std::uint16_t bits, std::uint32_t dataBytes) {
    std::string ramp(dataBytes, '\0');
    for (std::uint32_t i = 0; i < dataBytes; ++i) ramp[i] = char(i * 7);
    testsupport::writeWav(path, {formatTag, channels, rate, blockAlign, bits}, ramp);
}

// After a seek, the decoder yields exactly what a decode from the start has there, in every
// format it opens: ADPCM in WAV once came from a place about two seconds early.
TEST(MediaDecoderFormats, ASeekStartsAtTheAskedSampleInEveryFormat) {
    struct Case {
        const char* name;
        int rate;
        const char* encode;
        float tolerance;
    };
    const Case cases[] = {
        {"pcm.wav", 44100, "-c:a pcm_s16le", 0.0f},
        {"ima.wav", 22050, "-c:a adpcm_ima_wav", 1e-4f},
        {"ms.wav", 22050, "-c:a adpcm_ms", 1e-4f},
        {"ima-stereo.wav", 44100, "-ac 2 -c:a adpcm_ima_wav", 1e-4f},
        {"ima.w64", 44100, "-c:a adpcm_ima_wav", 1e-4f},
        {"pcm.aiff", 44100, "-c:a pcm_s16be", 0.0f},
        {"tone.flac", 44100, "", 0.0f},
        {"tone.mp3", 44100, "-c:a libmp3lame -b:a 128k", 1e-4f},
        {"tone.m4a", 44100, "-c:a aac -b:a 128k", 1e-4f},
        {"tone.ogg", 44100, "-c:a libvorbis", 1e-4f},
        {"tone.opus", 48000, "-c:a libopus", 1e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = generate(c.name, c.rate, c.encode);
        auto whole = Decoder::open(path);
        ASSERT_TRUE(whole.ok()) << whole.message();
        const auto all = readWhole(**whole);
        ASSERT_GT(all.size() / 2, std::size_t(7.5 * 44100));
        for (const std::int64_t at : {std::int64_t(77777), std::int64_t(3.5 * 44100), std::int64_t(6.3 * 44100) + 17}) {
            SCOPED_TRACE(at);
            auto d = Decoder::open(path);
            ASSERT_TRUE(d.ok());
            ASSERT_TRUE((*d)->seekToSample(at).ok());
            std::vector<float> part(2000 * 2);
            auto got = (*d)->read(part.data(), 2000);
            ASSERT_TRUE(got.ok()) << got.message();
            ASSERT_EQ(*got, 2000u);
            EXPECT_EQ((*d)->position(), at + 2000);
            float worst = 0;
            for (std::size_t i = 0; i < part.size(); ++i)
                worst = std::max(worst, std::abs(part[i] - all[std::size_t(at) * 2 + i]));
            EXPECT_LE(worst, c.tolerance);
        }
    }
}

// Headers no real audio has are refused when the song is opened, with the reason; a low but real
// rate still decodes whole and at its pitch.
TEST(MediaDecoderFormats, ImpossibleHeadersAreRefusedWhenTheSongIsOpened) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint16_t blockAlign;
        const char* reason;
    };
    // 8-bit mono PCM.
    const Case cases[] = {
        {"rate1-block65535.wav", 1, 65535, "sample rate of 1 Hz"},
        {"rate1.wav", 1, 1, "sample rate of 1 Hz"},
        {"rate5M.wav", 5000000, 1, "sample rate of 5000000 Hz"},
        {"block65535.wav", 8000, 65535, "blocks of 65535 bytes do not fit 1 channel of 8-bit samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = damagedSources() / c.name;
        writeWav(path, 1, 1, c.rate, c.blockAlign, 8, 300000);
        auto asset = Asset::assetWithURL(foundation::URL::fileURL(path));
        ASSERT_TRUE(asset);
        EXPECT_FALSE(asset->isPlayable());
        ASSERT_TRUE(asset->loadError());
        EXPECT_NE(asset->loadError()->message.find(c.reason), std::string::npos) << asset->loadError()->message;
        auto decoder = Decoder::open(path);
        ASSERT_FALSE(decoder.ok());
        EXPECT_NE(decoder.message().find(c.reason), std::string::npos) << decoder.message();
    }

    // 1 kHz: every decoded packet becomes 44 times as many frames, converted a slice at a time.
    const std::string low = generate("low.wav", 1000, "-c:a pcm_u8");
    auto decoder = Decoder::open(low);
    ASSERT_TRUE(decoder.ok()) << decoder.message();
    const auto all = readWhole(**decoder);
    EXPECT_NEAR(double(all.size() / 2), 8.0 * 44100, 64);
    // The first second is 200 Hz: 400 sign changes.
    EXPECT_NEAR(media_test::zeroCrossings(all, 0, 44100), 400, 4);
}

// An MP3 without a frame count whose first frames are dense: the header's estimate (about 9 s)
// is short of the real 12 s, and a segment past the estimate is still there to export.
TEST(MediaDecoderFormats, AnEstimatedLengthIsMeasuredWhenItWouldRefuseTheRange) {
    const std::string path = damagedSources() / "estimated.mp3";
    const auto r = runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=1:a=0.5,apad=whole_dur=12",
                            "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-q:a", "9", "-write_xing", "0", path});
    ASSERT_EQ(r.status, 0) << r.err;
    auto asset = Asset::assetWithURL(foundation::URL::fileURL(path));
    ASSERT_TRUE(asset && asset->isPlayable());
    ASSERT_TRUE(asset->isDurationEstimated());
    ASSERT_LT(asset->duration().seconds(), 10.0);
    auto measured = asset->measureDuration();
    ASSERT_TRUE(measured.ok()) << measured.message();
    EXPECT_NEAR(measured->seconds(), 12.0, 0.1);
    EXPECT_FALSE(Asset::assetWithURL(foundation::URL::fileURL(generate("pcm.wav", 44100, "-c:a pcm_s16le")))
                     ->isDurationEstimated());

    media_test::TempDir dir;
    const std::string out = dir / "late.m4r";
    auto session = ExportSession::exportSessionWithAsset(asset, ExportPresetAppleM4A);
    session->setOutputURL(foundation::URL::fileURL(out));
    session->setTimeRange(TimeRange::fromTimeToTime(Time::make(10, 1), Time::make(11500, 1000)));
    session->exportAsynchronouslyWithCompletionHandler([] {});
    ASSERT_EQ(session->waitUntilFinished(), ExportSessionStatus::Completed)
        << (session->error() ? session->error()->message : "");
    EXPECT_NEAR(double(media_test::decodeStereo(out).size() / 2), 1.5 * 44100, 1024);
}

}  // namespace

// Exports from generated sources of every awkward kind, read back by independent tools: the edit
// list, the exact length, the level and the pitch of what was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/media/Decoder.h"
#include "platform/media/ExportSession.h"
#include "tests/support/AssetSupport.h"
#include "tests/support/LogCapture.h"

using namespace media;
using testsupport::runTool;

namespace {

constexpr int kTableRate = 44100;
// Every generated tone is 441 Hz: 882 sign changes a second, so a part played at the wrong speed
// shows in the count.
constexpr double kCrossingsPerSecond = 882;

media_test::TempDir& sources() {
    static auto* dir = new media_test::TempDir();
    return *dir;
}

// ffmpeg with a lavfi tone; `tone` is the aevalsrc option string, `encode` blank-separated options.
std::string generate(const std::string& name, const std::string& tone, const std::string& encode) {
    const std::string path = sources() / name;
    if (!std::filesystem::exists(path)) {
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "aevalsrc=" + tone};
        std::istringstream options(encode);
        for (std::string option; options >> option;) argv.push_back(option);
        argv.push_back(path);
        runTool(argv);
    }
    return path;
}

std::string sine(double amplitude, double seconds, const std::string& layout, int rate) {
    return "exprs=" + std::to_string(amplitude) + "*sin(2*PI*441*t):c=" + layout + ":s=" + std::to_string(rate) +
           ":d=" + std::to_string(seconds);
}

// Two files joined byte for byte, as `cat a b > c` does.
std::string joined(const std::string& name, const std::string& a, const std::string& b) {
    const std::string path = sources() / name;
    if (!std::filesystem::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        out << std::ifstream(a, std::ios::binary).rdbuf() << std::ifstream(b, std::ios::binary).rdbuf();
    }
    return path;
}

// The first `fraction` of a file's bytes, as a download or copy cut short leaves it.
std::string cut(const std::string& name, const std::string& whole, double fraction) {
    const std::string path = sources() / name;
    if (!std::filesystem::exists(path)) {
        std::filesystem::copy_file(whole, path);
        std::filesystem::resize_file(path, std::uintmax_t(double(std::filesystem::file_size(whole)) * fraction));
    }
    return path;
}

struct TableOutcome {
    ExportSessionStatus status;
    std::string error;
};

// ffmpeg drops the priming the edit list names but decodes the last AAC frame whole: what it
// gives is the segment plus less than one frame of padding at the end.
void expectSegmentFrames(const std::vector<float>& pcm, std::size_t frames) {
    EXPECT_GE(pcm.size() / 2, frames);
    EXPECT_LT(pcm.size() / 2, frames + 1024);
}

TableOutcome exportRange(const std::string& source, const std::string& out, std::optional<std::pair<int, int>> rangeMs) {
    auto session = ExportSession::exportSessionWithAsset(Asset::assetWithURL(foundation::URL::fileURL(source)),
                                                         ExportPresetAppleM4A);
    if (!session) return {ExportSessionStatus::Unknown, "no session"};
    session->setOutputURL(foundation::URL::fileURL(out));
    if (rangeMs)
        session->setTimeRange(TimeRange::fromTimeToTime(Time::make(rangeMs->first, 1000), Time::make(rangeMs->second, 1000)));
    session->exportAsynchronouslyWithCompletionHandler([] {});
    session->waitUntilFinished();
    return {session->status(), session->error() ? session->error()->message : ""};
}

TEST(MediaSources, EveryKindOfSourceExportsTheExactSegmentAtItsPitchWithoutClipping) {
    struct Case {
        const char* name;
        std::string source;
        // Windows of the exported 2 s (in seconds) that lie inside one part of the source.
        std::vector<std::pair<double, double>> steadyWindows;
        float minPeak;
    };
    const std::string stereo = generate("stereo.flac", sine(0.5, 4, "stereo", 44100), "");
    const std::string rate48 = generate("rate48.flac", sine(0.5, 4, "stereo", 48000), "");
    // Every channel at -3 dBFS and in phase: a plain downmix adds them far past full scale.
    const std::string surround = generate("surround.flac", sine(0.708, 4, "5.1", 48000), "");
    const std::string stereoThenMono =
        joined("stereo-mono.mp3", generate("part-stereo.mp3", sine(0.5, 2, "stereo", 44100), "-c:a libmp3lame -b:a 192k"),
               generate("part-mono.mp3", sine(0.5, 2, "mono", 44100), "-c:a libmp3lame -b:a 96k"));
    const std::string fullThenHalfRate =
        joined("44-22.mp3", generate("part-44.mp3", sine(0.5, 2, "stereo", 44100), "-c:a libmp3lame -b:a 192k"),
               generate("part-22.mp3", sine(0.5, 2, "stereo", 22050), "-c:a libmp3lame -b:a 64k"));
    const Case cases[] = {
        {"44.1 kHz stereo", stereo, {{0.1, 1.9}}, 0.45f},
        {"48 kHz stereo", rate48, {{0.1, 1.9}}, 0.45f},
        {"5.1 downmixed", surround, {{0.1, 1.9}}, 0.3f},
        // The parts meet near 1.5 s of the export.
        {"MP3 stereo then mono", stereoThenMono, {{0.1, 1.3}, {1.65, 1.95}}, 0.45f},
        {"MP3 44.1 kHz then 22.05 kHz", fullThenHalfRate, {{0.1, 1.3}, {1.65, 1.95}}, 0.45f},
    };
    media_test::TempDir out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(std::filesystem::exists(c.source));
        const std::string file = out / (std::string(c.name) + ".m4r");
        const TableOutcome outcome = exportRange(c.source, file, std::pair{500, 2500});
        ASSERT_EQ(outcome.status, ExportSessionStatus::Completed) << outcome.error;

        // The edit list hides exactly the encoder's priming and keeps exactly the segment.
        const auto edits = media_test::readEditList(file);
        ASSERT_TRUE(edits.has_value());
        EXPECT_EQ(edits->mediaTime, 1024);
        EXPECT_EQ(edits->segmentDuration, 2 * kTableRate);  // the movie counts samples, so the length is exact
        const auto pcm = media_test::decodeStereo(file);
        expectSegmentFrames(pcm, std::size_t(2 * kTableRate));

        EXPECT_LE(media_test::peak(pcm), 1.0f);
        EXPECT_GE(media_test::peak(pcm), c.minPeak);
        for (const auto& [from, to] : c.steadyWindows) {
            const double expected = (to - from) * kCrossingsPerSecond;
            EXPECT_NEAR(media_test::zeroCrossings(pcm, std::size_t(from * kTableRate), std::size_t((to - from) * kTableRate)),
                        expected, 4)
                << "window " << from << "-" << to;
        }
    }
}

// Damaged float files: infinities and NaN play as silence, samples far beyond full scale (a bit
// flip in an exponent) at the limit, and the export says the song was damaged. Overs of a few dB
// are music and pass.
TEST(MediaSources, DamagedSamplesPlayAsSilenceOrAtTheLimitAndTheExportSaysSo) {
    media_test::TempDir dir;
    std::vector<float> samples(3 * kTableRate * 2);
    for (std::size_t i = 0; i < samples.size() / 2; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 441 * double(i) / kTableRate));
    const std::size_t bad = std::size_t(1.5 * kTableRate);
    for (std::size_t i = bad; i < bad + 100; ++i) samples[2 * i] = samples[2 * i + 1] = i % 3 ? INFINITY : -INFINITY;
    samples[2 * (bad + 200)] = NAN;
    samples[2 * (bad + 250)] = 1e20f;
    samples[2 * (bad + 251)] = -1e20f;
    samples[2 * (bad + 260)] = 1.5f;
    const std::int64_t damagedWritten = 2 * 100 + 1 + 2;
    const std::string source = dir / "inf.wav";
    media_test::writeFloatWav(source, 2, kTableRate, samples);

    auto decoder = Decoder::open(source);
    ASSERT_TRUE(decoder.ok()) << decoder.message();
    ASSERT_TRUE((*decoder)->seekToSample(std::int64_t(bad)).ok());
    std::vector<float> read(300 * 2);
    ASSERT_EQ(*(*decoder)->read(read.data(), 300), 300u);
    EXPECT_EQ(read[0], 0.0f);
    EXPECT_EQ(read[2 * 99 + 1], 0.0f);
    EXPECT_EQ(read[2 * 200], 0.0f);
    EXPECT_NE(read[2 * 150], 0.0f);
    EXPECT_EQ(read[2 * 250], 4.0f);
    EXPECT_EQ(read[2 * 251], -4.0f);
    EXPECT_EQ(read[2 * 260], 1.5f);
    EXPECT_EQ((*decoder)->damagedSamples(), damagedWritten);

    const std::string out = dir / "inf.m4r";
    {
        testsupport::LogCapture log;
        const TableOutcome outcome = exportRange(source, out, std::pair{1000, 2000});
        ASSERT_EQ(outcome.status, ExportSessionStatus::Completed) << outcome.error;
        EXPECT_TRUE(log.contains("the song held " + std::to_string(damagedWritten) + " damaged samples")) << log.lines().size();
    }
    EXPECT_LE(media_test::peak(media_test::decodeStereo(out)), 4.5f);

    // Samples of 1e20 throughout once stopped the encoder ("Invalid argument").
    std::vector<float> huge(kTableRate * 2, 1e20f);
    for (std::size_t i = 1; i < huge.size(); i += 4) huge[i] = -1e20f;
    const std::string hugeSource = dir / "huge.wav";
    media_test::writeFloatWav(hugeSource, 2, kTableRate, huge);
    const TableOutcome hugeOutcome = exportRange(hugeSource, dir / "huge.m4r", std::nullopt);
    EXPECT_EQ(hugeOutcome.status, ExportSessionStatus::Completed) << hugeOutcome.error;

    // Clean songs say nothing of damage.
    testsupport::LogCapture log;
    ASSERT_EQ(exportRange(source, dir / "clean.m4r", std::pair{0, 1000}).status, ExportSessionStatus::Completed);
    EXPECT_TRUE(log.contains("completed"));
    EXPECT_FALSE(log.contains("damaged"));
}

TEST(MediaSources, AudioEndingBeforeTheSegmentFailsTheExportAndSaysWhere) {
    // Ten seconds promised by the header (or a frame count), four or so in the file.
    const std::string ten = sine(0.5, 10, "stereo", 44100);
    const std::pair<const char*, std::string> cases[] = {
        {"FLAC", cut("cut.flac", generate("ten.flac", ten, ""), 0.4)},
        {"CBR MP3", cut("cut-cbr.mp3", generate("ten-cbr.mp3", ten, "-c:a libmp3lame -b:a 128k"), 0.4)},
        {"VBR MP3 with a frame count", cut("cut-vbr.mp3", generate("ten-vbr.mp3", ten, "-c:a libmp3lame -q:a 2"), 0.4)},
        {"AIFF", cut("cut.aiff", generate("ten.aiff", ten, ""), 0.4)},
        {"Opus", cut("cut.opus", generate("ten.opus", ten, "-c:a libopus"), 0.4)},
        {"Vorbis", cut("cut.ogg", generate("ten.ogg", ten, "-c:a libvorbis"), 0.4)},
    };
    media_test::TempDir out;
    for (const auto& [name, source] : cases) {
        SCOPED_TRACE(name);
        const std::string file = out / (std::string(name) + ".m4r");
        const TableOutcome outcome = exportRange(source, file, std::pair{2000, 8000});
        EXPECT_EQ(outcome.status, ExportSessionStatus::Failed);
        EXPECT_NE(outcome.error.find("the audio ends at "), std::string::npos) << outcome.error;
        EXPECT_FALSE(std::filesystem::exists(file));
        // What is there still exports.
        EXPECT_EQ(exportRange(source, file, std::pair{500, 1500}).status, ExportSessionStatus::Completed);
    }
}

TEST(MediaSources, AReadErrorFailsTheExportInsteadOfEndingTheSong) {
    // More garbage in the middle of an Ogg file than the demuxer searches for the next page: it
    // reports an error there, which is not the end of the song.
    const std::string whole = generate("ten-garbled.ogg", sine(0.5, 10, "stereo", 44100), "-c:a libvorbis");
    const std::string source = sources() / "garbled.ogg";
    if (!std::filesystem::exists(source)) {
        std::ifstream in(whole, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.insert(bytes.size() * 4 / 10, std::string(100000, '\0'));
        std::ofstream(source, std::ios::binary) << bytes;
    }
    media_test::TempDir out;
    const std::string file = out / "whole.m4r";
    const TableOutcome outcome = exportRange(source, file, std::nullopt);
    EXPECT_EQ(outcome.status, ExportSessionStatus::Failed);
    EXPECT_NE(outcome.error.find("cannot read"), std::string::npos) << outcome.error;
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(MediaSources, TheRangeIsCheckedAgainstTheStreamThatIsDecoded) {
    // Two audio streams: the first lasts 2 s, the second 10 s.
    const std::string path = sources() / "two-streams.m4a";
    if (!std::filesystem::exists(path)) {
        runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "aevalsrc=" + sine(0.5, 2, "stereo", 44100), "-f",
                 "lavfi", "-i", "aevalsrc=" + sine(0.5, 10, "stereo", 44100), "-map", "0", "-map", "1", "-c:a", "aac",
                 path});
    }
    auto asset = Asset::assetWithURL(foundation::URL::fileURL(path));
    ASSERT_EQ(asset->tracksWithMediaType(MediaTypeAudio).size(), 2u);
    media_test::TempDir out;
    const TableOutcome late = exportRange(path, out / "late.m4r", std::pair{2000, 8000});
    EXPECT_EQ(late.status, ExportSessionStatus::Failed);
    EXPECT_FALSE(std::filesystem::exists(out / "late.m4r"));
    const TableOutcome early = exportRange(path, out / "early.m4r", std::pair{500, 1500});
    ASSERT_EQ(early.status, ExportSessionStatus::Completed) << early.error;
    expectSegmentFrames(media_test::decodeStereo(out / "early.m4r"), std::size_t(kTableRate));
}

TEST(MediaSources, AChainedOggIsRefusedPastItsFirstPartWithTheReason) {
    const std::string first = generate("link1.ogg", sine(0.5, 2, "stereo", 44100), "-c:a libvorbis");
    const std::string chained = joined("chained.ogg", first, generate("link2.ogg", sine(0.5, 2, "stereo", 44100), "-c:a libvorbis"));
    EXPECT_FALSE(Asset::assetWithURL(foundation::URL::fileURL(first))->isChained());
    ASSERT_TRUE(Asset::assetWithURL(foundation::URL::fileURL(chained))->isChained());
    media_test::TempDir out;
    const TableOutcome late = exportRange(chained, out / "late.m4r", std::pair{2500, 3500});
    EXPECT_EQ(late.status, ExportSessionStatus::Failed);
    EXPECT_NE(late.error.find("chained"), std::string::npos) << late.error;
    EXPECT_EQ(exportRange(chained, out / "early.m4r", std::pair{500, 1500}).status, ExportSessionStatus::Completed);
}

TEST(MediaSources, ClicksLandAtTheirSamplePositionsInTheExport) {
    media_test::TempDir dir;
    const auto& clicks = media_test::kClickFrames;
    const std::string source = dir / "clicks.wav";
    media_test::writeClickWav(source);

    const std::string out = dir / "clicks.m4r";
    ASSERT_EQ(exportRange(source, out, std::pair{1000, 3000}).status, ExportSessionStatus::Completed);
    const auto pcm = media_test::decodeStereo(out);
    expectSegmentFrames(pcm, std::size_t(2 * kTableRate));
    for (std::size_t at : clicks) {
        const std::size_t expected = at - kTableRate;
        std::size_t loudest = expected - 200;
        for (std::size_t i = expected - 200; i < expected + 200; ++i)
            if (std::abs(pcm[2 * i]) > std::abs(pcm[2 * loudest])) loudest = i;
        EXPECT_NEAR(double(loudest), double(expected), 2) << "click at " << at;
    }
}

}  // namespace

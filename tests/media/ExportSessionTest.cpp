/*
 * Runs real exports of short audio ranges to M4A and judges the written files from outside, with
 * ffprobe, AtomicParsley, mutagen and a decoder rather than the exporter's own report alone.
 * makeSession sets source, output, file type and range; a test may then add a fade mix or
 * metadata, and this has to happen before exportAndWait starts the session and blocks until it
 * ends. The cancellation test starts two of its exports by hand because it must act while they
 * run. Output goes to a temporary folder owned by the test, so a file found there comes from that
 * test's own exports or setup.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/foundation/BackgroundWork.h"
#include "platform/media/ExportOutput.h"
#include "platform/media/ExportSession.h"
#include "tests/support/AssetSupport.h"

using namespace media;
using media_test::fixture;
using testsupport::runTool;

namespace {

// Length in seconds of one AAC frame of 1024 samples, about 0.023 s. It serves as the duration
// tolerance, since encoded audio comes in whole frames.
constexpr double kAacFrame = 1024.0 / 44100.0;

std::shared_ptr<Asset> open(const std::string& path) { return Asset::assetWithURL(foundation::URL::fileURL(path)); }

// Times are milliseconds on the source's timeline, not counted from the start of the exported
// range, so callers pass the same from and to as to makeSession. For 250 to 2750 the volume is 0
// at 249, rises from 250 to 1250, is set to 1 at 1749 and falls from 1750 to 2750. A range of
// exactly 2001 ms gets no fade-out.
std::shared_ptr<AudioMix> fadeMix(int trackID, int from, int to) {
    auto p = std::make_shared<AudioMixInputParameters>(trackID);
    p->setVolume(0, Time::make(from - 1, 1000));
    p->setVolumeRampFromStartVolume(0, 1, TimeRange(Time::make(from, 1000), Time::make(1000, 1000)));
    if (to - from > 2001) {
        p->setVolume(1, Time::make(to - 1001, 1000));
        p->setVolumeRampFromStartVolume(1, 0, TimeRange(Time::make(to - 1000, 1000), Time::make(1000, 1000)));
    }
    auto mix = AudioMix::audioMix();
    mix->setInputParameters({p});
    return mix;
}

// Snapshot taken once the wait has returned, so tests compare plain values instead of asking a
// session that worker threads may still touch.
struct Outcome {
    ExportSessionStatus status;
    std::optional<foundation::Error> error;
    int handlerCalls;
    bool handlerOnOtherThread;
};

// The handler writes to locals captured by reference, from another thread, so this relies on
// waitUntilFinished returning after the handler has run. The counters are atomic for the same
// reason. Call it once per session, after the mix and metadata are set.
Outcome exportAndWait(const std::shared_ptr<ExportSession>& session) {
    std::atomic<int> calls{0};
    std::atomic<bool> otherThread{false};
    const auto caller = std::this_thread::get_id();
    session->exportAsynchronouslyWithCompletionHandler([&] {
        ++calls;
        otherThread = std::this_thread::get_id() != caller;
    });
    session->waitUntilFinished();
    return {session->status(), session->error(), calls.load(), otherThread.load()};
}

// Returns null when no session can be made for the asset. An unreadable source still yields a
// session here; its error appears once the export runs.
std::shared_ptr<ExportSession> makeSession(const std::string& source, const std::string& out, int from, int to) {
    auto session = ExportSession::exportSessionWithAsset(open(source), ExportPresetAppleM4A);
    if (!session) return nullptr;
    session->setOutputURL(foundation::URL::fileURL(out));
    session->setOutputFileType(FileTypeAppleM4A);
    // fromTimeToTime takes an end time, unlike the TimeRange constructor in fadeMix, whose second
    // argument is a duration.
    session->setTimeRange(TimeRange::fromTimeToTime(Time::make(from, 1000), Time::make(to, 1000)));
    return session;
}

// Gives one key=value line per entry without section headers, with container tags prefixed by
// TAG:, which is the form the searches below look for.
std::string probe(const std::string& path, const std::string& entries) {
    return runTool({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", path}).out;
}

TEST(MediaExportSession, WritesTaggedAacLcRingtoneThatIndependentReadersAccept) {
    media_test::TempDir dir;
    const std::string out = dir / "Tön-Band.m4r";
    auto session = makeSession(fixture("tone.flac"), out, 250, 2750);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->supportedFileTypes(), std::vector<std::string>{FileTypeAppleM4A});
    // Mix parameters apply by track ID; a track without matching parameters plays at full volume,
    // so the ID has to come from the session's own asset.
    auto track = session->asset()->tracksWithMediaType(MediaTypeAudio).front();
    session->setAudioMix(fadeMix(track->trackID(), 250, 2750));
    // Two titles are given on purpose: the file must carry the first one. The non-ASCII title and
    // file name check that UTF-8 survives both in the tag and in the path.
    std::vector<MetadataItem> items = {
        MetadataItem("title", MetadataKeySpaceCommon, foundation::Value("Tön Title")),
        MetadataItem("title", MetadataKeySpaceCommon, foundation::Value("Second Title")),
        MetadataItem("artist", MetadataKeySpaceCommon, foundation::Value("Band")),
        MetadataItem("albumName", MetadataKeySpaceCommon, foundation::Value("Album")),
        MetadataItem("stik", MetadataKeySpaceiTunes, foundation::Value(14)),
    };
    session->setMetadata(items);

    auto outcome = exportAndWait(session);
    ASSERT_EQ(outcome.status, ExportSessionStatus::Completed) << (outcome.error ? outcome.error->message : "");
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.handlerCalls, 1);
    EXPECT_TRUE(outcome.handlerOnOtherThread);
    EXPECT_FLOAT_EQ(session->progress(), 1.0f);

    const std::string stream = probe(out, "stream=codec_name,profile,sample_rate,channels");
    EXPECT_NE(stream.find("codec_name=aac"), std::string::npos) << stream;
    EXPECT_NE(stream.find("profile=LC"), std::string::npos) << stream;
    EXPECT_NE(stream.find("sample_rate=44100"), std::string::npos) << stream;
    EXPECT_NE(stream.find("channels=2"), std::string::npos) << stream;
    const std::string format = probe(out, "format=duration,bit_rate:format_tags=major_brand,title,artist,album");
    EXPECT_NE(format.find("TAG:major_brand=M4A "), std::string::npos) << format;
    EXPECT_NE(format.find("TAG:title=Tön Title"), std::string::npos) << format;
    EXPECT_NE(format.find("TAG:artist=Band"), std::string::npos) << format;
    EXPECT_NE(format.find("TAG:album=Album"), std::string::npos) << format;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(format, m, std::regex("duration=([0-9.]+)")));
    EXPECT_NEAR(std::stod(m[1]), 2.5, kAacFrame);

    // The encoder delay is hidden by an edit list, so decoders give exactly the range.
    EXPECT_NEAR(double(media_test::decodeStereo(out).size() / 2), 2.5 * 44100, 1024);
}

TEST(MediaExportSession, MediaKindBecomesTheStikAtom) {
    media_test::TempDir dir;
    // Two different values show that the number from the metadata is written, not a fixed one.
    for (int kind : {14, 27}) {
        SCOPED_TRACE(kind);
        const std::string out = dir / ("tone-" + std::to_string(kind) + ".m4r");
        auto session = makeSession(fixture("tone.m4a"), out, 0, 1000);
        session->setMetadata({MetadataItem("stik", MetadataKeySpaceiTunes, foundation::Value(kind))});
        ASSERT_EQ(exportAndWait(session).status, ExportSessionStatus::Completed);
        const auto listed = runTool({"AtomicParsley", out, "-t"});
        // Both output streams are searched, so the test does not depend on which one the tool
        // prints its list to.
        const std::string atoms = listed.out + listed.err;
        // The word boundaries keep 14 from matching inside a longer number such as 114.
        EXPECT_TRUE(std::regex_search(atoms, std::regex("Atom \"stik\" contains: .*\\b" + std::to_string(kind) + "\\b")))
            << atoms;
        EXPECT_EQ(atoms.find("nam\" contains"), std::string::npos) << "no title was given";
    }
}

TEST(MediaExportSession, UntaggedToneStillGetsItsGaplessLine) {
    media_test::TempDir dir;
    const std::string out = dir / "untagged.m4a";
    auto session = makeSession(fixture("tone.m4a"), out, 0, 1000);
    ASSERT_EQ(exportAndWait(session).status, ExportSessionStatus::Completed);
    // mutagen finds the line in the tag list made for it; ffprobe still reads the whole file.
    auto read = runTool({"/usr/bin/python3", "-c",
                         "import sys, mutagen; f = mutagen.File(sys.argv[1]); "
                         "print(bytes(f.tags['----:com.apple.iTunes:iTunSMPB'][0]).decode(), list(f.tags.keys()))",
                         out});
    // One second is 44100 samples. With 1024 samples of encoder delay that makes 45124, which
    // needs 45 frames of 1024, or 46080 samples, leaving 956 as end padding. The key list after
    // the text proves that no other tag was written.
    EXPECT_EQ(read.out, gaplessInfoText(GaplessInfo{1024, 1024 * 45 - 1024 - 44100, 44100}) +
                            " ['----:com.apple.iTunes:iTunSMPB']\n")
        << read.err;
    EXPECT_NEAR(double(media_test::decodeStereo(out).size() / 2), 44100, 1024);
}

// The ramps are measured on what a decoder gets back from the file.
TEST(MediaExportSession, FadeIsAudibleInTheDecodedFile) {
    struct Case {
        int from, to;
        bool fade;
        bool quietStart, quietEnd;
    };
    const Case cases[] = {
        {300, 2800, true, true, true},
        {300, 2301, true, true, false},  // 2001 ms: fade-in only
        {300, 2800, false, false, false},
    };
    media_test::TempDir dir;
    // Reference level: one second of the source, starting one second in. The limits below are
    // fractions of it, so they hold whatever the tone's loudness.
    const double full = media_test::rms(media_test::decodeStereo(fixture("tone.flac")), 44100, 44100);
    const size_t window = 441;                   // 10 ms
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "-" << c.to << (c.fade ? " fade" : ""));
        const std::string out = dir / "fade.m4r";
        auto session = makeSession(fixture("tone.flac"), out, c.from, c.to);
        if (c.fade) session->setAudioMix(fadeMix(session->asset()->tracks().front()->trackID(), c.from, c.to));
        ASSERT_EQ(exportAndWait(session).status, ExportSessionStatus::Completed);
        auto pcm = media_test::decodeStereo(out);
        const size_t frames = pcm.size() / 2;
        ASSERT_NEAR(double(frames), (c.to - c.from) * 44.1, 1024);

        const double start = media_test::rms(pcm, 0, window);
        // Frame 48510 lies past the fade-in, which ends at frame 44100, and before the fade-out of
        // the 2.5 s case, which starts at frame 66150, so full level is expected with or without a
        // fade.
        const double middle = media_test::rms(pcm, 1000 * 441 / 10 + 4410, window);  // 1.1 s in
        // Decoders may play out the last AAC frame whole; the range ends inside it.
        const size_t expected = size_t((c.to - c.from) * 44.1);
        // Measured back from the requested length, not from the decoded one. For 2500 ms the
        // window covers frames 109809 to 110250, where the fade-out has fallen to 1% or less.
        const double end = media_test::rms(pcm, expected - window, window);
        EXPECT_NEAR(middle, full, 0.1 * full);
        if (c.quietStart) EXPECT_LT(start, 0.05 * full); else EXPECT_GT(start, 0.8 * full);
        if (c.quietEnd) {
            EXPECT_LT(end, 0.05 * full);
        } else {
            EXPECT_GT(end, 0.8 * full);
        }
        // Halfway through the fade-in the level is about half.
        if (c.fade) {
            // The window is centred on frame 22050, half a second in, where the linear ramp passes
            // 0.5.
            EXPECT_NEAR(media_test::rms(pcm, 22050 - window / 2, window), 0.5 * full, 0.1 * full);
        }
        // The cases share one output name, so removing it ensures that the next case measures its
        // own export.
        std::filesystem::remove(out);
    }
}

TEST(MediaExportSession, FailuresReportAnErrorAndLeaveNoFile) {
    media_test::TempDir dir;
    struct Case {
        const char* name;
        std::string source;
        std::string out;
        int from, to;
    };
    // Occupies the output path of the last case with a folder before the export tries to write
    // there.
    std::filesystem::create_directories(dir.path() / "file-not-dir");
    const Case cases[] = {
        {"range starts at the end", fixture("tone.flac"), dir / "a.m4r", 3000, 4000},
        {"range beyond the end", fixture("tone.flac"), dir / "b.m4r", 5000, 6000},
        {"corrupt source", fixture("corrupt.mp3"), dir / "c.m4r", 0, 1000},
        {"empty source", fixture("empty.m4a"), dir / "d.m4r", 0, 1000},
        {"truncated source", fixture("truncated.m4a"), dir / "e.m4r", 0, 1000},
        // The header promises three seconds, the data holds half of that.
        {"range in the missing part", fixture("truncated.mp3"), dir / "f.m4r", 2200, 2900},
        {"protected source", fixture("protected.m4p"), dir / "g.m4r", 0, 1000},
        {"output folder missing", fixture("tone.flac"), dir / "missing/h.m4r", 0, 1000},
        {"output is a folder", fixture("tone.flac"), dir / "file-not-dir", 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = makeSession(c.source, c.out, c.from, c.to);
        ASSERT_TRUE(session);
        auto outcome = exportAndWait(session);
        EXPECT_EQ(outcome.status, ExportSessionStatus::Failed);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_FALSE(outcome.error->message.empty());
        EXPECT_EQ(outcome.handlerCalls, 1);
        // The folder in that case was made by the test itself, so its existence says nothing about
        // leftovers.
        if (std::string(c.name) != "output is a folder") {
            EXPECT_FALSE(std::filesystem::exists(c.out));
        }
    }

    // A wrong file type or preset is refused too.
    auto wrongType = makeSession(fixture("tone.flac"), dir / "i.m4r", 0, 1000);
    // The setter accepts the type and the export then fails, whereas an unknown preset already
    // yields no session.
    wrongType->setOutputFileType("public.mp3");
    EXPECT_EQ(exportAndWait(wrongType).status, ExportSessionStatus::Failed);
    EXPECT_FALSE(ExportSession::exportSessionWithAsset(open(fixture("tone.flac")), "NoSuchPreset"));
}

// Counterpart of the missing-part case above: the first second lies within the data that is
// present, so damage further on must not fail the export.
TEST(MediaExportSession, TruncatedMp3ExportsWhatIsThere) {
    media_test::TempDir dir;
    const std::string out = dir / "t.m4r";
    auto session = makeSession(fixture("truncated.mp3"), out, 0, 1000);
    EXPECT_EQ(exportAndWait(session).status, ExportSessionStatus::Completed);
}

TEST(MediaExportSession, CancellationStopsAndRemovesTheFile) {
    media_test::TempDir dir;
    // Cancelled before it starts.
    auto early = makeSession(fixture("tone.flac"), dir / "early.m4r", 0, 2000);
    // A cancel made before the start must be remembered: the later export call ends as Cancelled
    // and still calls its handler once.
    early->cancelExport();
    auto outcome = exportAndWait(early);
    EXPECT_EQ(outcome.status, ExportSessionStatus::Cancelled);
    EXPECT_EQ(outcome.handlerCalls, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "early.m4r"));

    // Cancelled while encoding a long source.
    const std::string longSource = dir / "long.flac";
    // Two minutes of audio keep the encoder busy long enough for a cancel to land in the middle.
    runTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=300:duration=120", "-ac", "2", "-ar", "44100",
             longSource});
    const std::string out = dir / "late.m4r";
    auto session = makeSession(longSource, out, 0, 120000);
    std::atomic<int> calls{0};
    session->exportAsynchronouslyWithCompletionHandler([&] { ++calls; });
    // Waits for the first progress, so that the cancel hits a running encode and not the
    // not-yet-started state tested above.
    while (session->progress() == 0.0f && session->status() != ExportSessionStatus::Completed)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    session->cancelExport();
    // The wait comes before the checks on the counter and the file, because cancelExport is called
    // while the export is still working on another thread.
    EXPECT_EQ(session->waitUntilFinished(), ExportSessionStatus::Cancelled);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_LT(session->progress(), 1.0f);
    EXPECT_FALSE(std::filesystem::exists(out));

    // Shutting the process's background work down (termination) cancels a running export too.
    const std::string ended = dir / "ended.m4r";
    auto running = makeSession(longSource, ended, 0, 120000);
    running->exportAsynchronouslyWithCompletionHandler([] {});
    while (running->progress() == 0.0f && running->status() != ExportSessionStatus::Completed)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This acts on the process-wide shared object rather than on one session, so it comes after
    // the other exports here.
    foundation::BackgroundWork::shared().shutdown();
    EXPECT_EQ(running->waitUntilFinished(), ExportSessionStatus::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(ended));
}

}  // namespace

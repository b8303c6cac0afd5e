/*
 * Exports segments of fixture songs through the sound manager and reads the tones back from the
 * documents folder for codec, length, tags and loudness. An export reports asynchronously, so a
 * test first selects a song, then starts the trim, and waits for the delegate's result before it
 * trusts the counts or the files. The failure cases use the same path but expect a bad result or,
 * with no song selected, no report. The fade ramps and the metadata copying are also checked
 * directly, without an export.
 */
#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

class TrimmerTest : public SoundTest {
protected:
    // An ASSERT needs a void function and ends only this helper, so after a failed load the
    // calling test still runs on.
    void loadSong() { ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), "Song", "Band"))); }
    fs::path docs() const { return foundation::Container::documents(); }
};

}  // namespace

TEST_F(TrimmerTest, RingtoneWithFadeIsAnAacM4rWithTagsAndRamps) {
    loadSong();
    manager->setFade(true);
    manager->startTrimmAndSaveFrom(1000, 6000, false);
    ASSERT_TRUE(waitForTrimResult());
    ASSERT_EQ(delegate->trimOK, 1);
    ASSERT_EQ(documents(), std::vector<std::string>{"Song-Band.m4r"});  // nothing else left behind

    const fs::path out = docs() / "Song-Band.m4r";
    auto info = probe(out);
    EXPECT_EQ(info["codec_name"], "aac");
    EXPECT_EQ(info["profile"], "LC");
    EXPECT_EQ(info["sample_rate"], "44100");
    EXPECT_EQ(info["TAG:major_brand"], "M4A ");
    // The tolerance is one AAC frame of 1024 samples, about 23 ms at 44.1 kHz.
    EXPECT_NEAR(probedDuration(out), 5.0, 1024.0 / 44100);
    EXPECT_EQ(info["TAG:title"], "Song");
    EXPECT_EQ(info["TAG:artist"], "Band");
    EXPECT_EQ(info["TAG:album"], "Album");
    EXPECT_EQ(stik(out), 14) << atoms(out);
    // The song's tags and the mark, and nothing about the writing library.
    EXPECT_EQ(atomNames(out), (std::vector<std::string>{"\xC2\xA9nam", "\xC2\xA9" "ART", "\xC2\xA9" "alb", "stik"}));

    // The fixture is a steady sine, so the level follows the volume ramps.
    const auto pcm = decodeMono(out);
    // The tone lasts 5 s, with ramps over its first and last second, so seconds 2 to 3 give the
    // undisturbed level. The other limits are fractions of it: on a silent file they would shrink
    // to zero and the near checks would pass, hence the minimum below.
    const double full = rms(pcm, 2, 3);
    ASSERT_GT(full, 0.02);
    EXPECT_LT(rms(pcm, 0, 0.03), 0.05 * full);
    // A window centred on 0.5 s of a linear one-second ramp averages half the level.
    EXPECT_NEAR(rms(pcm, 0.45, 0.55), 0.5 * full, 0.05 * full);
    EXPECT_NEAR(rms(pcm, 1.2, 1.3), full, 0.03 * full);
    EXPECT_NEAR(rms(pcm, 3.7, 3.8), full, 0.03 * full);
    EXPECT_NEAR(rms(pcm, 4.45, 4.55), 0.5 * full, 0.05 * full);
    EXPECT_LT(rms(pcm, 4.97, 5.0), 0.05 * full);
}

TEST_F(TrimmerTest, TextToneWithoutFadeKeepsFullLevel) {
    loadSong();
    // Fade is not set here, so the test relies on the fixture starting with it off.
    manager->startTrimmAndSaveFrom(500, 3500, true);
    ASSERT_TRUE(waitForTrimResult());
    ASSERT_EQ(delegate->trimOK, 1);
    const fs::path out = docs() / "Song-Band (Text Tone).m4r";
    EXPECT_EQ(stik(out), 27) << atoms(out);
    const auto pcm = decodeMono(out);
    const double full = rms(pcm, 1, 2);
    ASSERT_GT(full, 0.02);
    // With a fade-in this window would sit at roughly 6% of full level, so ramps applied by
    // mistake show clearly at both ends.
    EXPECT_NEAR(rms(pcm, 0.02, 0.1), full, 0.03 * full);
    EXPECT_NEAR(rms(pcm, 2.9, 2.98), full, 0.03 * full);
}

TEST(FadeRamps, FollowTheSegment) {
    using media::Time;
    struct Case {
        double from, to;
        std::vector<std::pair<double, float>> volumes;  // ms -> volume
    };
    // Times are on the song's clock, not relative to the segment. Each ramp lasts 1000 ms: for
    // 5000 to 7002 the fade-out starts at 6002, so 6502 is halfway down. A 600 ms segment keeps
    // the same slope instead of squeezing the ramp, so 300 ms in gives 0.3.
    const Case cases[] = {
        {0, 30000, {{-1, 0}, {0, 0}, {500, 0.5f}, {1000, 1}, {28999, 1}, {29500, 0.5f}, {30000, 0}}},
        {5000, 7001, {{4999, 0}, {5500, 0.5f}, {6999, 1}, {7500, 1}}},        // 2001 ms: fade-in only
        {5000, 7002, {{4999, 0}, {6001, 1}, {6502, 0.5f}, {7002, 0}}},        // 2002 ms: both
        {5000, 5600, {{5300, 0.3f}, {5599, 0.599f}}},                         // never reaches full level
    };
    for (const auto& c : cases) {
        media::AudioMixInputParameters p;
        KTSound::addFadeRamps(p, c.from, c.to);
        for (auto [ms, volume] : c.volumes) {
            EXPECT_NEAR(p.volumeAt(Time::fromMilliseconds(ms)), volume, 0.002) << c.from << "-" << c.to << " at " << ms;
        }
    }
}

TEST(TrimmerMetadata, CopiesEveryMatchingItemInOrder) {
    using media::MetadataItem;
    std::vector<MetadataItem> source = {
        MetadataItem("title", media::MetadataKeySpaceCommon, "First"),
        MetadataItem("artist", media::MetadataKeySpaceCommon, "Band"),
        MetadataItem("title", media::MetadataKeySpaceCommon, "Second"),
    };
    source[2].setLocale("de_DE");
    std::vector<MetadataItem> copies;
    KTSoundTrimmer::_addMetadataTo(copies, "title", source);
    // No item has this key, so the call must add nothing and leave the two titles already copied
    // in place.
    KTSoundTrimmer::_addMetadataTo(copies, "albumName", source);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], source[0]);
    EXPECT_EQ(copies[1], source[2]);
}

TEST_F(TrimmerTest, ExportRangeAndMixFollowTheSelection) {
    loadSong();
    manager->setFade(false);
    ASSERT_TRUE(manager->trimmer()->trimmAndSaveSoundFrom(1234.9, 3000, false));
    // The session is inspected before waiting, as its range and mix are already set when the trim
    // call returns.
    auto session = manager->trimmer()->lastExportSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->timeRange().start(), media::Time::make(1234, 1000));  // truncated, not rounded
    EXPECT_EQ(session->timeRange().end(), media::Time::make(3000, 1000));
    const auto& params = session->audioMix()->inputParameters();
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0]->trackID(), session->asset()->tracksWithMediaType(media::MediaTypeAudio)[0]->trackID());
    ASSERT_EQ(params[0]->points().size(), 1u);  // fade off: full volume from the start
    EXPECT_EQ(params[0]->points()[0].startVolume, 1.0f);
    ASSERT_TRUE(waitForTrimResult());
    EXPECT_EQ(delegate->trimOK, 1);
}

TEST_F(TrimmerTest, ExportsRunningTogetherTakeTheirOwnNames) {
    loadSong();
    manager->startTrimmAndSaveFrom(0, 2000, false);
    // Started before the main loop has run for the first export, so the name is already wanted by
    // a tone that has not been reported yet.
    manager->startTrimmAndSaveFrom(2000, 4000, false);
    ASSERT_TRUE(waitForTrimResult(2));
    EXPECT_EQ(delegate->trimOK, 2);
    // Listed by name, not by start: "-" sorts before ".".
    EXPECT_EQ(documents(), (std::vector<std::string>{"Song-Band-1.m4r", "Song-Band.m4r"}));
    for (const auto& name : documents()) EXPECT_NEAR(probedDuration(docs() / name), 2.0, 1024.0 / 44100);
}

TEST_F(TrimmerTest, UnusableSourcesAndSegmentsFailWithoutLeavingFiles) {
    struct Case {
        const char* file;
        double from, to;
    };
    const Case cases[] = {
        {"corrupt.mp3", 0, 2000},
        {"empty.mp3", 0, 2000},
        {"truncated.m4a", 5000, 7000},    // the tags promise eight seconds, the data stops at two
        {"Song-Band.mp3", 8000, 12000},   // starts at the end
        {"Song-Band.mp3", 20000, 30000},  // starts beyond it
    };
    for (const auto& c : cases) {
        // The cases share one delegate, so without the reset the second failure would count as 2.
        delegate->trimBad = delegate->trimOK = 0;
        // A song that the library saw as playable may since have been damaged.
        ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture(c.file), "Broken", "File")));
        manager->startTrimmAndSaveFrom(c.from, c.to, false);
        ASSERT_TRUE(waitForTrimResult()) << c.file;
        EXPECT_EQ(delegate->trimBad, 1) << c.file;
        EXPECT_EQ(delegate->trimOK, 0) << c.file;
        EXPECT_TRUE(documents().empty()) << c.file;
    }
}

TEST_F(TrimmerTest, UnwritableDocumentsFailTheSave) {
    loadSong();
    // Done after loading, so that only the save can fail.
    makeDocumentsUnwritable();
    manager->startTrimmAndSaveFrom(0, 2000, false);
    ASSERT_TRUE(waitForTrimResult());
    EXPECT_EQ(delegate->trimBad, 1);
}

TEST_F(TrimmerTest, NothingLoadedIsRefusedSilently) {
    EXPECT_FALSE(manager->trimmer()->trimmAndSaveSoundFrom(0, 1000, false));
    // The condition never holds, so the loop runs for the full 0.1 s and a report queued by
    // mistake would have time to arrive before the count is checked.
    foundation::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(delegate->trimResults(), 0);
}

// Every tone format, ringtone and text tone, read back by independent readers: ffprobe (codec,
// length), mutagen (each format's own tags, length) and GStreamer's discoverer (length).
#include <nlohmann/json.hpp>

#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

// The system's Python, which has mutagen (a virtual environment's may not).
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// What mutagen reads: the length, the tags through its format-neutral ("easy") view, and for MP3
// the ID3 version and whether the LAME info tag was found.
nlohmann::json mutagenReading(const fs::path& file) {
    static const char* script = R"(
import json, sys, mutagen
f = mutagen.File(sys.argv[1], easy=True)
out = {"length": f.info.length, "tags": {k: list(v) for k, v in (f.tags or {}).items()}}
if hasattr(f.info, "encoder_info"):
    out["encoder"] = f.info.encoder_info
    out["vbr"] = str(f.info.bitrate_mode)
    raw = mutagen.File(sys.argv[1])
    out["id3"] = list(raw.tags.version)
print(json.dumps(out))
)";
    auto r = runTool({python(), "-c", script, file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json::object();
}

// The length GStreamer's discoverer reports, in seconds; -1 when it says none.
double discoveredLength(const fs::path& file) {
    auto r = runTool({"gst-discoverer-1.0", file.string()});
    std::smatch m;
    if (!std::regex_search(r.out, m, std::regex(R"(Duration: (\d+):(\d+):(\d+\.\d+))"))) return -1;
    return std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
}

class ToneFormatTest : public SoundTest {
protected:
    fs::path docs() const { return foundation::Container::documents(); }
};

}  // namespace

TEST_F(ToneFormatTest, EveryFormatCarriesItsTagsAndTheExactLength) {
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), "Song", "Band")));
    struct Case {
        KTToneFormat format;
        const char* codec;
        // ffprobe's own length reading may miss by this many samples (it ignores the MP3 info
        // tag's encoder delay and padding, which it honours when decoding).
        double probeSlack;
        // The ffmpeg tool decodes AAC in MPEG-4 to the end of the last frame (it keeps the
        // encoder's padding that the edit list leaves out).
        double decodeSlack;
    };
    const Case cases[] = {
        {KTToneFormat::M4R, "aac", 0, 1024},
        {KTToneFormat::M4A, "aac", 0, 1024},
        {KTToneFormat::Ogg, "vorbis", 0, 0},
        {KTToneFormat::MP3, "mp3", 3 * 1152, 0},
    };
    // 7.655 s: in milliseconds an MPEG-4 edit list would round it to 7.656 s.
    const double fromMs = 300, toMs = 7955;
    const double seconds = (toMs - fromMs) / 1000;
    const double sample = 1.0 / 44100;
    int saves = 0;
    for (const auto& c : cases) {
        const std::string ext = toneFormatExtension(c.format);
        for (bool textTone : {false, true}) {
            SCOPED_TRACE(ext + (textTone ? " text tone" : " ringtone"));
            ASSERT_TRUE(manager->trimmer()->trimmAndSaveSoundFrom(fromMs, toMs, textTone, c.format));
            ASSERT_TRUE(waitForTrimResult(++saves));
            ASSERT_EQ(delegate->trimBad, 0);
            const fs::path out = docs() / ((textTone ? "Song-Band (Text Tone)" : "Song-Band") + ext);
            ASSERT_TRUE(fs::exists(out)) << testing::PrintToString(documents());

            auto info = probe(out);
            EXPECT_EQ(info["codec_name"], c.codec);
            EXPECT_EQ(info["sample_rate"], "44100");
            EXPECT_EQ(info["channels"], "2");
            EXPECT_NEAR(probedDuration(out), seconds, sample + c.probeSlack * sample);
            // Decoded, every format holds the segment.
            const double decoded = double(decodeMono(out).size()) / 44100;
            EXPECT_GE(decoded, seconds - 2 * sample);
            EXPECT_LE(decoded, seconds + 2 * sample + c.decodeSlack * sample);

            auto read = mutagenReading(out);
            EXPECT_NEAR(read.value("length", -1.0), seconds, 1.5 * sample) << read.dump();
            EXPECT_NEAR(discoveredLength(out), seconds, 1.5 * sample);
            const auto tags = read["tags"];
            EXPECT_EQ(tags.value("title", nlohmann::json::array()), nlohmann::json::array({"Song"})) << read.dump();
            EXPECT_EQ(tags.value("artist", nlohmann::json::array()), nlohmann::json::array({"Band"})) << read.dump();
            EXPECT_EQ(tags.value("album", nlohmann::json::array()), nlohmann::json::array({"Album"})) << read.dump();

            // Only the iPhone's file carries the tone-kind mark.
            EXPECT_EQ(stik(out), c.format == KTToneFormat::M4R ? (textTone ? 27 : 14) : -1);
            if (c.format == KTToneFormat::M4A) {
                EXPECT_EQ(info["TAG:major_brand"], "M4A ");
            }
            if (c.format == KTToneFormat::MP3) {
                EXPECT_EQ(read["id3"], nlohmann::json::array({2, 3, 0})) << read.dump();
                EXPECT_EQ(read.value("encoder", "").rfind("LAME", 0), 0u) << read.dump();
                EXPECT_EQ(read.value("vbr", ""), "BitrateMode.VBR") << read.dump();
                const double kbps = std::stod(probe(out, "format=bit_rate")["bit_rate"]) / 1000;
                // The fixture is a plain sine, which LAME's V2 codes far below its usual ~190 kb/s.
                EXPECT_GT(kbps, 20);
                EXPECT_LT(kbps, 260);
            }
        }
    }
    // Nothing but the eight tones is left (no partial files, no markers).
    EXPECT_EQ(documents().size(), 8u) << testing::PrintToString(documents());
}

TEST_F(ToneFormatTest, AFailedExportLeavesNothingInAnyFormat) {
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), "Song", "Band")));
    int reports = 0;
    for (const auto& f : allToneFormats()) {
        SCOPED_TRACE(f.name);
        // Past the end of the song: the export fails after the name was claimed.
        ASSERT_TRUE(manager->trimmer()->trimmAndSaveSoundFrom(9000, 12000, false, f.format));
        ASSERT_TRUE(waitForTrimResult(++reports));
        EXPECT_TRUE(documents().empty()) << testing::PrintToString(documents());
    }
    EXPECT_EQ(delegate->trimBad, reports);
    EXPECT_EQ(delegate->trimOK, 0);
}

TEST_F(ToneFormatTest, CrashLeftoversOfEveryFormatAreCleanedUp) {
    const auto docs = foundation::Container::documents();
    fs::create_directories(docs);
    for (const auto& f : allToneFormats()) {
        const std::string name = std::string("Crashed.") + f.name;
        std::ofstream(docs / name).flush();
        std::ofstream(docs / ("." + name + ".partial")) << "half a tone";
        std::ofstream(docs / ("." + name + ".export")).flush();
        std::ofstream(docs / (std::string("Kept.") + f.name)) << "a whole tone";
    }
    EXPECT_EQ(KTSound::removeUnfinishedExports(), 12);
    EXPECT_EQ(documents(), (std::vector<std::string>{"Kept.m4a", "Kept.m4r", "Kept.mp3", "Kept.ogg"}));
}

TEST(ToneFormatNames, ParseAndList) {
    EXPECT_EQ(toneFormatNamed("ogg"), KTToneFormat::Ogg);
    EXPECT_EQ(toneFormatNamed("MP3"), KTToneFormat::MP3);
    EXPECT_EQ(toneFormatNamed(".m4a"), KTToneFormat::M4A);
    EXPECT_EQ(toneFormatNamed("m4r"), KTToneFormat::M4R);
    EXPECT_EQ(toneFormatNamed("wav"), std::nullopt);
    EXPECT_EQ(toneFormatNamed(""), std::nullopt);
    EXPECT_EQ(toneFormatNamed("oggg"), std::nullopt);
    EXPECT_EQ(toneFormatNameList(), "m4r, m4a, ogg or mp3");
}

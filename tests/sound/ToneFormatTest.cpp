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

// Tags a song with mutagen (an independent writer): an emoji title and artist, and the pictures
// given as TYPE:MIME:FILE (ID3/FLAC picture types; 3 is the front cover), in that order.
void tagSong(const fs::path& song, const std::vector<std::string>& pictures) {
    static const char* script = R"(
import sys
from mutagen.id3 import ID3, APIC, TIT2, TPE1
from mutagen.flac import FLAC, Picture
from mutagen.mp4 import MP4, MP4Cover
path, pics = sys.argv[1], [p.split(":", 2) for p in sys.argv[2:]]
title, artist = "Sun \U0001F31E Song", "B\u00e4nd \U0001F3B8"
if path.endswith(".mp3"):
    t = ID3()
    t.add(TIT2(encoding=3, text=title)); t.add(TPE1(encoding=3, text=artist))
    for kind, mime, f in pics:
        t.add(APIC(encoding=3, mime=mime, type=int(kind), desc=kind, data=open(f, "rb").read()))
    t.save(path)
elif path.endswith(".flac"):
    t = FLAC(path); t["title"] = title; t["artist"] = artist
    for kind, mime, f in pics:
        p = Picture(); p.type = int(kind); p.mime = mime; p.data = open(f, "rb").read(); t.add_picture(p)
    t.save()
else:
    t = MP4(path); t["\xa9nam"] = title; t["\xa9ART"] = artist
    t["covr"] = [MP4Cover(open(f, "rb").read(), MP4Cover.FORMAT_PNG if m == "image/png" else MP4Cover.FORMAT_JPEG)
                 for _, m, f in pics]
    t.save()
)";
    std::vector<std::string> argv{python(), "-c", script, song.string()};
    argv.insert(argv.end(), pictures.begin(), pictures.end());
    auto r = runTool(argv);
    ASSERT_EQ(r.status, 0) << r.err;
}

// The tone's title, artist and pictures as mutagen reads them; each picture's bytes are saved
// beside the tone (TONE.picN.jpg or .png) for other readers.
nlohmann::json tagsAndPictures(const fs::path& tone) {
    static const char* script = R"(
import json, sys, base64, mutagen
from mutagen.flac import Picture
path = sys.argv[1]
f = mutagen.File(path)
t = f.tags
if path.endswith(".mp3"):
    title, artist = str(t["TIT2"]), str(t["TPE1"])
    pics = [(a.mime, a.data) for a in t.getall("APIC")]
elif path.endswith(".ogg"):
    title, artist = t["title"][0], t["artist"][0]
    pics = [(p.mime, p.data) for p in (Picture(base64.b64decode(b)) for b in t.get("metadata_block_picture", []))]
else:
    title, artist = t["\xa9nam"][0], t["\xa9ART"][0]
    pics = [("image/png" if c.imageformat == c.FORMAT_PNG else "image/jpeg", bytes(c)) for c in t.get("covr", [])]
out = {"title": title, "artist": artist, "pictures": []}
for i, (mime, data) in enumerate(pics):
    name = "%s.pic%d.%s" % (path, i, "png" if mime == "image/png" else "jpg")
    open(name, "wb").write(data)
    out["pictures"].append({"mime": mime, "file": name, "bytes": len(data)})
print(json.dumps(out))
)";
    auto r = runTool({python(), "-c", script, tone.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json::object();
}

std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
            if (c.format == KTToneFormat::M4A || c.format == KTToneFormat::M4R) {
                // The gapless line beside the edit list: the encoder's delay, the padding to the
                // last whole frame (as many frames as ffprobe counts), and the tone's length.
                const std::string listed = atoms(out);
                std::smatch m;
                ASSERT_TRUE(std::regex_search(
                    listed, m, std::regex("iTunSMPB\\] contains:  00000000 ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{16})( 00000000){8}\n")))
                    << listed;
                const long delay = std::stol(m[1], nullptr, 16), padding = std::stol(m[2], nullptr, 16);
                const long length = std::stol(m[3], nullptr, 16);
                EXPECT_EQ(delay, 1024);
                EXPECT_NEAR(double(length), seconds * 44100, 1);
                const long frames = std::stol(probe(out, "stream=nb_frames")["nb_frames"]);
                EXPECT_EQ(delay + length + padding, frames * 1024);
                EXPECT_LT(padding, 1024);
            }
            if (c.format == KTToneFormat::MP3) {
                EXPECT_EQ(read["id3"], nlohmann::json::array({2, 4, 0})) << read.dump();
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

TEST_F(ToneFormatTest, TheSongsPictureAndEmojiTagsReachEveryFormat) {
    const fs::path songs = home() / "songs";
    fs::create_directories(songs);
    // Pictures: a large landscape JPEG, a portrait one, a small PNG, a back cover and a damaged JPEG.
    auto picture = [&](const std::string& name, const std::string& size) {
        const fs::path file = songs / name;
        auto r = runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size, "-frames:v", "1",
                          file.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return file.string();
    };
    const std::string landscape = picture("landscape.jpg", "1200x800"), portrait = picture("portrait.jpg", "800x1000"),
                      small = picture("small.png", "300x200"), back = picture("back.png", "64x64");
    const fs::path damaged = songs / "damaged.jpg";
    {
        std::string bytes = fileBytes(landscape).substr(0, 600);
        for (std::size_t i = 200; i < bytes.size(); ++i) bytes[i] = char(i * 7);
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    struct Source {
        const char* name;
        std::vector<std::string> pictures;
        // What the tone's picture should be: codec, width, height; no codec for none.
        const char* codec;
        int width, height;
        bool sameBytes;  // small enough to be carried as it came
    };
    const Source sources[] = {
        // The front cover is taken even when another picture comes first.
        {"flac.flac", {"4:image/png:" + back, "3:image/jpeg:" + landscape}, "mjpeg", 600, 400, false},
        {"mp3.mp3", {"3:image/png:" + small}, "png", 300, 200, true},
        {"m4a.m4a", {"3:image/jpeg:" + portrait}, "mjpeg", 480, 600, false},
        {"damaged.mp3", {"3:image/jpeg:" + damaged.string()}, nullptr, 0, 0, false},
    };
    const std::string title = "Sun \U0001F31E Song", artist = "B\u00e4nd \U0001F3B8";
    const std::pair<KTToneFormat, std::string> formats[] = {
        {KTToneFormat::M4R, ".m4r"}, {KTToneFormat::Ogg, ".ogg"}, {KTToneFormat::MP3, ".mp3"}};
    int saves = 0;
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const fs::path song = songs / source.name;
        auto made = runTool({"ffmpeg", "-v", "error", "-y", "-i", fixture("Song-Band.mp3").string(), "-map", "0:a",
                             "-map_metadata", "-1", "-t", "3", song.string()});
        ASSERT_EQ(made.status, 0) << made.err;
        tagSong(song, source.pictures);
        // The library's title names the file; the tags come from the song itself.
        const std::string stem = song.stem().string();
        ASSERT_TRUE(manager->selectedItemsChanged(songItem(song, stem, "Band")));
        for (const auto& [format, ext] : formats) {
            SCOPED_TRACE(ext);
            m_log.clear();
            ASSERT_TRUE(manager->trimmer()->trimmAndSaveSoundFrom(0, 2000, false, format));
            ASSERT_TRUE(waitForTrimResult(++saves));
            ASSERT_EQ(delegate->trimBad, 0);
            const fs::path tone = foundation::Container::documents() / (stem + "-Band" + ext);
            ASSERT_TRUE(fs::exists(tone)) << testing::PrintToString(documents());

            // mutagen: the tags and the pictures.
            const auto read = tagsAndPictures(tone);
            EXPECT_EQ(read.value("title", ""), title);
            EXPECT_EQ(read.value("artist", ""), artist);
            const auto pictures = read.value("pictures", nlohmann::json::array());
            // exiftool and MediaInfo: the same tags, and the picture of the same size.
            auto exif = runTool({"exiftool", "-j", "-Title", "-Artist", "-Picture", "-CoverArt", tone.string()});
            ASSERT_EQ(exif.status, 0) << exif.err;
            const auto e = nlohmann::json::parse(exif.out).at(0);
            EXPECT_EQ(e.value("Title", ""), title) << exif.out;
            EXPECT_EQ(e.value("Artist", ""), artist) << exif.out;
            const std::string exifPicture = e.value("Picture", e.value("CoverArt", ""));
            auto info = runTool({"mediainfo", "--Inform=General;%Title%|%Performer%|%Cover%", tone.string()});
            if (!source.codec) {
                EXPECT_TRUE(pictures.empty()) << read.dump();
                EXPECT_EQ(exifPicture, "") << exif.out;
                EXPECT_EQ(info.out, title + "|" + artist + "|\n");
                EXPECT_TRUE(logged("the song's picture is left out: the picture is damaged")) << testing::PrintToString(m_log.lines());
                continue;
            }
            EXPECT_EQ(info.out, title + "|" + artist + "|Yes\n");
            ASSERT_EQ(pictures.size(), 1u) << read.dump();
            const fs::path extracted = pictures[0].at("file").get<std::string>();
            EXPECT_EQ(exifPicture, "(Binary data " + std::to_string(fs::file_size(extracted)) +
                                       " bytes, use -b option to extract)");
            EXPECT_EQ(pictures[0].value("mime", ""), std::string(source.codec) == "png" ? "image/png" : "image/jpeg");
            auto shape = runTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                                  "csv=p=0", extracted.string()});
            EXPECT_EQ(shape.out, std::string(source.codec) + "," + std::to_string(source.width) + "," +
                                     std::to_string(source.height) + "\n");
            if (source.sameBytes) {
                EXPECT_EQ(fileBytes(extracted), fileBytes(small));
            }
        }
    }
}

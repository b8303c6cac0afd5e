#include <sys/resource.h>

#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "SoundTestSupport.h"
#include "editor/sound/SoundCommands.h"
#include "tests/support/Wav.h"

using namespace soundtest;

namespace {

using CommandResult = testsupport::ToolResult;

// Runs the real `tonesmith <args>` and captures its exit status, output and errors.
// `addressSpace` bounds the command's memory, through `prlimit --as`.
CommandResult tonesmith(const std::vector<std::string>& args, std::optional<rlim_t> addressSpace = std::nullopt) {
    // With a limit, prlimit becomes the program that is started and tonesmith its argument, so the
    // limit binds the command and not the test process.
    std::vector<std::string> argv;
    if (addressSpace) argv = {"prlimit", "--as=" + std::to_string(*addressSpace)};
    // The full path from the build folder is used, so an installed tonesmith on the search path is
    // not picked up by mistake.
    argv.push_back((fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string());
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runTool(argv);
}

class SoundCommandTest : public SoundTest {
protected:
    // The arguments are taken by value because the call edits them: "make" goes in front and
    // --home with its folder at the end, after whatever the case passes. A case therefore lists
    // just its song and options.
    CommandResult make(std::vector<std::string> args, std::optional<rlim_t> addressSpace = std::nullopt) {
        args.insert(args.begin(), "make");
        args.push_back("--home");
        args.push_back(home().string());
        return tonesmith(args, addressSpace);
    }
};

}  // namespace

TEST(SoundTime, SecondsOrMinutesAndSeconds) {
    // Expected values are milliseconds: "1:15.2" is 60 + 15.2 seconds, so 75200. After a colon the
    // seconds need two digits and must stay below 60, which is why "1:5" and "1:75" give no value.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12", 12000}, {"12.5", 12500}, {"0.25", 250}, {"1:15.2", 75200}, {"0:05", 5000}, {"10:00", 600000},
        // Exact to the millisecond, where a binary fraction would truncate one short.
        {"1.001", 1001}, {"0.007", 7}, {"2:00.003", 120003}, {"4.35", 4350},
        {"", std::nullopt}, {"-1", std::nullopt}, {"1:75", std::nullopt}, {"1:5", std::nullopt},
        {"abc", std::nullopt}, {"1e3", std::nullopt}, {"nan", std::nullopt}, {"1:2:3", std::nullopt},
    };
    for (const auto& [text, ms] : cases) {
        const auto got = parseSoundTime(text);
        // Both must hold a value or both must lack one. Stopping here on a mismatch keeps the
        // dereference below from touching an empty optional.
        ASSERT_EQ(got.has_value(), ms.has_value()) << text;
        if (ms) {
            // The comparison is exact on purpose, since a tolerance would hide a result that is
            // one millisecond short.
            EXPECT_EQ(*got, *ms) << text;
        }
    }
}

TEST_F(SoundCommandTest, MakeWritesTaggedTonesUnderFreeNames) {
    const std::string song = fixture("Song-Band.mp3").string();
    // The two time forms are mixed: from 1 s to 0:04.5 leaves 3.5 s, the duration expected below.
    auto first = make({song, "--from", "1", "--to", "0:04.5", "--fade"});
    ASSERT_EQ(first.status, 0) << first.err;
    const fs::path expected = foundation::Container::documents() / "Song-Band.m4r";
    // Standard output carries the path and a newline and nothing else, so a script can use it
    // directly; progress text belongs on standard error.
    EXPECT_EQ(first.out, expected.string() + "\n");
    EXPECT_NE(first.err.find("Saving Song-Band.m4r"), std::string::npos) << first.err;
    // The tolerance is one AAC frame of 1024 samples, about 23 ms at 44.1 kHz, because the encoder
    // works in whole frames.
    EXPECT_NEAR(probedDuration(expected), 3.5, 1024.0 / 44100);
    EXPECT_EQ(stik(expected), 14);
    EXPECT_EQ(probe(expected)["TAG:artist"], "Band");

    // Eight seconds is the longest text tone accepted; the refusal table below tries 8.1.
    auto second = make({song, "--from", "0", "--to", "8", "--text-tone"});
    ASSERT_EQ(second.status, 0) << second.err;
    // The suffix makes this a different name from the ringtone already saved, so no counter is
    // added.
    EXPECT_EQ(second.out, (foundation::Container::documents() / "Song-Band (Text Tone).m4r").string() + "\n");
    EXPECT_EQ(stik(foundation::Container::documents() / "Song-Band (Text Tone).m4r"), 27);

    // Other formats take their own free names.
    const fs::path docs = foundation::Container::documents();
    // Song-Band.m4r exists by now, yet the ogg name gets no number: a name counts as taken only
    // together with its extension.
    auto ogg = make({song, "--from", "0", "--to", "3", "--format", "ogg"});
    ASSERT_EQ(ogg.status, 0) << ogg.err;
    EXPECT_EQ(ogg.out, (docs / "Song-Band.ogg").string() + "\n");
    EXPECT_EQ(probe(docs / "Song-Band.ogg")["codec_name"], "vorbis");
    // The format is matched without regard to case, while the extension written is lower case.
    auto mp3 = make({song, "--from", "0", "--to", "3", "--format", "MP3", "--text-tone"});
    ASSERT_EQ(mp3.status, 0) << mp3.err;
    EXPECT_EQ(mp3.out, (docs / "Song-Band (Text Tone).mp3").string() + "\n");
    EXPECT_EQ(probe(docs / "Song-Band (Text Tone).mp3")["codec_name"], "mp3");
}

TEST_F(SoundCommandTest, MakeCarriesEmojiTagsAndTheSongsPicture) {
    // A FLAC song with an emoji title and a large cover, written by the ffmpeg tool.
    const fs::path cover = home() / "cover.png", song = home() / "song.flac";
    fs::create_directories(home());
    auto made = runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=900x900", "-frames:v", "1",
                         cover.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    made = runTool({"ffmpeg", "-v", "error", "-y", "-i", fixture("Song-Band.mp3").string(), "-i", cover.string(),
                    "-map", "0:a", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic", "-map_metadata", "-1",
                    "-metadata", "title=Wake \u23F0 Up \U0001F31E", "-metadata", "artist=Band", "-t", "3", song.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* format : {"mp3", "m4r"}) {
        SCOPED_TRACE(format);
        auto r = make({song.string(), "--from", "0", "--to", "2", "--format", format});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string tone = r.out.substr(0, r.out.size() - 1);
        auto exif = runTool({"exiftool", "-s3", "-Title", "-PictureMIMEType", tone});
        auto info = runTool({"mediainfo", "--Inform=General;%Title%|%Cover%|%Cover_Mime%", tone});
        if (std::string(format) == "mp3") {
            EXPECT_EQ(exif.out, "Wake \u23F0 Up \U0001F31E\nimage/png\n") << exif.err;
            EXPECT_EQ(info.out, "Wake \u23F0 Up \U0001F31E|Yes|image/png\n");
        } else {
            EXPECT_EQ(info.out, "Wake \u23F0 Up \U0001F31E|Yes|\n");
        }
        // The picture comes scaled to 600 pixels.
        auto picture = runTool({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                "stream=codec_name,width,height", "-of", "csv=p=0", tone});
        EXPECT_EQ(picture.out, "png,600,600\n");
    }
}

TEST_F(SoundCommandTest, MakeRefusesBadInputWithAClearMessage) {
    const std::string song = fixture("Song-Band.mp3").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--from", "1", "--to", "2"}, 2, "SONG is required"},
        {{song, "--from", "1"}, 2, "--to is required"},
        {{song, "--to", "1"}, 2, "--from is required (or --suggest)"},
        {{song, "--suggest", "--from", "1"}, 2, "excludes --suggest"},
        {{song, "--from", "x", "--to", "2"}, 2, "--from: bad time \"x\""},
        {{song, "--from", "3", "--to", "2"}, 2, "after --from"},
        {{song, "--from", "0", "--to", "41"}, 2, "at most 40 seconds"},
        {{song, "--from", "0", "--to", "8.1", "--text-tone"}, 2, "at most 8 seconds"},
        {{song, "--from", "0", "--to", "2", "--loud"}, 2, "unknown option --loud"},
        // A mistyped option is named before the option it leaves missing.
        {{song, "--frm", "3", "--to", "4"}, 2, "make: unknown option --frm (did you mean --from?)"},
        {{song, song, "--from", "0", "--to", "2"}, 2, "unexpected argument"},
        {{song, "--from", "0", "--to", "2", "--loudness", "-31"}, 2, "--loudness"},
        {{song, "--from", "0", "--to", "2", "--normalize", "--loudness", "-4.5"}, 2, "--loudness"},
        {{song, "--from", "0", "--to", "2", "--loudness", "nan"}, 2, "--loudness: Value nan is not a number"},
        {{song, "--from", "0", "--to", "2", "--loudness", "inf"}, 2, "--loudness: Value inf not in range"},
        {{fixture("missing.mp3").string(), "--from", "0", "--to", "2"}, 1, "no such song file"},
        {{fixture("corrupt.mp3").string(), "--from", "0", "--to", "2"}, 1, "cannot read"},
        {{fixture("empty.mp3").string(), "--from", "0", "--to", "2"}, 1, "cannot read"},
        {{song, "--from", "7", "--to", "9"}, 1, "not within the song"},
        {{song, "--from", "0", "--to", "2", "--format", "wav"}, 2, "unknown format \"wav\" (choose m4r, m4a, ogg or mp3)"},
    };
    for (const auto& c : cases) {
        auto r = make(c.args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_TRUE(documents().empty());
}

// The level stage as the command offers it, read back by the ffmpeg tool's meter.
TEST_F(SoundCommandTest, MakeNormalisesToTheAskedLoudness) {
    const std::string song = fixture("Song-Band.mp3").string();
    // The song is mono; the tone carries it on both sides at full level.
    const double source = testsupport::ebur128(song, "pan=stereo|c0=c0|c1=c0,").integrated;
    struct Case {
        std::vector<std::string> options;
        double loudness;
    };
    const Case cases[] = {
        {{}, source},                              // plain: the song's own level
        {{"--normalize"}, -14.0},                  // the default target
        {{"--loudness", "-23"}, -23.0},            // a target alone implies normalising
        {{"--normalize", "--loudness", "-8"}, -8.0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{song, "--from", "0", "--to", "5"};
        // The plain case adds nothing here, so it runs with the bare segment.
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto r = make(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Each run finds the earlier tones in place and saves under another name, so the path is
        // taken from the output, without its newline, instead of being assumed.
        const std::string tone = r.out.substr(0, r.out.find('\n'));
        const auto level = testsupport::ebur128(tone);
        EXPECT_NEAR(level.integrated, c.loudness, 1.0) << tone;
        // The peak bound applies to the plain export too, not just to the normalised ones.
        EXPECT_LE(level.truePeak, -1.0) << tone;
        // Two truth values are compared, so the test fails both when the loudness report is
        // missing after a request and when it appears without one.
        EXPECT_EQ(r.err.find("Loudness:") != std::string::npos, !c.options.empty()) << r.err;
    }
}

TEST_F(SoundCommandTest, MakeReportsAFailedSaveWithTheFolderAndWhy) {
    const auto docs = foundation::Container::documents();
    // Unwritable (or a file, when permissions do not hold), then a FIFO in the folder's place.
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {
            makeDocumentsUnwritable();
        } else {
            fs::permissions(docs, fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(docs);
            ASSERT_EQ(::mkfifo(docs.c_str(), 0600), 0);
        }
        auto r = make({fixture("Song-Band.mp3").string(), "--from", "0", "--to", "2"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("tonesmith: cannot save the tone: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(docs.string()), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(fs::status(docs).type(), fs::file_type::fifo);
}

// The figure `make` prints after "Loudness:", in LUFS.
std::optional<double> printedLoudness(const std::string& err) {
    std::smatch m;
    if (!std::regex_search(err, m, std::regex(R"(Loudness: (-?[0-9.]+) LUFS)"))) return std::nullopt;
    return std::stod(m[1]);
}

// The ceiling holds on the encoded file, whatever the source, format or option: sources that
// must be limited (full-scale white noise, a loud ADTS AAC stream, a loud 5.1 downmix, a damaged
// float WAV far over full scale) end between -1.5 and -1 dBTP as ffmpeg's meter reads them, and so
// does full-scale DC, at or under the ceiling; a normalised tone's printed loudness is the one it has.
TEST_F(SoundCommandTest, MakeKeepsEveryToneBetweenTheCeilingAndHalfADecibelUnder) {
    struct Source {
        const char* name;
        std::vector<std::string> ffmpeg;  // what makes it, from lavfi
        std::vector<const char*> formats;  // every format, and full-scale noise (the hardest) in three
    };
    const Source sources[] = {
        {"white.wav", {"-f", "lavfi", "-i", "anoisesrc=d=3:c=white:a=1:seed=1", "-ac", "2", "-c:a", "pcm_f32le"},
         {"m4r", "ogg", "mp3"}},
        {"loud.aac", {"-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:a=1:seed=2,volume=6dB", "-ac", "2", "-c:a", "aac", "-f", "adts"},
         {"m4r", "m4a"}},
        {"surround.wav",
         {"-f", "lavfi", "-i",
          "anoisesrc=d=3:c=pink:seed=6:a=0.5[a];anoisesrc=d=3:c=pink:seed=7:a=0.5[b];anoisesrc=d=3:c=pink:seed=8:a=0.5[c];"
          "anoisesrc=d=3:c=brown:seed=9:a=0.5[d];anoisesrc=d=3:c=pink:seed=10:a=0.5[e];anoisesrc=d=3:c=pink:seed=11:a=0.5[f];"
          "[a][b][c][d][e][f]join=inputs=6:channel_layout=5.1,volume=8dB",
          "-c:a", "pcm_f32le"},
         {"ogg", "mp3"}},
        {"hot.wav", {"-f", "lavfi", "-i", "aevalsrc=3.5*sin(2*PI*330*t)*lt(mod(t\\,0.25)\\,0.02)+0.3*sin(2*PI*220*t):s=44100:d=3",
                     "-ac", "2", "-c:a", "pcm_f32le"},
         {"m4r", "mp3"}},
        {"dc.wav", {"-f", "lavfi", "-i", "aevalsrc=1|1:s=44100:d=3", "-c:a", "pcm_f32le"}, {"m4a", "ogg"}},
    };
    int run = 0;
    for (const Source& source : sources) {
        const fs::path song = home() / source.name;
        std::vector<std::string> args{"ffmpeg", "-v", "error", "-y"};
        args.insert(args.end(), source.ffmpeg.begin(), source.ffmpeg.end());
        args.push_back(song.string());
        ASSERT_EQ(testsupport::runTool(args).status, 0) << source.name;
        for (const char* format : source.formats) {
            // Plain and normalised to the loudest target, in turn.
            const bool loud = run++ % 2 == 1;
            std::vector<std::string> make_args{song.string(), "--from", "0.2", "--to", "2.8", "--format", format};
            if (loud) make_args.insert(make_args.end(), {"--loudness", "-5", "--fade"});
            auto r = make(make_args);
            SCOPED_TRACE(std::string(source.name) + " " + format + (loud ? " --loudness -5" : ""));
            ASSERT_EQ(r.status, 0) << r.err;
            const auto level = testsupport::ebur128(r.out.substr(0, r.out.find('\n')));
            EXPECT_LE(level.truePeak, -1.0);
            // An encoder keeps little of a DC offset: such a tone ends quieter, never louder.
            if (source.name != std::string("dc.wav")) {
                EXPECT_GE(level.truePeak, -1.5);
            }
            if (loud) {
                const auto printed = printedLoudness(r.err);
                ASSERT_TRUE(printed) << r.err;
                EXPECT_NEAR(*printed, level.integrated, 0.2) << r.err;
            }
        }
    }
}

// A quiet song with short loud peaks (crest factor about 25 dB) is brought up only as far as 6 dB
// of limiting allows: it lands quieter than -14 LUFS, says so, and says where it landed.
TEST_F(SoundCommandTest, MakeBoundsTheLimitingNormalisingCauses) {
    const fs::path song = home() / "peaky.wav";
    ASSERT_EQ(testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "anoisesrc=d=4:c=pink:seed=12:a=0.02,aformat=channel_layouts=stereo[n];"
                                    "aevalsrc=0.99*sin(2*PI*2000*t)*lt(mod(t\\,0.5)\\,0.002)|"
                                    "0.99*sin(2*PI*2000*t)*lt(mod(t\\,0.5)\\,0.002):s=44100:d=4[c];"
                                    "[n][c]amix=inputs=2:normalize=0",
                                    "-c:a", "pcm_f32le", song.string()})
                  .status,
              0);
    const auto source = testsupport::ebur128(song);
    ASSERT_GT(source.truePeak - source.integrated, 20.0) << "fixture";
    for (const char* format : {"m4r", "mp3"}) {
        SCOPED_TRACE(format);
        auto r = make({song.string(), "--from", "0", "--to", "4", "--normalize", "--format", format});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto level = testsupport::ebur128(r.out.substr(0, r.out.find('\n')));
        EXPECT_NE(r.err.find("-14 LUFS is out of reach without more than 6 dB of limiting"), std::string::npos) << r.err;
        const auto printed = printedLoudness(r.err);
        ASSERT_TRUE(printed) << r.err;
        EXPECT_NEAR(*printed, level.integrated, 0.2);
        EXPECT_LT(level.integrated, -15.0);
        // The loudest peak came up by the gain and was limited back by no more than 6 dB.
        std::smatch gain;
        ASSERT_TRUE(std::regex_search(r.err, gain, std::regex(R"(LUFS \(\+([0-9.]+) dB\))"))) << r.err;
        EXPECT_LE(source.truePeak + std::stod(gain[1]) - level.truePeak, 6.0 + 0.6);
        EXPECT_LE(level.truePeak, -1.0);
        EXPECT_GE(level.truePeak, -1.5);
    }
}

TEST_F(SoundCommandTest, MakeRefusesASongThatEndsBeforeTheSegmentAndLeavesNothing) {
    // Ten seconds in the header, four in the file.
    const fs::path whole = home() / "ten.flac", song = home() / "cut.flac";
    // ffmpeg creates no folders, so the home folder has to exist before it writes there.
    fs::create_directories(home());
    runTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=10", whole.string()});
    fs::copy_file(whole, song);
    // The multiplication comes first, as 4 / 10 alone is zero in integers. A steady sine packs
    // evenly, so 40 percent of the bytes hold about 4 s. The segment from 2 to 8 therefore fits
    // the 10 s in the header and fails only once the audio is read.
    fs::resize_file(song, fs::file_size(whole) * 4 / 10);
    // What a crash left from an earlier export goes before the new one starts.
    const fs::path docs = foundation::Container::documents();
    fs::create_directories(docs);
    // An empty reserved name, a partial file and a marker that no process holds locked together
    // look like a crashed export.
    std::ofstream(docs / "Old.m4r").flush();
    std::ofstream(docs / ".Old.m4r.partial") << "half";
    std::ofstream(docs / ".Old.m4r.export").flush();

    auto r = make({song.string(), "--from", "2", "--to", "8"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the audio ends at"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    // The list must be empty of both the three old files and whatever the failed export made.
    // Comparing lists also prints the names that remain.
    EXPECT_EQ(documents(), std::vector<std::string>{});
}

// A LAME MP3's header counts its padding in (4.049 s for 4 s of audio): a tone to 4.04 s is a
// little short, and says so.
TEST_F(SoundCommandTest, MakeSaysWhenTheSongEndsJustBeforeTheSegment) {
    const fs::path song = home() / "padded.mp3";
    fs::create_directories(home());
    ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=4", "-ac", "2", "-c:a", "libmp3lame",
                       song.string()})
                  .status,
              0);
    ASSERT_GT(probedDuration(song), 4.04);

    auto r = make({song.string(), "--from", "2", "--to", "4.04"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("The song ends at 4.000 s, before 4.040 s: the tone is 2.000 s long, not 2.040 s"),
              std::string::npos)
        << r.err;
    EXPECT_NEAR(probedDuration(r.out.substr(0, r.out.find('\n'))), 2.0, 0.001);

    // A tone that ends where the song does says nothing of it.
    auto whole = make({song.string(), "--from", "2", "--to", "4"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err.find("The song ends"), std::string::npos) << whole.err;
}

// A header with a rate of 1 Hz once made the decoder ask for gigabytes, and under a memory limit
// the export then never ended, holding its reserved name and partial file.
TEST_F(SoundCommandTest, MakeOnAnImpossibleSampleRateUnderAMemoryLimitSaysWhyAndLeavesNothing) {
    const fs::path song = home() / "rate1.wav";
    {
        // 8-bit mono, 1 Hz, blocks of 65535 bytes, 300 KB of data.
        std::string data(300000, '\0');
        // The conversion keeps the low byte, and as 13 is odd the data runs through all 256 byte
        // values before it repeats.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13);
        testsupport::writeWav(song.string(), {1, 1, 1, 65535, 8, 65535}, data);
    }
#if defined(__SANITIZE_ADDRESS__)
    // An empty limit means that prlimit is left out, so this build still checks the message and
    // the clean-up.
    const std::optional<rlim_t> limit;  // the sanitizer's shadow memory needs far more address space
#else
    // One GiB; the cast comes before the shift so that it is done in the type of the limit.
    const std::optional<rlim_t> limit = rlim_t(1) << 30;
#endif
    auto r = make({song.string(), "--from", "0", "--to", "2"}, limit);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("sample rate of 1 Hz"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(documents(), std::vector<std::string>{});
}

// An MP3 without a frame count whose header estimates 9.2 s; the audio runs 12 s.
TEST_F(SoundCommandTest, MakeMeasuresAnEstimatedLengthBeforeRefusingASegment) {
    const fs::path song = home() / "estimated.mp3";
    // One second of noise needs large frames and eleven of silence small ones, so a length worked
    // out from the early bit rate falls short. Leaving out the Xing header removes the frame count
    // that would correct it.
    const auto generated = runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "anoisesrc=d=1:a=0.5,apad=whole_dur=12", "-ac", "2", "-ar", "44100", "-c:a",
                                    "libmp3lame", "-q:a", "9", "-write_xing", "0", song.string()});
    ASSERT_EQ(generated.status, 0) << generated.err;
    // This segment begins after the estimated end of 9.2 s but lies inside the real 12 s, so it
    // succeeds only if the length is measured.
    auto r = make({song.string(), "--from", "9.5", "--to", "11.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(documents().size(), 1u);
    // Measuring must not turn the check off: 13 s is past the real end as well.
    EXPECT_EQ(make({song.string(), "--from", "11", "--to", "13"}).status, 1);
}

TEST_F(SoundCommandTest, LibraryListsSongsAsThePickerSeesThem) {
    const fs::path music = home() / "Music";
    fs::create_directories(music);
    for (const char* name : {"Song-Band.mp3", "Song-only.ogg", "corrupt.mp3"}) fs::copy_file(fixture(name), music / name);
    auto r = tonesmith({"library", "--music-dir", music.string(), "--home", home().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The columns are title, artist, album and whether the song can be used, separated by tabs.
    EXPECT_NE(r.out.find("Song\tBand\tAlbum\tyes\n"), std::string::npos) << r.out;
    // Missing tags leave their columns empty, so the row still has three tabs.
    EXPECT_NE(r.out.find("Song\t\t\tyes\n"), std::string::npos) << r.out;
    // An unreadable file is listed under its file name and marked "no", and it counts towards the
    // three songs.
    EXPECT_NE(r.out.find("corrupt\t\t\tno"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("3 songs"), std::string::npos) << r.err;

    // Tags with control characters, backslashes or bytes that are not UTF-8 keep one line per song
    // and four columns.
    runTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", "-metadata", "title=Two\nLines\\", "-metadata",
         "artist=A\tB\x01", "-metadata", "album=Caf\xE9", (music / "odd.flac").string()});
    auto odd = tonesmith({"library", "--music-dir", music.string(), "--home", home().string()});
    ASSERT_EQ(odd.status, 0) << odd.err;
    // A backslash in a tag is doubled, so an escaped line break and a literal backslash followed
    // by n stay distinct. The leading newline in the pattern pins the title to the start of a row.
    EXPECT_NE(odd.out.find("\nTwo\\nLines\\\\\tA\\tB\\x01\tCaf\\xE9\tyes\n"), std::string::npos) << odd.out;

    // C1 controls (NEL) and the line and paragraph separators end lines in some readers too.
    runTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", "-metadata", "title=N\xC2\x85L\xC2\x9F",
             "-metadata", "artist=L\xE2\x80\xA8P\xE2\x80\xA9", "-metadata", "album=\xC2\xA0ok",
             (music / "separators.flac").string()});
    auto separators = tonesmith({"library", "--music-dir", music.string(), "--home", home().string()});
    ASSERT_EQ(separators.status, 0) << separators.err;
    // The album begins with U+00A0, which shares its first byte with the C1 controls but lies just
    // past their range, so it must come through unchanged.
    EXPECT_NE(separators.out.find("\nN\\u0085L\\u009F\tL\\u2028P\\u2029\t\xC2\xA0ok\tyes\n"), std::string::npos)
        << separators.out;

    auto help = tonesmith({"make", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("tonesmith make [OPTIONS] SONG"), std::string::npos) << help.out;
}

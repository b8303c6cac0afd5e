// Times a 30-second export with one-second fades through ExportSession against the ffmpeg tool
// doing the same job with the same encoder settings, for every tone format (AAC in an .m4r and an
// .m4a, Ogg Vorbis, MP3), from a quiet song and from a loud one (peaks at full scale, so the limiter
// works all through), each run in its own process so that wall time, processor time and peak
// memory (ru_maxrss) are its own. Ours and ffmpeg's runs alternate, and the figures are medians.
// Then the same export normalised to -14 LUFS against our plain export and against the ffmpeg
// tool's two passes of loudnorm (measure, then apply in linear mode).
//
//   bench_export [--runs N] [--format m4r|m4a|ogg|mp3] [--normalized-only]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/Figures.h"
#include "bench/support/GeneratedSong.h"
#include "platform/media/ExportSession.h"

namespace fs = std::filesystem;
using namespace media;

namespace {

// The program runs itself as its own test subject: the parent makes the source songs, then starts
// one child at a time, either this binary with a child flag, the ffmpeg tool or a shell script
// around it. A child of this binary does a single export and reports through its exit code, while
// the parent reads time and memory from the kernel when the child ends. Those figures are gathered
// per job and reduced to one table row. Runs must stay sequential, since they share the processor
// and reuse the same output file names. A failed run ends its job and makes the final exit status
// 1.
struct Sample {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system
    long maxrssKB = 0;
    int status = -1;
};

// Runs argv in a child and measures its wall time and peak resident memory.
Sample runChild(const std::vector<std::string>& args) {
    // These pointers borrow the strings in args, so args must stay alive until the exec. The
    // closing null is how execvp finds the end of the list.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        // Reached only when the exec fails, with the shell's usual code for a command not found.
        // Plain exit would also flush the stdio buffers copied from the parent, and a heading
        // still waiting there could be printed twice.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // Reports the usage of this one child. Asking getrusage for RUSAGE_CHILDREN instead would add
    // up processor time over all earlier runs and keep their highest memory peak.
    wait4(pid, &status, 0, &usage);
    Sample s;
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    s.maxrssKB = usage.ru_maxrss;
    // A child killed by a signal has no exit code and gets -1, so a test for a non-zero status
    // catches crashes too.
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return s;
}

bool ensureSource(const fs::path& path, const std::vector<std::string>& codecArgs, int seconds) {
    // Two tones and quiet noise, different on each side, so the encoder has real work to do.
    const std::string d = std::to_string(seconds);
    std::vector<std::string> args{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d,
                                  "-f", "lavfi", "-i", "sine=frequency=587:sample_rate=44100:duration=" + d,
                                  "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.02:sample_rate=44100:duration=" + d,
                                  "-filter_complex",
                                  "[0][2]amix=inputs=2:normalize=0[l];[1][2]amix=inputs=2:normalize=0[r];[l][r]amerge=inputs=2[a]",
                                  "-map", "[a]"};
    args.insert(args.end(), codecArgs.begin(), codecArgs.end());
    // Any extension but .mp3 is written as FLAC, so the codec in codecArgs has to agree with the
    // file name. The callers therefore give no -f of their own, unlike those of loudSong in main.
    args.insert(args.end(), {"-f", path.extension() == ".mp3" ? "mp3" : "flac"});
    return bench::ensureGeneratedSong(path, seconds, args);
}

// One output format: the preset, and the ffmpeg tool's options for the same encoder and settings.
struct Format {
    // Serves as the --format value, the last argument of a child and the extension of the output
    // files.
    const char* name;
    const char* preset;
    const char* fileType;
    bool ringtone;  // tagged as a ringtone (the .m4r)
    std::vector<std::string> ffmpegArgs;
};

const std::vector<Format>& formats() {
    // Static because findFormat and main's list of chosen formats keep pointers into this vector;
    // it must not be changed after it is built.
    static const std::vector<Format> all = {
        // The coder our export uses (the default one can double a loud start).
        {"m4r", ExportPresetAppleM4A, FileTypeAppleM4A, true,
         {"-c:a", "aac", "-aac_coder", "fast", "-aac_pns", "0", "-b:a", "256k", "-metadata", "title=Bench", "-f", "ipod"}},
        {"m4a", ExportPresetAppleM4A, FileTypeAppleM4A, false,
         {"-c:a", "aac", "-aac_coder", "fast", "-aac_pns", "0", "-b:a", "256k", "-metadata", "title=Bench", "-f", "ipod"}},
        {"ogg", ExportPresetOggVorbis, FileTypeOggVorbis, false,
         {"-c:a", "libvorbis", "-q:a", "6", "-metadata", "title=Bench", "-f", "ogg"}},
        {"mp3", ExportPresetMP3, FileTypeMP3, false,
         {"-c:a", "libmp3lame", "-q:a", "2", "-id3v2_version", "3", "-metadata", "title=Bench", "-f", "mp3"}},
    };
    return all;
}

// Takes either the short name or the preset and returns null for anything else. The m4r and m4a
// entries share a preset, so looking up that preset gives m4r, the first in the table.
const Format* findFormat(const std::string& name) {
    for (const auto& f : formats())
        if (name == f.name || name == f.preset) return &f;
    return nullptr;
}

// The child side: one export through ExportSession.
int exportChild(const std::string& source, double startSeconds, const std::string& out, const Format& format,
                bool normalize) {
    auto asset = Asset::assetWithURL(foundation::URL::fileURL(source));
    auto session = ExportSession::exportSessionWithAsset(asset, format.preset);
    if (!session) return 2;
    // Milliseconds from here on: a start of 180 seconds gives from = 180000 and to = 210000.
    const auto from = std::int64_t(startSeconds * 1000), to = from + 30000;
    // The source needs at least one audio track, and the fades are attached to the first.
    auto params = std::make_shared<AudioMixInputParameters>(asset->tracksWithMediaType(MediaTypeAudio).front()->trackID());
    // Each steady level is set one millisecond ahead of the ramp that leaves it. For a start of
    // 180 s: silence at 179999, up from 180000 to 181000, full level at 208999, down from 209000
    // to 210000.
    params->setVolume(0, Time::make(from - 1, 1000));
    params->setVolumeRampFromStartVolume(0, 1, TimeRange(Time::make(from, 1000), Time::make(1000, 1000)));
    params->setVolume(1, Time::make(to - 1001, 1000));
    params->setVolumeRampFromStartVolume(1, 0, TimeRange(Time::make(to - 1000, 1000), Time::make(1000, 1000)));
    auto mix = AudioMix::audioMix();
    mix->setInputParameters({params});
    session->setOutputURL(foundation::URL::fileURL(out));
    session->setOutputFileType(format.fileType);
    session->setTimeRange(TimeRange::fromTimeToTime(Time::make(from, 1000), Time::make(to, 1000)));
    session->setAudioMix(mix);
    session->setToneLevel(ToneLevel{normalize, kDefaultLoudnessTarget});
    std::vector<MetadataItem> tags{MetadataItem("title", MetadataKeySpaceCommon, foundation::Value("Bench"))};
    if (format.ringtone) tags.emplace_back("stik", MetadataKeySpaceiTunes, foundation::Value(14));
    session->setMetadata(tags);
    // The handler is empty because the result is picked up by the wait below, which also keeps the
    // process alive until the export has ended.
    session->exportAsynchronouslyWithCompletionHandler([] {});
    if (session->waitUntilFinished() != ExportSessionStatus::Completed) {
        std::fprintf(stderr, "export failed: %s\n", session->error() ? session->error()->message.c_str() : "?");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Child mode comes first, before the ordinary options are read. The six arguments are program,
    // flag, source, start in seconds, output and format, for example "--child song.mp3 180.000000
    // ours.ogg ogg". The exit code is 0 for success, 1 for a failed export and 2 when the format
    // or the session is not available.
    if (argc == 6 && (std::string(argv[1]) == "--child" || std::string(argv[1]) == "--child-normalized")) {
        const Format* format = findFormat(argv[5]);
        return format ? exportChild(argv[2], std::atof(argv[3]), argv[4], *format,
                                    std::string(argv[1]) == "--child-normalized")
                      : 2;
    }
    int runs = 7;
    bool normalizedOnly = false;
    std::vector<const Format*> chosen;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--normalized-only") normalizedOnly = true;
        // Options below need a value, so one standing last is ignored. --normalized-only is tested
        // above this line and therefore also works as the last argument.
        if (i + 1 >= argc) continue;
        // atoi gives 0 for text that is not a number, and the lower bound turns that, zero and
        // negative counts into one run.
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--format") {
            const Format* f = findFormat(argv[i + 1]);
            if (!f) {
                std::fprintf(stderr, "unknown format %s (m4r, m4a, ogg or mp3)\n", argv[i + 1]);
                return 2;
            }
            chosen.push_back(f);
        }
    }
    // --format can be repeated to choose several; without it the first table covers them all. The
    // choice does not affect the second table, which is fixed to m4r.
    if (chosen.empty())
        for (const auto& f : formats()) chosen.push_back(&f);

    const fs::path cache = BENCH_CACHE_DIR;
    const fs::path mp3 = cache / "song-5min.mp3";
    const fs::path flac = cache / "song-60min.flac";
    // Songs mastered loud (dense, peaks at full scale): the limiter works all through their tones.
    const fs::path loudMp3 = cache / "song-5min-fullscale.mp3";
    const fs::path loudFlac = cache / "song-60min-fullscale.flac";
    // The 9 dB gain is a factor of about 2.8, so a mixed sample of 0.5 becomes 1.4 and is cut to
    // full scale. The fixed seed gives the same noise whenever the song is generated.
    auto loudSong = [](const fs::path& path, int seconds, const std::vector<std::string>& codec) {
        const std::string d = std::to_string(seconds);
        std::vector<std::string> args{
            "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.5:sample_rate=44100:duration=" + d + ":seed=7",
            "-f", "lavfi", "-i", "sine=frequency=110:sample_rate=44100:duration=" + d, "-filter_complex",
            // 16-bit samples clip at full scale, so the peaks are at 0 dBFS.
            "[0][1]amix=inputs=2:normalize=0,volume=9dB,aformat=sample_fmts=s16:channel_layouts=stereo[a]",
            "-map", "[a]"};
        args.insert(args.end(), codec.begin(), codec.end());
        return bench::ensureGeneratedSong(path, seconds, args);
    };
    if (!loudSong(loudMp3, 300, {"-c:a", "libmp3lame", "-b:a", "256k", "-f", "mp3"}) ||
        !loudSong(loudFlac, 3600, {"-c:a", "flac", "-f", "flac"}) ||
        !ensureSource(mp3, {"-c:a", "libmp3lame", "-b:a", "192k"}, 300) || !ensureSource(flac, {"-c:a", "flac"}, 3600)) {
        std::fprintf(stderr, "cannot generate the sources\n");
        return 1;
    }
    // Resolved through /proc, so the children start the same binary whatever the working directory
    // or the way the program was called.
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path out = cache / "out";
    fs::create_directories(out);

    struct Job {
        // A name beginning with "loud" is what puts a job into the worst-case ratio printed under
        // the first table.
        const char* name;
        fs::path source;
        // In seconds, and at least 30 before the end of the source: 3000 is 50:00 in a song of
        // 3600.
        double start;
    };
    const Job jobs[] = {{"loud 5-min MP3 from 3:00", loudMp3, 180},
                        {"loud 60-min FLAC from 50:00", loudFlac, 3000},
                        {"5-min MP3 from 3:00", mp3, 180},
                        {"60-min FLAC from 50:00", flac, 3000}};
    std::printf("load average %s; medians of %d runs, ours and ffmpeg's alternating\n", bench::loadAverage().c_str(),
                runs);
    int failures = 0;
    double worstLoud = 0;
    if (!normalizedOnly) {
        std::printf("%-34s %9s %9s %9s %9s %8s %8s %9s %9s\n", "30 s export, 1 s fades", "ours s", "ours cpu",
                    "ffmpeg s", "ff cpu", "wall", "cpu", "ours MB", "ffmpeg MB");
        for (const Format* format : chosen) {
            for (const auto& job : jobs) {
                std::vector<double> ours, oursCpu, theirs, theirsCpu;
                long oursRss = 0, theirsRss = 0;
                const std::string ext = std::string(".") + format->name;
                for (int r = 0; r < runs; ++r) {
                    const std::string a = (out / ("ours" + ext)).string(), b = (out / ("ffmpeg" + ext)).string();
                    // Our run starts with no earlier output in place; ffmpeg is told to overwrite
                    // its own with -y.
                    fs::remove(a);
                    Sample s = runChild({self, "--child", job.source.string(), std::to_string(job.start), a, format->name});
                    // With -ss and -t ahead of -i, ffmpeg seeks in the input and reads 30 seconds
                    // with times counted from zero. That is why the closing fade starts at 29
                    // whatever the job's start.
                    std::vector<std::string> ff{"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(job.start), "-t",
                                                "30", "-i", job.source.string(), "-af",
                                                "afade=t=in:d=1,afade=t=out:st=29:d=1"};
                    ff.insert(ff.end(), format->ffmpegArgs.begin(), format->ffmpegArgs.end());
                    ff.push_back(b);
                    Sample f = runChild(ff);
                    // Either side failing ends the job, so both lists keep equal lengths. Rounds
                    // already finished still give a row; with none, the empty check below skips
                    // it.
                    if (s.status != 0 || f.status != 0) {
                        std::fprintf(stderr, "%s %s: run failed (ours %d, ffmpeg %d)\n", format->name, job.name,
                                     s.status, f.status);
                        ++failures;
                        break;
                    }
                    ours.push_back(s.seconds);
                    oursCpu.push_back(s.cpuSeconds);
                    theirs.push_back(f.seconds);
                    theirsCpu.push_back(f.cpuSeconds);
                    // Memory keeps the highest peak of the runs, while the times are reduced to
                    // medians.
                    oursRss = std::max(oursRss, s.maxrssKB);
                    theirsRss = std::max(theirsRss, f.maxrssKB);
                }
                if (ours.empty()) continue;
                const double o = bench::median(ours), t = bench::median(theirs);
                const double oc = bench::median(oursCpu), tc = bench::median(theirsCpu);
                // A ratio under 1 means our export is faster: 0.40 s against 0.50 s gives 0.80x.
                // The largest one is kept, and it stays 0 if no loud job finished.
                if (std::string(job.name).rfind("loud", 0) == 0) worstLoud = std::max(worstLoud, o / t);
                const std::string label = std::string(format->name) + " " + job.name;
                std::printf("%-34s %9.3f %9.3f %9.3f %9.3f %7.2fx %7.2fx %9.1f %9.1f\n", label.c_str(), o, oc, t, tc,
                            o / t, oc / tc, oursRss / 1024.0, theirsRss / 1024.0);
                std::fflush(stdout);
            }
        }
        std::printf("goal: wall ratio <= 0.85x on the loud songs (worst %.2fx), ours peak < 64 MB\n\n", worstLoud);
    }

    // Normalised to -14 LUFS: our export measures the segment first; the ffmpeg tool needs one run
    // of loudnorm to measure and a second to apply the measured gain.
    std::printf("%-30s %9s %9s %8s %14s %8s\n", "normalised to -14 LUFS, m4r", "ours s", "plain s", "ratio",
                "ffmpeg 2x s", "ratio");
    for (const auto& job : jobs) {
        std::vector<double> norm, plain, twoPass;
        for (int r = 0; r < runs; ++r) {
            const std::string a = (out / "ours.m4r").string(), b = (out / "ffmpeg.m4r").string();
            const std::string start = std::to_string(job.start);
            fs::remove(a);
            Sample n = runChild({self, "--child-normalized", job.source.string(), start, a, "m4r"});
            // Both of our variants write to the same path, so the normalised file is cleared
            // before the plain run.
            fs::remove(a);
            Sample p = runChild({self, "--child", job.source.string(), start, a, "m4r"});
            const std::string fades = "afade=t=in:d=1,afade=t=out:st=29:d=1,";
            // The first pass prints its measurements as JSON on stderr, and sed keeps the lines
            // from the opening to the closing brace. get then extracts one value by key, so a line
            // "input_i" : "-9.52" yields -9.52 for measured_I. Both passes apply the fades first,
            // so the loudness measured is that of the audio being corrected. The final aresample
            // is there because loudnorm may put out 192 kHz.
            const std::string script =
                "J=$(ffmpeg -hide_banner -nostats -ss " + start + " -t 30 -i \"$1\" -af '" + fades +
                "loudnorm=I=-14:TP=-1:print_format=json' -f null - 2>&1 | sed -n '/^{/,/^}/p')\n"
                "get() { echo \"$J\" | sed -n \"s/.*\\\"$1\\\" : \\\"\\(.*\\)\\\".*/\\1/p\"; }\n"
                "ffmpeg -v error -y -ss " + start + " -t 30 -i \"$1\" -af \"" + fades +
                "loudnorm=I=-14:TP=-1:linear=true:measured_I=$(get input_i):measured_TP=$(get input_tp):"
                "measured_LRA=$(get input_lra):measured_thresh=$(get input_thresh):offset=$(get target_offset),"
                "aresample=44100\" -c:a aac -aac_coder fast -aac_pns 0 -b:a 256k -f ipod \"$2\"\n";
            // The second "sh" fills $0, which makes the source $1 and the output $2. Passed this
            // way, the paths need no quoting inside the script text.
            Sample f = runChild({"sh", "-c", script, "sh", job.source.string(), b});
            if (n.status != 0 || p.status != 0 || f.status != 0) {
                std::fprintf(stderr, "%s: normalised run failed (ours %d, plain %d, ffmpeg %d)\n", job.name, n.status,
                             p.status, f.status);
                ++failures;
                break;
            }
            norm.push_back(n.seconds);
            plain.push_back(p.seconds);
            twoPass.push_back(f.seconds);
        }
        if (norm.empty()) continue;
        const double o = bench::median(norm), p = bench::median(plain), t = bench::median(twoPass);
        // The first ratio is the cost of normalising, so 0.60 s against 0.50 s plain prints 1.20x;
        // the second compares with both ffmpeg passes together.
        std::printf("%-30s %9.3f %9.3f %7.2fx %14.3f %7.2fx\n", job.name, o, p, o / p, t, o / t);
        std::fflush(stdout);
    }
    std::printf("goal: normalised <= 1.20x plain, and well below 1.00x of ffmpeg's two loudnorm passes\n");
    // Only failed runs change the exit status. The goals are printed for the reader and are not
    // checked.
    return failures ? 1 : 0;
}

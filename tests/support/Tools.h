#pragma once
// Command-line tools as independent readers: a runner without a shell, ffprobe, ffmpeg decoding,
// AtomicParsley, and the level of a stretch of samples.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

struct ToolResult {
    int status = -1;  // exit status; -1 when the tool could not run or was killed
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv (no shell, so names with spaces or quotes pass as they are).
inline ToolResult runTool(const std::vector<std::string>& argv) {
    ToolResult result;
    int out[2], err[2];
    if (::pipe(out) != 0) return result;
    if (::pipe(err) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        ::close(err[0]);
        ::close(err[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Both pipes are drained together so a chatty stderr cannot block the child.
    std::array<char, 65536> buf;
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        fd_set fds;
        FD_ZERO(&fds);
        if (outOpen) FD_SET(out[0], &fds);
        if (errOpen) FD_SET(err[0], &fds);
        if (::select(std::max(out[0], err[0]) + 1, &fds, nullptr, nullptr, nullptr) < 0) break;
        for (auto [fd, open, text] : {std::tuple{out[0], &outOpen, &result.out}, std::tuple{err[0], &errOpen, &result.err}}) {
            if (!*open || !FD_ISSET(fd, &fds)) continue;
            ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n <= 0) *open = false;
            else text->append(buf.data(), size_t(n));
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return result;
}

// What ffprobe reads of a file as key=value pairs ("codec_name", "sample_rate", "duration",
// "TAG:title"...), for the given -show_entries selection.
inline std::map<std::string, std::string> probe(
    const std::filesystem::path& file,
    const std::string& entries = "stream=codec_name,profile,sample_rate,channels:format=duration:format_tags") {
    std::map<std::string, std::string> fields;
    auto r = runTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", entries, "-of",
                      "default=nw=1", file.string()});
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) fields.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return fields;
}

inline double probedDuration(const std::filesystem::path& file) {
    auto fields = probe(file, "format=duration");
    return fields.count("duration") ? std::stod(fields["duration"]) : -1;
}

// The file decoded by the ffmpeg tool (honouring edit lists) to interleaved float samples.
inline std::vector<float> decode(const std::filesystem::path& file, int channels = 1, int rate = 44100) {
    auto r = runTool({"ffmpeg", "-v", "error", "-i", file.string(), "-ac", std::to_string(channels), "-ar",
                      std::to_string(rate), "-f", "f32le", "-"});
    std::vector<float> samples(r.out.size() / sizeof(float));
    std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
    return samples;
}

// RMS of interleaved samples over frames [first, first + count).
inline double rms(const std::vector<float>& samples, size_t first, size_t count, int channels = 1) {
    size_t a = std::min(samples.size(), first * size_t(channels));
    size_t b = std::min(samples.size(), (first + count) * size_t(channels));
    if (b <= a) return 0;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(b - a));
}

// EBU R128 reading of a file by the ffmpeg tool's ebur128 filter: integrated loudness (LUFS) and
// true peak (dBTP); NaN where the tool gave none. `filters` run before the meter ("-ac 2,...").
struct Loudness {
    double integrated = NAN;
    double truePeak = NAN;
};
inline Loudness ebur128(const std::filesystem::path& file, const std::string& filters = "") {
    auto r = runTool({"ffmpeg", "-nostats", "-hide_banner", "-i", file.string(), "-af", filters + "ebur128=peak=true",
                      "-f", "null", "-"});
    Loudness level;
    std::smatch m;
    if (std::regex_search(r.err, m, std::regex(R"(I:\s+(-?[0-9.]+|-inf) LUFS\s+Threshold)")))
        level.integrated = m[1] == "-inf" ? -INFINITY : std::stod(m[1]);
    if (std::regex_search(r.err, m, std::regex(R"(True peak:\s+Peak:\s+(-?[0-9.]+|-inf) dBFS)")))
        level.truePeak = m[1] == "-inf" ? -INFINITY : std::stod(m[1]);
    return level;
}

// The iTunes atoms as AtomicParsley lists them.
inline std::string atoms(const std::filesystem::path& file) { return runTool({"AtomicParsley", file.string(), "-t"}).out; }

// Names of the listed atoms, in order.
inline std::vector<std::string> atomNames(const std::filesystem::path& file) {
    std::vector<std::string> names;
    const std::string text = atoms(file);
    const std::regex line("Atom \"([^\"]+)\" contains");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

}  // namespace testsupport

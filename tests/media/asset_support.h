#pragma once
// Helpers for the media tests: fixtures, scratch folders and the independent command-line readers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace media_test {

inline std::string fixture(const std::string& name) { return std::string(TONESMITH_FIXTURES) + "/media/" + name; }

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a command and returns its standard output.
inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Decodes with the ffmpeg tool (honouring edit lists) into interleaved float stereo at 44.1 kHz.
inline std::vector<float> decodeWithFFmpeg(const std::string& path) {
    std::string raw = run("ffmpeg -v error -i " + shellQuote(path) + " -f f32le -ac 2 -ar 44100 - 2>/dev/null");
    std::vector<float> out(raw.size() / sizeof(float));
    std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
    return out;
}

// RMS of `frames` stereo frames from `first`.
inline double rms(const std::vector<float>& pcm, size_t first, size_t frames) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = first * 2; i < (first + frames) * 2 && i < pcm.size(); ++i, ++n) sum += double(pcm[i]) * pcm[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() / ("tonesmith-media-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace media_test

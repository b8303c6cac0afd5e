#pragma once
// RIFF WAVE files written by the tests: songs of known samples, and headers that claim whatever a
// case needs (a damaged or absurd file is written as it says, not as it should be).
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace testsupport {

// The "fmt " chunk as written. A byte rate of 0 means rate × block align.
struct WavFormat {
    std::uint16_t tag = 1;  // 1: integer PCM, 3: IEEE float
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::uint16_t blockAlign = 2;
    std::uint16_t bits = 16;
    std::uint32_t byteRate = 0;
};

inline void writeWav(const std::string& path, const WavFormat& format, std::string_view data) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = std::uint32_t(data.size());
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(format.tag);
    u16(format.channels);
    u32(format.rate);
    u32(format.byteRate ? format.byteRate : format.rate * format.blockAlign);
    u16(format.blockAlign);
    u16(format.bits);
    f.write("data", 4);
    u32(bytes);
    f.write(data.data(), std::streamsize(bytes));
}

// Interleaved samples of one type, with the header that describes them.
template <class Sample>
void writeWav(const std::string& path, int channels, int rate, const std::vector<Sample>& samples) {
    static_assert(sizeof(Sample) == 2 || sizeof(Sample) == 4);
    const WavFormat format{std::uint16_t(std::is_floating_point_v<Sample> ? 3 : 1), std::uint16_t(channels),
                           std::uint32_t(rate), std::uint16_t(channels * sizeof(Sample)),
                           std::uint16_t(8 * sizeof(Sample))};
    writeWav(path, format,
             std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(Sample)));
}

}  // namespace testsupport

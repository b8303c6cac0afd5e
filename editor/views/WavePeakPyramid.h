#pragma once
// The peaks of one song as the strip knows them so far: the finest columns as they arrive, and
// pooled answers for any span of them. Coarser levels are pooled from the finest, never decoded
// again. Every eighth power of two is kept (8, 64, 512, ... columns a cell) and a span pools at most
// a few cells of each, so any answer costs a handful of reads whatever the zoom, while the whole
// model stays near 1.2 times the finest level (about 750 KB for an hour). Main thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "editor/sound/WavePeakSource.h"

class WavePeakPyramid {
public:
    // Pooled peaks of a run of finest columns: min/max over the known ones, and how many of them
    // are known. `peak` is meaningful only when known > 0.
    struct Span {
        WavePeak peak;
        std::int64_t known = 0;
        std::int64_t columns = 0;
        bool complete() const { return columns > 0 && known == columns; }
    };

    // Column counts of the levels are bounded by this many doublings of the finest column.
    static constexpr int kMaxLevel = 40;

    // The number of finest columns (it grows when a chunk reaches past it).
    std::int64_t columnCount() const { return m_count; }
    void setLength(std::int64_t columns);
    // Stores a chunk's columns; a column delivered again is overwritten.
    void addChunk(const WavePeakChunk& chunk);
    // The computation covered the whole song: columns past the last one delivered do not exist
    // (the header's length was an overestimate).
    void finish();
    bool isFinished() const { return m_finished; }

    std::int64_t knownCount() const { return m_known; }
    bool isKnown(std::int64_t column) const;
    bool isComplete() const { return m_count > 0 && m_known == m_count; }

    // Level `level` has columns of 2^level finest columns; column i covers the finest columns
    // [i << level, (i + 1) << level), the last one cut at the song's end.
    std::int64_t columnCount(int level) const;
    Span at(int level, std::int64_t index) const;
    // Any run [first, end) of finest columns (clipped to the song).
    Span span(std::int64_t first, std::int64_t end) const;

    // Bytes held for the peaks (for the memory budget).
    std::size_t memoryBytes() const;

private:
    static constexpr int kFanShift = 3;  // 8 cells of one stored level pool into one of the next
    void resize(std::int64_t columns);
    void repool(std::int64_t first, std::int64_t end);
    std::int64_t knownIn(std::int64_t first, std::int64_t end) const;

    std::int64_t m_count = 0;
    std::int64_t m_known = 0;
    std::int64_t m_extent = 0;  // one past the last column delivered
    bool m_finished = false;
    // m_levels[0] holds the finest columns, m_levels[k] cells of 8^k of them. Unknown cells hold
    // the empty peak (min above max), which pools as nothing.
    std::vector<std::vector<WavePeak>> m_levels;
    std::vector<std::uint64_t> m_knownBits;
};

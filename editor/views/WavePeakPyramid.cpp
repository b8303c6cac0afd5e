/*
 * Stores the finest peak columns and, above them, levels whose cells each pool eight cells of the
 * level below. A separate bit per column records which were delivered, since a pooled value alone
 * cannot tell. addChunk() grows the storage if needed, writes the columns and rebuilds the cells
 * above them; finish() trims to the last delivered column. Queries use power-of-two levels, finer
 * than the stored steps of eight, and span() assembles each answer from the largest stored cells
 * that fit.
 */
#include "editor/views/WavePeakPyramid.h"

#include <algorithm>
#include <bit>

namespace {

// Neutral for pooled(): any peak within -127 to 127 replaces both bounds, so undelivered columns
// do not affect a cell.
constexpr WavePeak kEmpty{127, -127};

inline WavePeak pooled(WavePeak a, WavePeak b) {
    return {std::min(a.min, b.min), std::max(a.max, b.max)};
}

}  // namespace

// Only grows; a repeated or shorter length is ignored, so columns already delivered are not cut
// off.
void WavePeakPyramid::setLength(std::int64_t columns) {
    if (columns > m_count) resize(columns);
}

void WavePeakPyramid::resize(std::int64_t columns) {
    m_count = columns;
    if (m_levels.empty()) m_levels.emplace_back();
    m_levels[0].resize(std::size_t(columns), kEmpty);
    m_knownBits.resize(std::size_t((columns + 63) / 64), 0);
    std::int64_t cells = columns;
    std::size_t k = 1;
    for (; cells > 1; ++k) {
        // Adding 7 rounds up for groups of eight, so it has to change together with kFanShift.
        // 1000 columns give levels of 1000, 125, 16, 2 and 1 cells.
        cells = (cells + 7) >> kFanShift;
        if (k == m_levels.size()) m_levels.emplace_back();
        m_levels[k].resize(std::size_t(cells), kEmpty);
    }
    // New cells are empty, so the cells known before keep their pooled values.
    m_levels.resize(std::max<std::size_t>(k, 1));
}

void WavePeakPyramid::addChunk(const WavePeakChunk& chunk) {
    if (chunk.firstColumn < 0 || chunk.peaks.empty()) return;
    const std::int64_t first = chunk.firstColumn;
    const std::int64_t end = first + std::int64_t(chunk.peaks.size());
    if (end > m_count) resize(end);
    // Taken after resize(), which may add levels and move the vectors this reference points into.
    auto& finest = m_levels[0];
    for (std::int64_t c = first; c < end; ++c) {
        WavePeak p = chunk.peaks[std::size_t(c - first)];
        if (p.min > p.max) std::swap(p.min, p.max);
        finest[std::size_t(c)] = p;
        std::uint64_t& word = m_knownBits[std::size_t(c >> 6)];
        const std::uint64_t bit = std::uint64_t(1) << (c & 63);
        // A column delivered again overwrites its peak but is counted once.
        if (!(word & bit)) {
            word |= bit;
            ++m_known;
        }
    }
    m_extent = std::max(m_extent, end);
    repool(first, end);
}

// Works upwards, since each level reads the one just rebuilt. Columns 10 to 19 touch cells 1 and 2
// of the first level, then cell 0 of the next. Cells are recomputed from all their children, not
// merged with the old value, so a redelivered smaller peak can also shrink them.
void WavePeakPyramid::repool(std::int64_t first, std::int64_t end) {
    for (std::size_t k = 1; k < m_levels.size(); ++k) {
        first >>= kFanShift;
        end = ((end - 1) >> kFanShift) + 1;
        const auto& below = m_levels[k - 1];
        auto& level = m_levels[k];
        for (std::int64_t cell = first; cell < end; ++cell) {
            WavePeak p = kEmpty;
            const std::size_t from = std::size_t(cell) << kFanShift;
            // The last cell of a level may have fewer than eight children.
            const std::size_t to = std::min(below.size(), from + (std::size_t(1) << kFanShift));
            for (std::size_t i = from; i < to; ++i) p = pooled(p, below[i]);
            level[std::size_t(cell)] = p;
        }
    }
}

void WavePeakPyramid::finish() {
    m_finished = true;
    // Past the last delivered column there is no sound. Those columns were never known and their
    // cells are empty, so shrinking leaves every pooled value as it is.
    if (m_extent > 0 && m_extent < m_count) resize(m_extent);
}

bool WavePeakPyramid::isKnown(std::int64_t column) const {
    if (column < 0 || column >= m_count) return false;
    return (m_knownBits[std::size_t(column >> 6)] >> (column & 63)) & 1;
}

std::int64_t WavePeakPyramid::columnCount(int level) const {
    if (level <= 0) return m_count;
    if (level > kMaxLevel) return m_count > 0 ? 1 : 0;
    const std::int64_t size = std::int64_t(1) << level;
    return (m_count + size - 1) / size;
}

// The last cell is cut at the column count: with 1000 columns, cell 62 of level 4 starts at 992
// and reports 8 columns, not 16.
WavePeakPyramid::Span WavePeakPyramid::at(int level, std::int64_t index) const {
    level = std::clamp(level, 0, kMaxLevel);
    if (index < 0) return {};
    const std::int64_t first = index << level;
    if (first >= m_count) return {};
    return span(first, first + (std::int64_t(1) << level));
}

std::int64_t WavePeakPyramid::knownIn(std::int64_t first, std::int64_t end) const {
    std::int64_t n = 0;
    while (first < end) {
        // Steps to the next multiple of 64: 60 to 130 is counted as 60-64, 64-128 and 128-130.
        const std::int64_t wordEnd = std::min(end, (first | 63) + 1);
        std::uint64_t word = m_knownBits[std::size_t(first >> 6)] >> (first & 63);
        const int bits = int(wordEnd - first);
        // A full word skips the mask, because shifting a 64-bit value by 64 is undefined.
        if (bits < 64) word &= (std::uint64_t(1) << bits) - 1;
        n += std::popcount(word);
        first = wordEnd;
    }
    return n;
}

WavePeakPyramid::Span WavePeakPyramid::span(std::int64_t first, std::int64_t end) const {
    first = std::max<std::int64_t>(first, 0);
    end = std::min(end, m_count);
    Span s;
    if (first >= end) return s;
    s.columns = end - first;
    s.known = knownIn(first, end);
    if (s.known == 0) return s;
    WavePeak p = kEmpty;
    std::int64_t pos = first;
    while (pos < end) {
        // The largest stored cell that starts here and fits in what is left.
        std::size_t k = 0;
        // Climbs while the next size is aligned at pos and ends by `end`. For columns 6 to 80 that
        // reads two single columns, seven cells of 8 up to 64, then two more of 8, as a cell of 64
        // would overshoot.
        while (k + 1 < m_levels.size()) {
            const int shift = int(k + 1) * kFanShift;
            const std::int64_t size = std::int64_t(1) << shift;
            if ((pos & (size - 1)) != 0 || pos + size > end) break;
            ++k;
        }
        const int shift = int(k) * kFanShift;
        p = pooled(p, m_levels[k][std::size_t(pos >> shift)]);
        pos += std::int64_t(1) << shift;
    }
    s.peak = p;
    return s;
}

// Counts capacity, not size, so room the vectors keep after finish() shrinks them is included.
std::size_t WavePeakPyramid::memoryBytes() const {
    std::size_t bytes = m_knownBits.capacity() * sizeof(std::uint64_t);
    for (const auto& level : m_levels) bytes += level.capacity() * sizeof(WavePeak);
    return bytes;
}

// The strip's peak model: every coarse answer equals the finest columns pooled by brute force,
// with columns missing, the last column short, chunks out of order and a length that was wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "editor/views/WavePeakPyramid.h"

namespace {

// The finest columns as delivered, with std::nullopt-like gaps marked by `known`.
struct Reference {
    std::vector<WavePeak> peaks;
    std::vector<bool> known;

    WavePeakPyramid::Span span(std::int64_t first, std::int64_t end) const {
        WavePeakPyramid::Span s;
        end = std::min<std::int64_t>(end, std::int64_t(peaks.size()));
        if (first >= end) return s;
        s.columns = end - first;
        s.peak = {127, -127};
        for (std::int64_t c = first; c < end; ++c) {
            if (!known[c]) continue;
            ++s.known;
            s.peak.min = std::min(s.peak.min, peaks[c].min);
            s.peak.max = std::max(s.peak.max, peaks[c].max);
        }
        return s;
    }
};

WavePeakChunk chunkOf(const std::vector<WavePeak>& all, std::int64_t first, std::int64_t end) {
    return {first, std::vector<WavePeak>(all.begin() + first, all.begin() + end)};
}

void expectSame(const WavePeakPyramid::Span& got, const WavePeakPyramid::Span& want) {
    EXPECT_EQ(got.columns, want.columns);
    EXPECT_EQ(got.known, want.known);
    if (want.known > 0) {
        EXPECT_EQ(got.peak, want.peak);
    }
}

}  // namespace

TEST(WavePeakPyramid, CoarseLevelsArePooledFineLevelsWithGapsAndAShortLastColumn) {
    // 5003 columns: not a power of two, so every level ends in a short column.
    const std::int64_t n = 5003;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-127, 127);
    Reference ref;
    for (std::int64_t c = 0; c < n; ++c) {
        int a = sample(random), b = sample(random);
        ref.peaks.push_back({std::int8_t(std::min(a, b)), std::int8_t(std::max(a, b))});
    }
    ref.known.assign(n, false);

    WavePeakPyramid pyramid;
    pyramid.setLength(n);
    // Chunks of odd sizes out of order, leaving holes (one inside a coarse column, one at the end).
    const std::vector<std::pair<std::int64_t, std::int64_t>> chunks = {
        {2048, 3001}, {0, 700}, {701, 1500}, {3001, 4090}, {1500, 2048}, {4100, 4990}};
    for (auto [first, end] : chunks) {
        pyramid.addChunk(chunkOf(ref.peaks, first, end));
        std::fill(ref.known.begin() + first, ref.known.begin() + end, true);
    }
    EXPECT_EQ(pyramid.knownCount(), std::count(ref.known.begin(), ref.known.end(), true));
    EXPECT_FALSE(pyramid.isComplete());
    EXPECT_FALSE(pyramid.isKnown(700));
    EXPECT_TRUE(pyramid.isKnown(701));

    for (int level = 0; level <= 14; ++level) {
        SCOPED_TRACE(level);
        const std::int64_t size = std::int64_t(1) << level;
        ASSERT_EQ(pyramid.columnCount(level), (n + size - 1) / size);
        for (std::int64_t i = 0; i < pyramid.columnCount(level); ++i) {
            SCOPED_TRACE(i);
            expectSame(pyramid.at(level, i), ref.span(i * size, (i + 1) * size));
        }
        EXPECT_EQ(pyramid.at(level, pyramid.columnCount(level)).columns, 0);
    }
    // Arbitrary spans, unaligned at both ends.
    std::uniform_int_distribution<std::int64_t> at(0, n);
    for (int k = 0; k < 500; ++k) {
        std::int64_t a = at(random), b = at(random);
        if (a > b) std::swap(a, b);
        SCOPED_TRACE(testing::Message() << a << ".." << b);
        expectSame(pyramid.span(a, b), ref.span(a, b));
    }

    // The missing columns arrive: every level is complete and still the pooled finest.
    for (auto [first, end] : {std::pair<std::int64_t, std::int64_t>{700, 701}, {4090, 4100}, {4990, n}}) {
        pyramid.addChunk(chunkOf(ref.peaks, first, end));
        std::fill(ref.known.begin() + first, ref.known.begin() + end, true);
    }
    EXPECT_TRUE(pyramid.isComplete());
    for (int level : {3, 6, 9, 13}) {
        const std::int64_t size = std::int64_t(1) << level;
        for (std::int64_t i = 0; i < pyramid.columnCount(level); ++i) {
            EXPECT_TRUE(pyramid.at(level, i).complete());
            expectSame(pyramid.at(level, i), ref.span(i * size, (i + 1) * size));
        }
    }
}

TEST(WavePeakPyramid, AWrongLengthIsMendedByTheChunksAndTheEnd) {
    std::vector<WavePeak> loud(100, WavePeak{-100, 90});
    {
        // The header said 50 columns; 100 came.
        WavePeakPyramid p;
        p.setLength(50);
        p.addChunk(chunkOf(loud, 40, 100));
        p.addChunk(chunkOf(loud, 0, 40));
        EXPECT_EQ(p.columnCount(), 100);
        EXPECT_TRUE(p.isComplete());
        EXPECT_EQ(p.at(10, 0).peak, (WavePeak{-100, 90}));
    }
    {
        // The header said 300; the sound ended at 100: the rest does not exist once finished.
        WavePeakPyramid p;
        p.setLength(300);
        p.addChunk(chunkOf(loud, 0, 100));
        EXPECT_FALSE(p.isComplete());
        p.finish();
        EXPECT_TRUE(p.isFinished());
        EXPECT_EQ(p.columnCount(), 100);
        EXPECT_TRUE(p.isComplete());
        EXPECT_EQ(p.columnCount(3), 13);
        EXPECT_TRUE(p.at(3, 12).complete());
        EXPECT_EQ(p.at(3, 12).columns, 4);
        EXPECT_EQ(p.at(9, 0).peak, (WavePeak{-100, 90}));
    }
    {
        // A column delivered again replaces the old value in every level.
        WavePeakPyramid p;
        p.setLength(64);
        p.addChunk({0, std::vector<WavePeak>(64, WavePeak{-100, 100})});
        p.addChunk({0, std::vector<WavePeak>(64, WavePeak{-5, 5})});
        EXPECT_EQ(p.knownCount(), 64);
        EXPECT_EQ(p.at(6, 0).peak, (WavePeak{-5, 5}));
    }
}

TEST(WavePeakPyramid, AnHourOfSoundStaysUnderOneMegabyte) {
    const std::int64_t hour = std::int64_t(3600.0 * 44100 / kWavePeakFramesPerColumn) + 1;
    WavePeakPyramid p;
    p.setLength(hour);
    for (std::int64_t first = 0; first < hour; first += 4096) {
        WavePeakChunk c{first, std::vector<WavePeak>(std::size_t(std::min<std::int64_t>(4096, hour - first)), WavePeak{-3, 4})};
        p.addChunk(c);
    }
    EXPECT_TRUE(p.isComplete());
    EXPECT_LT(p.memoryBytes(), 1000u * 1000u);
    EXPECT_EQ(p.at(WavePeakPyramid::kMaxLevel, 0).peak, (WavePeak{-3, 4}));
}

// The suggestion stays inside what the analysis holds, however its lists disagree (an analysis read
// back from a damaged cache entry): the sanitizer build sees any read past them.
#include <gtest/gtest.h>

#include "platform/media/SongAnalysis.h"

namespace {

TEST(SuggestBounds, AsManyLoudnessValuesAsBeatsStayInsideTheSong) {
    media::SongAnalysis a;
    a.duration = 23.5;
    a.tempo = 60;
    // Exactly as long as they claim, so a read past the last beat leaves the allocation.
    a.beats.resize(24);
    a.beatLoudness.resize(24);
    a.beats.shrink_to_fit();
    a.beatLoudness.shrink_to_fit();
    for (int i = 0; i < 24; ++i) {
        a.beats[std::size_t(i)] = i;
        a.beatLoudness[std::size_t(i)] = i == 10 ? -3.0f : -20.0f;
    }
    const media::Suggestion s = media::suggestSegment(a, 40, 30);
    EXPECT_FALSE(s.chorus);
    EXPECT_GE(s.span.start, 0);
    EXPECT_LE(s.span.end, a.duration);
    EXPECT_NEAR(s.span.end - s.span.start, a.duration, 1e-9);
}

}  // namespace

#pragma once
// A cached analysis is input like any file: a damaged or forged entry (another song's analysis, a
// length of 1e308, a million occurrences) must not reach the editor. This says whether an analysis
// read back can be the one of a song of the given decoded length; anything doubtful is recomputed.
#include "platform/media/SongAnalysis.h"

namespace songanalysis {

bool plausibleFor(const media::SongAnalysis& analysis, double songSeconds);

}  // namespace songanalysis

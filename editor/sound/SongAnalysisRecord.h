#pragma once
// A song's analysis as JSON: stored beside its peaks in the cache, and shown by the view-tree dump.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/media/SongAnalysis.h"

namespace songanalysis {

// {"version", "duration", "tempo", "beats": [s…], "downbeats": [s…], "structure": [{"start", "end",
// "kind", "group"}…], "sections": [{"occurrences": [[start, end]…],
// "representative", "loudness"}…], "beatLoudness": [dB…]}
nlohmann::json toJson(const media::SongAnalysis& analysis);
// Nothing when the text is not such a record (damaged, or from another version).
std::optional<media::SongAnalysis> fromJson(const std::string& text);

// What the user is shown of it: tempo, beat count and the sections with their occurrences
// (without the per-beat lists).
nlohmann::json summary(const media::SongAnalysis& analysis);

}  // namespace songanalysis

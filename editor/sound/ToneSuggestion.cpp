#include "editor/sound/ToneSuggestion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

media::Suggestion suggestTone(const media::SongAnalysis& analysis, bool textTone) {
    const double limit = textTone ? kMaxTextToneSeconds : kMaxRingtoneSeconds;
    return media::suggestSegment(analysis, limit, textTone ? kMaxTextToneSeconds : kFallbackRingtoneSeconds);
}

media::Span toneSpanAt(const media::SongAnalysis& analysis, const media::Span& occurrence, bool textTone) {
    const double limit = textTone ? kMaxTextToneSeconds : kMaxRingtoneSeconds;
    media::Span span = occurrence;
    if (span.end - span.start <= limit) return span;
    span.end = span.start + limit;
    // The last beat within the limit, so the tone ends on one.
    auto after = std::upper_bound(analysis.beats.begin(), analysis.beats.end(), span.end + 1e-6);
    if (after != analysis.beats.begin() && *std::prev(after) > span.start + 1) span.end = *std::prev(after);
    return span;
}

std::string suggestionClock(double seconds) {
    const long tenths = std::lround(std::max(0.0, seconds) * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, (tenths / 10) % 60, tenths % 10);
    return text;
}

std::string describeAnalysis(const media::SongAnalysis& analysis, const media::Suggestion& suggestion) {
    char line[160];
    std::string out;
    if (analysis.tempo > 0)
        std::snprintf(line, sizeof line, "Tempo: %.1f beats a minute (%zu beats in %s)\n", analysis.tempo,
                      analysis.beats.size(), suggestionClock(analysis.duration).c_str());
    else
        std::snprintf(line, sizeof line, "Tempo: no steady beat found (%s)\n", suggestionClock(analysis.duration).c_str());
    out += line;
    if (analysis.sections.empty()) out += "Sections: nothing repeats\n";
    for (std::size_t i = 0; i < analysis.sections.size(); ++i) {
        const auto& section = analysis.sections[i];
        const auto& first = section.occurrences.front();
        std::snprintf(line, sizeof line, "Section %zu%s: %zu times, %.1f s each, at", i + 1, i == 0 ? " (chorus)" : "",
                      section.occurrences.size(), first.end - first.start);
        out += line;
        for (std::size_t k = 0; k < section.occurrences.size(); ++k) {
            out += (k ? ", " : " ") + suggestionClock(section.occurrences[k].start);
            if (int(k) == section.representative) out += "*";
        }
        out += "\n";
    }
    if (suggestion.chorus)
        std::snprintf(line, sizeof line, "Suggested: the chorus, %s to %s\n", suggestionClock(suggestion.span.start).c_str(),
                      suggestionClock(suggestion.span.end).c_str());
    else
        std::snprintf(line, sizeof line, "Suggested: nothing repeats, so the loudest part, %s to %s\n",
                      suggestionClock(suggestion.span.start).c_str(), suggestionClock(suggestion.span.end).c_str());
    out += line;
    return out;
}

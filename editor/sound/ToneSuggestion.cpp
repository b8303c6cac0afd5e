/*
 * Fits a song's analysis to the limits of a tone and puts the result into words. suggestTone has
 * the media library choose a segment, while toneSpanAt cuts an occurrence the caller has picked;
 * both take their longest length and their cutting point from the same textTone flag, so the two
 * agree. describeAnalysis then writes the analysis and a suggestion as lines of text.
 */
#include "editor/sound/ToneSuggestion.h"

#include <cmath>
#include <cstdio>

#include "editor/sound/KTSoundManager.h"

namespace {

// A ringtone ends on a bar line; a text tone's few seconds on a beat.
media::CutAt cutFor(bool textTone) { return textTone ? media::CutAt::beat : media::CutAt::bar; }

}  // namespace

media::Suggestion suggestTone(const media::SongAnalysis& analysis, bool textTone) {
    const double limit = textTone ? kMaxTextToneSeconds : kMaxRingtoneSeconds;
    // The third argument is the length for a song in which nothing repeats: a ringtone has a
    // constant of its own for it, a text tone uses its usual limit.
    return media::suggestSegment(analysis, limit, textTone ? kMaxTextToneSeconds : kFallbackRingtoneSeconds, cutFor(textTone));
}

media::Span toneSpanAt(const media::SongAnalysis& analysis, const media::Span& occurrence, bool textTone) {
    return media::cutOnBeat(analysis, occurrence, textTone ? kMaxTextToneSeconds : kMaxRingtoneSeconds, cutFor(textTone));
}

namespace {

constexpr std::size_t kToldSections = 5;

// As the editor's labels show a time.
std::string suggestionClock(double seconds) {
    return KTSoundManager::manager()->labelStringFrommSec(seconds * 1000, 1.0f, 1).value_or("?");
}

}  // namespace

std::string describeAnalysis(const media::SongAnalysis& analysis, const media::Suggestion& suggestion) {
    // One buffer for each line in turn; snprintf cuts a long line short rather than overrun it.
    // The list of occurrences has no fixed length, so it is added to `out` directly.
    char line[160];
    std::string out;
    if (analysis.tempo > 0)
        std::snprintf(line, sizeof line, "Tempo: %.1f beats a minute (%zu beats in %s)\n", analysis.tempo,
                      analysis.beats.size(), suggestionClock(analysis.duration).c_str());
    else
        std::snprintf(line, sizeof line, "Tempo: no steady beat found (%s)\n", suggestionClock(analysis.duration).c_str());
    out += line;
    if (analysis.sections.empty()) out += "Sections: nothing repeats\n";
    for (const auto& section : analysis.structure) {
        // Groups lettered as heard: the sections of one letter sound alike.
        const char letter = section.group < 26 ? char('A' + section.group) : '?';
        // Group 0 is A and 25 is Z; from 26 on the letter is "?".
        std::snprintf(line, sizeof line, "%s to %s  %-6s %c\n", suggestionClock(section.span.start).c_str(),
                      suggestionClock(section.span.end).c_str(), media::sectionKindName(section.kind), letter);
        out += line;
    }
    // The chorus and the few ranked after it: the rest are parts of these, heard as often.
    for (std::size_t i = 0; i < analysis.sections.size() && i < kToldSections; ++i) {
        const auto& section = analysis.sections[i];
        // front() needs a section to have at least one occurrence.
        const auto& first = section.occurrences.front();
        std::snprintf(line, sizeof line, "Repeated %zu%s: %zu times, %.1f s the first, at", i + 1, i == 0 ? " (chorus)" : "",
                      section.occurrences.size(), first.end - first.start);
        out += line;
        for (std::size_t k = 0; k < section.occurrences.size(); ++k) {
            // A space before the first time and a comma before the later ones; the star marks the
            // representative occurrence.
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

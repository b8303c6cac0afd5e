#pragma once
// The segment Suggest proposes for a tone: the song's chorus within the tone's limit, or its
// loudest stretch when nothing repeats.
#include <string>

#include "platform/media/SongAnalysis.h"

// The longest tones, in seconds.
inline constexpr double kMaxRingtoneSeconds = 40;
inline constexpr double kMaxTextToneSeconds = 8;
// The length taken when nothing repeats: the loudest stretch this long (at most the tone's limit).
inline constexpr double kFallbackRingtoneSeconds = 30;

media::Suggestion suggestTone(const media::SongAnalysis& analysis, bool textTone);

// The tone that starts where `occurrence` starts and lasts it, cut on a beat to the tone's limit.
media::Span toneSpanAt(const media::SongAnalysis& analysis, const media::Span& occurrence, bool textTone);

// The analysis told in a few lines for a person (the command line's standard error): the tempo,
// the song's sections in order, labelled (intro, verse, chorus, …), then every repeated group with
// where it occurs, the occurrence taken marked.
std::string describeAnalysis(const media::SongAnalysis& analysis, const media::Suggestion& suggestion);

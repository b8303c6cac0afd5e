/*
 * Turns a song analysis into a JSON record and back, and into a shorter summary. toJson and
 * fromJson must agree on keys, units and version, while summary shares the section and structure
 * helpers but is not meant for reading back. fromJson gives either a complete analysis or nullopt,
 * so a record that lacks a field is dropped as a whole.
 */
#include "editor/sound/SongAnalysisRecord.h"

#include <cmath>

namespace songanalysis {

namespace {

// Beat times to the millisecond keep the record small and are finer than any use of them.
double rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

nlohmann::json sectionsJson(const media::SongAnalysis& analysis) {
    nlohmann::json sections = nlohmann::json::array();
    for (const auto& section : analysis.sections) {
        nlohmann::json occurrences = nlohmann::json::array();
        // Two numbers in braces become a JSON array, [start, end], which fromJson reads by
        // position. 12.34567 is stored as 12.346.
        for (const auto& span : section.occurrences) occurrences.push_back({rounded(span.start), rounded(span.end)});
        sections.push_back({{"occurrences", std::move(occurrences)},
                            {"representative", section.representative},
                            {"loudness", std::round(section.loudness * 10) / 10}});
    }
    return sections;
}

nlohmann::json structureJson(const media::SongAnalysis& analysis) {
    nlohmann::json structure = nlohmann::json::array();
    for (const auto& section : analysis.structure)
        structure.push_back({{"start", rounded(section.span.start)},
                             {"end", rounded(section.span.end)},
                             {"kind", media::sectionKindName(section.kind)},
                             {"group", section.group}});
    return structure;
}

std::optional<media::SectionKind> kindNamed(const std::string& name) {
    // Compares with the same names structureJson writes, so there is no second table to keep in
    // step. A new kind must be added here, or records containing it will be refused.
    for (auto kind : {media::SectionKind::intro, media::SectionKind::verse, media::SectionKind::chorus, media::SectionKind::bridge,
                      media::SectionKind::outro, media::SectionKind::other})
        if (name == media::sectionKindName(kind)) return kind;
    return std::nullopt;
}

// Times to the millisecond.
nlohmann::json timesJson(const std::vector<double>& times) {
    // Starts as an array so that no times give [] and not null, which fromJson could not read as a
    // vector.
    nlohmann::json out = nlohmann::json::array();
    for (double t : times) out.push_back(rounded(t));
    return out;
}

// The record's layout: a record of another version is not read (the song is analysed again).
constexpr int kRecordVersion = 2;

}  // namespace

// Duration and tempo are kept unrounded. A change to these keys or their meaning needs a new
// kRecordVersion, so that old records are refused.
nlohmann::json toJson(const media::SongAnalysis& analysis) {
    nlohmann::json loudness = nlohmann::json::array();
    // Widened before rounding: a float of -14.3 stored directly would print with a long tail of
    // digits.
    for (float db : analysis.beatLoudness) loudness.push_back(std::round(double(db) * 10) / 10);
    return {{"version", kRecordVersion},
            {"duration", analysis.duration},
            {"tempo", analysis.tempo},
            {"beats", timesJson(analysis.beats)},
            {"downbeats", timesJson(analysis.downbeats)},
            {"structure", structureJson(analysis)},
            {"sections", sectionsJson(analysis)},
            {"beatLoudness", std::move(loudness)}};
}

std::optional<media::SongAnalysis> fromJson(const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    // The object test comes before value(), which throws on other types. A missing version counts
    // as 0 and is refused.
    if (j.is_discarded() || !j.is_object() || j.value("version", 0) != kRecordVersion) return std::nullopt;
    // at() throws on a missing key and get() on a wrong type; the handler below turns both into
    // nullopt.
    try {
        media::SongAnalysis a;
        a.duration = j.at("duration").get<double>();
        a.tempo = j.at("tempo").get<double>();
        a.beats = j.at("beats").get<std::vector<double>>();
        a.downbeats = j.at("downbeats").get<std::vector<double>>();
        for (const auto& s : j.at("structure")) {
            const auto kind = kindNamed(s.at("kind").get<std::string>());
            if (!kind) return std::nullopt;
            a.structure.push_back({{s.at("start").get<double>(), s.at("end").get<double>()}, *kind, s.at("group").get<int>()});
        }
        a.beatLoudness = j.at("beatLoudness").get<std::vector<float>>();
        for (const auto& s : j.at("sections")) {
            media::RepeatedSection section;
            for (const auto& o : s.at("occurrences")) section.occurrences.push_back({o.at(0).get<double>(), o.at(1).get<double>()});
            section.representative = s.at("representative").get<int>();
            section.loudness = s.at("loudness").get<double>();
            // representative is an index into occurrences: with three of them, 0 to 2 are
            // accepted. One bad section refuses the whole record.
            if (section.occurrences.empty() || section.representative < 0 ||
                section.representative >= int(section.occurrences.size()))
                return std::nullopt;
            a.sections.push_back(std::move(section));
        }
        return a;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Gives the number of beats, not their times, and rounds the tempo to a tenth: 127.96 becomes 128.
nlohmann::json summary(const media::SongAnalysis& analysis) {
    return {{"tempo", std::round(analysis.tempo * 10) / 10},
            {"beats", analysis.beats.size()},
            {"duration", rounded(analysis.duration)},
            {"structure", structureJson(analysis)},
            {"sections", sectionsJson(analysis)}};
}

}  // namespace songanalysis

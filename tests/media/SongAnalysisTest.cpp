// The chorus finder on songs synthesised with a known form (tests/support/SongForms.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/SongAnalysis.h"
#include "tests/support/AssetSupport.h"
#include "tests/support/SongForms.h"
#include "tests/support/Tools.h"

namespace {

using media::SongAnalysis;
using media::Span;

using namespace testsupport::songforms;

// Runs the chorus finder over synthesised songs, rendered MIDI files and hand-built inputs, and
// compares its sections and suggested spans with the known form. Synthesised songs go through
// analysed(), which writes a WAV file, analyses it once and hands the cached result to later
// tests. Other tests fill in a SongAnalysis or MusicFeatures themselves, so that suggestSegment,
// analyzeSong or merge can be checked without decoding audio. The stream test feeds samples
// straight to the engine and compares the outcome with the cached analysis of the same song.
struct Analysed {
    Song song;
    SongAnalysis analysis;
};

// Songs are written and analysed once per run, whichever tests ask for them.
const Analysed& analysed(const SongCase& c) {
    static testsupport::TempDir dir("ts-song-analysis");
    // Keyed by name alone, so two songs that share a name would share one analysis. The entries
    // are held by pointer and never removed, which keeps the returned references valid until the
    // program ends.
    static std::map<std::string, std::unique_ptr<Analysed>> cache;
    auto& slot = cache[c.name];
    if (!slot) {
        slot = std::make_unique<Analysed>();
        slot->song = synthesize(c);
        const std::string path = (dir / (std::string(c.name) + ".wav")).string();
        writeWav(path, slot->song);
        auto result = media::analyzeFile(path);
        // The function returns a value, so a fatal ASSERT cannot be used here. After a failure the
        // empty analysis stays in the cache, and later tests asking for this song get it without a
        // second report.
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.message());
        if (result.ok()) slot->analysis = *result;
    }
    return *slot;
}

// The sections found, for failure messages.
std::string describe(const SongAnalysis& a) {
    std::string out;
    for (const auto& section : a.sections) {
        out += "\n  section (" + std::to_string(section.loudness) + " dB, representative " + std::to_string(section.representative) + "):";
        for (const Span& o : section.occurrences) {
            // Piece by piece: GCC 12 warns (falsely) about a temporary built from a space.
            out += ' ';
            out += std::to_string(o.start);
            out += "…";
            out += std::to_string(o.end);
        }
    }
    return out;
}

// Beat times are floating-point seconds, so a match within a nanosecond counts as the same beat.
bool onBeat(const SongAnalysis& a, double t) {
    return std::any_of(a.beats.begin(), a.beats.end(), [&](double b) { return std::abs(b - t) < 1e-9; });
}

// Seconds shared by two spans, zero when they are apart: 3 to 23 and 20 to 30 share 3, while for 0
// to 5 and 8 to 9 the difference is -3 and is raised to 0.
double overlap(Span a, Span b) { return std::max(0.0, std::min(a.end, b.end) - std::max(a.start, b.start)); }

class ChorusSongs : public ::testing::TestWithParam<SongCase> {};

TEST_P(ChorusSongs, SuggestionIsAChorusFromItsFirstBeat) {
    const Analysed& s = analysed(GetParam());
    const SongAnalysis& a = s.analysis;
    // Four percent at 120 bpm allows 115.2 to 124.8, so a tempo found at half or double the true
    // one fails.
    EXPECT_NEAR(a.tempo, GetParam().bpm, GetParam().bpm * 0.04);
    ASSERT_FALSE(a.sections.empty());
    EXPECT_EQ(a.sections.front().occurrences.size(), 3u) << "the chorus is heard three times" << describe(a);

    // The limit is 40 s for a chorus; 30 s is the length used when no section repeats.
    const media::Suggestion tone = media::suggestSegment(a, 40, 30);
    EXPECT_TRUE(tone.chorus);
    // Any of the choruses will do, so the suggestion is measured against the one that starts
    // nearest to it.
    const auto chorus = std::min_element(s.song.choruses.begin(), s.song.choruses.end(), [&](Span x, Span y) {
        return std::abs(x.start - tone.span.start) < std::abs(y.start - tone.span.start);
    });
    const double error = tone.span.start - chorus->start;
    std::cout << GetParam().name << ": chorus start error " << error << " s (beat " << s.song.beat << " s), span "
              << tone.span.start << "…" << tone.span.end << ", tempo " << a.tempo << "\n";
    EXPECT_LE(std::abs(error), s.song.beat);
    EXPECT_TRUE(onBeat(a, tone.span.start));
    // A chorus longer than the limit cannot be covered whole, so the share is taken of what could
    // fit: a 30 s chorus needs 24 s of overlap, a 50 s one needs 32 s.
    const double wanted = std::min(chorus->end - chorus->start, 40.0);
    EXPECT_GE(overlap(tone.span, *chorus), 0.8 * wanted);
    EXPECT_LE(tone.span.end - tone.span.start, 40 + 1e-9);

    // A text tone: the chorus's first seconds, ending on a beat inside it.
    const media::Suggestion text = media::suggestSegment(a, 8, 30);
    EXPECT_TRUE(text.chorus);
    // The limit may move only the end: both lengths must pick the same occurrence and the same
    // first beat.
    EXPECT_DOUBLE_EQ(text.span.start, tone.span.start);
    EXPECT_LE(text.span.end - text.span.start, 8 + 1e-9);
    // Cutting back to a beat may cost up to two beats, so at 120 bpm the span lasts between 7 and
    // 8 s.
    EXPECT_GE(text.span.end - text.span.start, 8 - 2 * s.song.beat);
    EXPECT_TRUE(onBeat(a, text.span.end));
    EXPECT_LE(text.span.end, chorus->end + s.song.beat);
}

INSTANTIATE_TEST_SUITE_P(Forms, ChorusSongs, ::testing::ValuesIn(kSongs),
                         [](const auto& info) { return std::string(info.param.name); });

// The waveform's road: two streams read the two halves of the song at once (the second primed
// with the hops before it), their runs arrive in any order and in pieces, and the features and the
// analysis are those of one sequential read: the editor and `tonesmith suggest` agree.
TEST(SongAnalysisStreams, TwoConcurrentStreamsFindTheSameChorus) {
    const SongCase& c = kSongs[2];
    const Analysed& whole = analysed(c);
    auto engine = media::AnalysisEngine::shared();
    ASSERT_TRUE(engine.ok()) << engine.message();

    const std::vector<float>& pcm = whole.song.pcm;
    // The samples are interleaved stereo, so there are half as many frames as floats, and every
    // offset into pcm below is doubled.
    const std::int64_t frames = std::int64_t(pcm.size() / 2);
    const std::int64_t splitHop = (frames / media::kAnalysisHopFrames) / 2 + 1;  // not on a chroma frame
    std::vector<media::FeatureRun> runs[2];
    // Reads from firstHop up to endFrame through a stream of its own and appends what it takes to
    // runs[part]. The ASSERT inside leaves only this lambda, not the test.
    auto read = [&](int part, std::int64_t firstHop, std::int64_t endFrame) {
        auto stream = (*engine)->makeFeatureStream(firstHop);
        ASSERT_TRUE(stream);
        std::int64_t at = firstHop * media::kAnalysisHopFrames;
        if (firstHop > 0) {
            // Priming starts at most kPrimeHops hops before the first one, and at the start of the
            // song if there are fewer. These frames only prepare the stream; the reading proper
            // begins at firstHop.
            const std::int64_t from = std::max<std::int64_t>(0, firstHop - media::kPrimeHops) * media::kAnalysisHopFrames;
            stream->prime(pcm.data() + 2 * from, std::size_t(at - from));
        }
        while (at < endFrame) {
            // Blocks of 3000 frames, with a shorter last one that stops exactly at endFrame.
            const std::int64_t n = std::min<std::int64_t>(3000, endFrame - at);
            stream->push(pcm.data() + 2 * at, std::size_t(n));
            at += n;
            // 3000 leaves 4 when divided by 7, so one push in seven lands on a multiple of 7 and
            // results are taken every 21000 frames. The last take passes true, which marks the end
            // of this stream's part.
            if (at % 7 == 0 || at >= endFrame) runs[part].push_back(stream->take(at >= endFrame));
        }
    };
    // The threads share the samples and the engine but write to separate elements of runs, so no
    // lock is needed as long as both are joined before runs is read.
    std::thread first(read, 0, 0, splitHop * media::kAnalysisHopFrames);
    std::thread second(read, 1, splitHop, frames);
    first.join();
    second.join();
    // runs[0] is reused for the sequential read of the whole song, then cleared and filled again
    // with the first half. Without the clearing, the merges below would mix whole-song runs with
    // those of the half.
    runs[0].clear();
    read(0, 0, frames);  // one sequential read, in another order of takes
    media::MusicFeatures sequentialFeatures;
    for (const auto& run : runs[0]) sequentialFeatures.merge(run);
    runs[0].clear();
    read(0, 0, splitHop * media::kAnalysisHopFrames);

    media::MusicFeatures features;
    // The second half goes in first and backwards, so merge has to place each run by its hop
    // number and not by its arrival.
    for (auto it = runs[1].rbegin(); it != runs[1].rend(); ++it) features.merge(*it);
    for (const auto& run : runs[0]) features.merge(run);
    // Both counts round up, since a last hop or chroma frame that is only partly filled still
    // counts: 10 hops in frames of 4 would make 3.
    EXPECT_EQ(std::int64_t(features.onset.size()), (frames + media::kAnalysisHopFrames - 1) / media::kAnalysisHopFrames);
    EXPECT_EQ(features.chroma.size(), (features.onset.size() + media::kChromaHops - 1) / media::kChromaHops);
    // Exact equality is meant here: a primed stream must give the very values of one that has read
    // from the beginning.
    EXPECT_EQ(features.onset, sequentialFeatures.onset);
    EXPECT_EQ(features.chroma, sequentialFeatures.chroma);
    // Energies are summed in pieces as the samples come, so only to the float's rounding.
    ASSERT_EQ(features.energy.size(), sequentialFeatures.energy.size());
    // The tolerance grows with the energy, and the small constant keeps it above zero for silent
    // frames.
    for (std::size_t f = 0; f < features.energy.size(); ++f)
        EXPECT_NEAR(features.energy[f], sequentialFeatures.energy[f], 1e-5 * sequentialFeatures.energy[f] + 1e-12) << "frame " << f;
    EXPECT_EQ(features.height, sequentialFeatures.height);

    const media::BeatTrack beats = (*engine)->trackBeats(features.onset);
    const SongAnalysis a = media::analyzeSong(features, beats, double(frames) / kRate);
    ASSERT_FALSE(a.sections.empty());
    const media::Suggestion split = media::suggestSegment(a, 40, 30);
    const media::Suggestion sequential = media::suggestSegment(whole.analysis, 40, 30);
    EXPECT_TRUE(split.chorus);
    // The cached analysis came from the WAV file through analyzeFile, so this also ties the
    // streamed road to the file's.
    EXPECT_EQ(split.span, sequential.span) << describe(a);
    EXPECT_EQ(a.sections.front().occurrences, whole.analysis.sections.front().occurrences) << describe(a);
    EXPECT_EQ(a.structure, whole.analysis.structure);
}

class UnrepeatedSongs : public ::testing::TestWithParam<SongCase> {};

TEST_P(UnrepeatedSongs, FallBackToTheLoudestStretch) {
    const Analysed& s = analysed(GetParam());
    const SongAnalysis& a = s.analysis;
    EXPECT_TRUE(a.sections.empty()) << describe(a);
    const media::Suggestion tone = media::suggestSegment(a, 40, 30);
    EXPECT_FALSE(tone.chorus);
    EXPECT_GE(tone.span.start, 0);
    EXPECT_LE(tone.span.end, a.duration);
    // The fallback has exactly the length asked for, so only its start is required to lie on a
    // beat.
    EXPECT_NEAR(tone.span.end - tone.span.start, 30, 1e-9);
    EXPECT_TRUE(onBeat(a, tone.span.start));
}

INSTANTIATE_TEST_SUITE_P(Songs, UnrepeatedSongs, ::testing::ValuesIn(kUnrepeated),
                         [](const auto& info) { return std::string(info.param.name); });

// A hand-made analysis: beats every half second over 60 s, one repeated section.
SongAnalysis handMade() {
    SongAnalysis a;
    a.duration = 60;
    a.tempo = 120;
    // 121 beats enclose 120 intervals, hence the 120 loudness values: value i belongs to the
    // stretch from 0.5 i to 0.5 (i + 1) seconds.
    for (int i = 0; i <= 120; ++i) a.beats.push_back(0.5 * i);
    a.beatLoudness.assign(120, -30.0f);
    return a;
}

TEST(SuggestSegment, CutsTheChorusOnABeatAtTheLimit) {
    SongAnalysis a = handMade();
    // From 3 s a limit of 7.6 s reaches 10.6 s. The beat at 10.5 would have fitted; moved to 10.7
    // it no longer does, which leaves the one at 10.0.
    a.beats[21] = 10.7;  // an uneven beat just past the limit from 3 s: the cut falls on the one before
    // The representative is an index into the occurrences: 1 selects 33 to 53 s, and its 20 s fit
    // the limit of 40 whole.
    a.sections.push_back({{{3, 23}, {33, 53}}, 1, -20});

    const media::Suggestion whole = media::suggestSegment(a, 40, 30);
    EXPECT_TRUE(whole.chorus);
    EXPECT_EQ(whole.span, (Span{33, 53}));

    // Selecting the first occurrence moves the start to 3 s, the start the uneven beat was laid
    // out for.
    a.sections.front().representative = 0;
    const media::Suggestion text = media::suggestSegment(a, 7.6, 30);
    EXPECT_TRUE(text.chorus);
    EXPECT_EQ(text.span, (Span{3, 10}));
}

TEST(SuggestSegment, WithoutRepetitionTakesTheLoudestStretchOnABeat) {
    SongAnalysis a = handMade();
    for (int i = 80; i < 100; ++i) a.beatLoudness[std::size_t(i)] = -6;  // 40 s … 50 s
    // Here the fallback length is 10 s, exactly the loud stretch, so only one position holds
    // nothing but loud beats.
    const media::Suggestion s = media::suggestSegment(a, 40, 10);
    EXPECT_FALSE(s.chorus);
    EXPECT_EQ(s.span, (Span{40, 50}));

    // Longer than the song: the whole song.
    a.duration = 8;
    // The beats and the loud stretch still lie beyond the new end at 8 s, so the span must be held
    // to the duration and not to the beats.
    const media::Suggestion all = media::suggestSegment(a, 40, 30);
    EXPECT_EQ(all.span, (Span{0, 8}));

    // Nothing known at all stays inside the (empty) song.
    const media::Suggestion none = media::suggestSegment(SongAnalysis{}, 40, 30);
    EXPECT_EQ(none.span, (Span{0, 0}));
}

// A song of half an hour (the form played eight times over, 1792 beats): neighbouring beats are
// merged so the matrices stay bounded, and the chorus is still the most frequent section.
TEST(SongAnalysisLong, VeryLongSongStillFindsTheChorus) {
    const double beat = 60.0 / 150;
    std::vector<ChordName> song;
    std::vector<double> chorusStarts;
    for (int round = 0; round < 8; ++round) {
        for (const auto* section : {&kIntro, &kVerse, &kChorus, &kVerse, &kChorus, &kBridge, &kChorus, &kOutro}) {
            // The sections are compared by address, which tells the chorus from the others without
            // looking at its chords. The chords gathered so far give its start, so this has to
            // come before the insert.
            if (section == &kChorus) chorusStarts.push_back(double(song.size()) * kBeatsPerChord * beat);
            song.insert(song.end(), section->begin(), section->end());
        }
    }
    const double duration = double(song.size()) * kBeatsPerChord * beat;
    media::MusicFeatures features;
    const double frameSeconds = media::kChromaHops * media::kAnalysisHopSeconds;
    const std::size_t frames = std::size_t(duration / frameSeconds);
    // The beats are handed over ready-made in the track below, so the onsets can stay zero; they
    // only need the length that matches the chroma frames.
    features.onset.assign(frames * media::kChromaHops, 0.0f);
    for (std::size_t f = 0; f < frames; ++f) {
        // The frame's time divided by the length of a chord gives the chord's index; the minimum
        // keeps rounding at the very end from reading past the last chord.
        const ChordName chord = song[std::min(song.size() - 1, std::size_t(double(f) * frameSeconds / (kBeatsPerChord * beat)))];
        media::Chroma c{};
        c.fill(0.1f);
        c[std::size_t(chord.root)] = 1;
        // A triad over a low floor: the third lies 3 semitones above the root in minor and 4 in
        // major, the fifth 7 above. The remainder wraps round the octave, so root 9 in minor fills
        // 9, 0 and 4.
        c[std::size_t((chord.root + (chord.minor ? 3 : 4)) % 12)] = 0.8f;
        c[std::size_t((chord.root + 7) % 12)] = 0.8f;
        features.chroma.push_back(c);
        features.energy.push_back(0.01f);
    }
    media::BeatTrack track{150, {}};
    for (double t = 0; t < duration; t += beat) track.beats.push_back(t);

    const SongAnalysis a = media::analyzeSong(features, track, duration);
    ASSERT_FALSE(a.sections.empty());
    const auto& occurrences = a.sections.front().occurrences;
    // Eight rounds of three choruses make 24, so up to four may be missed.
    EXPECT_GE(occurrences.size(), 20u) << describe(a);
    for (const Span& o : occurrences) {
        const double nearest = *std::min_element(chorusStarts.begin(), chorusStarts.end(), [&](double x, double y) {
            return std::abs(x - o.start) < std::abs(y - o.start);
        });
        // Merged beats make the section borders coarser, so a start may be off by two beats, here
        // 0.8 s.
        EXPECT_LE(std::abs(o.start - nearest), 2 * beat + 1e-9) << describe(a);
    }
}

// Real songs (POP909 arrangements, rendered on a piano) on which the chorus used to be missed: a
// two-bar figure inside it or the verse was taken. The chorus starts are the structure labels'.
struct RealSong {
    // Names both the MIDI fixture and the test: 338 reads pop909/338.mid and runs as song338.
    const char* id;
    std::vector<double> choruses;  // seconds
};
const RealSong kRealSongs[] = {
    {"338", {85.6, 167.3, 223.5}},
    {"638", {103.7, 194.1, 225.3, 256.6}},
    {"728", {64.1, 158.3}},
};

class RealSongs : public ::testing::TestWithParam<RealSong> {};

TEST_P(RealSongs, SuggestionStartsOnTheChorusAndEndsOnABar) {
    const std::string soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    // The renderer and its soundfont are optional on a machine, so without either the test is
    // skipped and does not fail.
    if (!std::filesystem::exists(soundfont) || testsupport::runTool({"fluidsynth", "--version"}).status != 0)
        GTEST_SKIP() << "fluidsynth and fluid-soundfont-gm render these songs (scripts/setup.sh installs them)";
    testsupport::TempDir dir("ts-real-song");
    const std::string wav = (dir / "song.wav").string();
    const std::string midi = media_test::fixture("pop909/" + std::string(GetParam().id) + ".mid");
    // With -F the synthesiser writes to the file instead of a sound card, so no audio device is
    // needed.
    const auto rendered = testsupport::runTool({"fluidsynth", "-ni", "-q", "-g", "0.5", "-r", "44100", "-O", "s16", "-T", "wav", "-F", wav, soundfont, midi});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    auto result = media::analyzeFile(wav);
    ASSERT_TRUE(result.ok()) << result.message();
    const SongAnalysis& a = *result;

    // Cutting at bars is asked for explicitly; the calls without this argument are checked against
    // beats.
    const media::Suggestion tone = media::suggestSegment(a, 40, 30, media::CutAt::bar);
    ASSERT_TRUE(tone.chorus) << describe(a);
    const auto& starts = GetParam().choruses;
    const double nearest = *std::min_element(starts.begin(), starts.end(), [&](double x, double y) {
        return std::abs(x - tone.span.start) < std::abs(y - tone.span.start);
    });
    // The labelled start nearest to the suggestion counts, whichever chorus that is, with two
    // seconds of leeway.
    EXPECT_LE(std::abs(tone.span.start - nearest), 2.0) << tone.span.start << "…" << tone.span.end << describe(a);
    // The whole chorus (these last 24 to 41 s), to the limit, from a bar line to a bar line.
    EXPECT_GE(tone.span.end - tone.span.start, 12);
    EXPECT_LE(tone.span.end - tone.span.start, 40 + 1e-9);
    // The counterpart of onBeat for bar lines, with the same nanosecond tolerance.
    auto onBar = [&](double t) {
        return std::any_of(a.downbeats.begin(), a.downbeats.end(), [&](double d) { return std::abs(d - t) < 1e-9; });
    };
    EXPECT_TRUE(onBar(tone.span.start));
    EXPECT_TRUE(onBar(tone.span.end));
    // The sections told in order, the chosen occurrence labelled chorus; a tempo in a bar of 1.5 … 4 s.
    EXPECT_TRUE(std::any_of(a.structure.begin(), a.structure.end(), [&](const media::SongSection& s) {
        return s.kind == media::SectionKind::chorus && std::abs(s.span.start - tone.span.start) < 1e-9;
    }));
    // Each section must end before the next begins; gaps between them are allowed, overlaps are
    // not.
    for (std::size_t i = 1; i < a.structure.size(); ++i) EXPECT_LE(a.structure[i - 1].span.end, a.structure[i].span.start + 1e-9);
    // Four beats of 60 / tempo seconds make a bar, 2 s at 120 bpm. The two bounds admit tempos
    // from about 57 to 171 bpm.
    EXPECT_GE(4 * 60 / a.tempo, 1.4);
    EXPECT_LE(4 * 60 / a.tempo, 4.2);
}

INSTANTIATE_TEST_SUITE_P(Pop909, RealSongs, ::testing::ValuesIn(kRealSongs), [](const auto& info) { return "song" + std::string(info.param.id); });

TEST(MusicFeatures, RunsMergeInAnyOrder) {
    // Builds a run whose values give away their position: each onset equals its hop number and
    // each energy its frame number.
    auto run = [](std::int64_t hop, int hops) {
        media::FeatureRun r;
        r.firstHop = hop;
        for (int i = 0; i < hops; ++i) r.onset.push_back(float(hop + i));
        // Only frames of four hops that lie wholly inside the run are filled, so the first is
        // rounded up. The run at hop 32 with 9 hops gets frames 8 and 9; frame 10 would need hops
        // up to 43, and the run stops at 40.
        r.firstChromaFrame = (hop + 3) / 4;
        for (std::int64_t f = r.firstChromaFrame; (f + 1) * 4 <= hop + hops; ++f) {
            media::Chroma c{};
            c[std::size_t(f % 12)] = 1;
            r.chroma.push_back(c);
            r.energy.push_back(float(f));
        }
        return r;
    };
    media::MusicFeatures inOrder;
    media::MusicFeatures shuffled;
    // The runs join without gap or overlap: hops 0 to 11, 12 to 31 and 32 to 40.
    const std::array<std::pair<int, int>, 3> runs{{{0, 12}, {12, 20}, {32, 9}}};
    for (auto [hop, hops] : runs) inOrder.merge(run(hop, hops));
    // The last run comes first, so merge has to leave room for the 32 hops before it and fill them
    // in later.
    for (auto [hop, hops] : {runs[2], runs[0], runs[1]}) shuffled.merge(run(hop, hops));

    ASSERT_EQ(shuffled.onset.size(), 41u);
    EXPECT_EQ(shuffled.onset, inOrder.onset);
    EXPECT_EQ(shuffled.chroma, inOrder.chroma);
    EXPECT_EQ(shuffled.energy, inOrder.energy);
    // Agreement with the other order is not enough, as both could be wrong alike; each value is
    // also checked against its own position.
    for (std::size_t i = 0; i < shuffled.onset.size(); ++i) EXPECT_EQ(shuffled.onset[i], float(i));
    // 41 hops hold ten whole frames of four; the last hop belongs to none.
    ASSERT_EQ(shuffled.energy.size(), 10u);
    for (std::size_t f = 0; f < shuffled.energy.size(); ++f) EXPECT_EQ(shuffled.energy[f], float(f));
    EXPECT_NEAR(shuffled.seconds(), 41 * media::kAnalysisHopSeconds, 1e-12);
}

TEST(SongAnalysisFile, MissingFileIsAnError) {
    auto result = media::analyzeFile("/nonexistent/song.wav");
    ASSERT_FALSE(result.ok());
    // The message has to name the file, so that whoever reads it knows which one could not be
    // opened.
    EXPECT_NE(result.message().find("song.wav"), std::string::npos);
}

}  // namespace

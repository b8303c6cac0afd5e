#pragma once
// What a song's music says about where its best part lies: the beats and bars, the song's sections
// (intro, verse, chorus, …) and those that repeat, the chorus first. The features are taken while
// the song is decoded (by the waveform's peak job, or by analyzeFile): one hop of 512 frames at
// 44.1 kHz, the same as one waveform column, carries an onset value; every four hops carry a chroma
// vector (the energy of the 12 pitch classes), the sound's energy and the height of its upper
// voices. Streams may start at any hop and arrive in any order;
// the analysis itself runs once every hop is in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace media {

inline constexpr int kAnalysisHopFrames = 512;
inline constexpr int kChromaHops = 4;
// The hops a stream is primed with: the longest history a feature reaches back (the chroma's window).
inline constexpr int kPrimeHops = 16;
// Seconds of one hop.
inline constexpr double kAnalysisHopSeconds = double(kAnalysisHopFrames) / 44100.0;

using Chroma = std::array<float, 12>;  // C, C#, … B

// The features of one stretch of hops, as a stream hands them over. Chroma frame f covers hops
// [f·kChromaHops, (f+1)·kChromaHops) and belongs to the stream that read its last hop.
struct FeatureRun {
    std::int64_t firstHop = 0;
    std::vector<float> onset;  // one per hop, from firstHop on
    std::int64_t firstChromaFrame = 0;
    std::vector<Chroma> chroma;  // from firstChromaFrame on
    std::vector<float> energy;   // mean square of the frame's samples, one per chroma frame
    std::vector<float> height;   // power-weighted mean pitch of 180 Hz … 2.5 kHz (MIDI note), one per chroma frame
};

// Every hop's features of one song, gathered from runs that may come in any order.
struct MusicFeatures {
    std::vector<float> onset;
    std::vector<Chroma> chroma;
    std::vector<float> energy;
    std::vector<float> height;
    void merge(const FeatureRun& run);
    // Seconds covered by the hops gathered.
    double seconds() const { return double(onset.size()) * kAnalysisHopSeconds; }
};

// Computes the features of consecutive samples (interleaved float stereo at 44.1 kHz) read from
// hop `firstHop` on. Not thread-safe: one owner.
class FeatureStream {
public:
    virtual ~FeatureStream() = default;
    virtual void push(const float* interleavedStereo, std::size_t frames) = 0;
    // Before the first push of a stream starting mid-song: the whole hops just before its first
    // hop, so its first features have the history a read from the start would give them (the
    // filter's, the spectra's). Nothing is emitted for them.
    virtual void prime(const float* interleavedStereo, std::size_t frames) = 0;
    // The features of the hops completed since the last take; with `final`, also the last,
    // shorter hop (the end of the read).
    virtual FeatureRun take(bool final) = 0;
};

struct BeatTrack {
    double bpm = 0;
    std::vector<double> beats;  // seconds, increasing
};

// The analysis module's interface (libtonesmith-analysis.so, entry point tonesmith_module_analysis):
// aubio's spectra, onset function and beat tracker.
class AnalysisEngine {
public:
    virtual std::unique_ptr<FeatureStream> makeFeatureStream(std::int64_t firstHop) = 0;
    // The beats of a whole song's onset function (one value per hop).
    virtual BeatTrack trackBeats(const std::vector<float>& onset) = 0;

    static foundation::Result<AnalysisEngine*> shared();

protected:
    ~AnalysisEngine() = default;
};

struct Span {
    double start = 0;
    double end = 0;
    bool operator==(const Span&) const = default;
};

// A stretch of music heard more than once, with every place it occurs.
struct RepeatedSection {
    std::vector<Span> occurrences;  // in song order, each whole
    int representative = 0;         // the occurrence a tone is taken from
    double loudness = 0;            // mean energy over the occurrences, in dB
};

enum class SectionKind { intro, verse, chorus, bridge, outro, other };
// "intro", "verse", …
const char* sectionKindName(SectionKind kind);

// One section of the song as heard in order; sections of one group sound alike.
struct SongSection {
    Span span;
    SectionKind kind = SectionKind::other;
    int group = 0;  // 0 for the first group heard, 1 for the next, …
    bool operator==(const SongSection&) const = default;
};

struct SongAnalysis {
    double duration = 0;  // seconds
    double tempo = 0;     // beats a minute, the tempo octave chosen from the bar length
    std::vector<double> beats;
    std::vector<double> downbeats;  // the first beat of every bar, a subset of beats
    // The song from its first bar to its end, section by section. Empty when nothing repeats.
    std::vector<SongSection> structure;
    // The stretches heard more than once, the chorus first, then the others as likely to be it
    // (they may overlap one another). Empty when nothing repeats.
    std::vector<RepeatedSection> sections;
    // Energy per beat interval (dB), for the fallback when nothing repeats.
    std::vector<float> beatLoudness;
};

// The analysis of a song whose every hop is gathered in `features`.
SongAnalysis analyzeSong(const MusicFeatures& features, const BeatTrack& beats, double durationSeconds);

// Where a tone cut short at its limit ends: on a bar line (a ringtone), or on a beat (a text tone,
// a few seconds only).
enum class CutAt { bar, beat };

struct Suggestion {
    Span span;
    bool chorus = false;  // false: nothing repeats, the loudest stretch instead
};

// The occurrence from its start, inside the song, cut to at most `maxSeconds`: with CutAt::bar on
// the last bar line the limit allows when that keeps at least half the limit, else on the last beat.
Span cutOnBeat(const SongAnalysis& analysis, Span occurrence, double maxSeconds, CutAt cut = CutAt::beat);

// Where a tone of at most `maxSeconds` should lie: the chorus's representative occurrence, from its
// first downbeat, cut to the limit (see cutOnBeat); with nothing repeated, the loudest stretch of
// `defaultSeconds` (at most the song), starting on a beat.
Suggestion suggestSegment(const SongAnalysis& analysis, double maxSeconds, double defaultSeconds, CutAt cut = CutAt::beat);

// Decodes the file once from its start and analyses it (the command line's road; the editor's
// road is the waveform's peak job).
foundation::Result<SongAnalysis> analyzeFile(const std::string& path);

}  // namespace media

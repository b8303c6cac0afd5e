#pragma once
// The waveform of a song for the editor's strip, computed from its decoded samples on the
// background facility. Work starts with the part of the song on screen, then covers the rest;
// finished columns reach the main thread in chunks. Peaks of a song already seen come from the
// cache folder at once. Main-thread API; the computing side never touches the main thread's
// objects except through the posted deliveries.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/media/SongAnalysis.h"

// One column of the finest level: the lowest and highest sample over its frames, channels folded
// together, scaled to -127…127 (min rounded down, max rounded up, so any sound shows and a
// full-scale square wave reaches the ends). Silence is {0, 0}.
struct WavePeak {
    std::int8_t min = 0;
    std::int8_t max = 0;
    bool operator==(const WavePeak&) const = default;
};

// Frames (at the decoder's 44.1 kHz) per column of the finest level: 11.6 ms, finer than one
// point at the deepest zoom on every device, and 620 KB for an hour of sound.
inline constexpr int kWavePeakFramesPerColumn = 512;

// Columns [firstColumn, firstColumn + peaks.size()) of the finest level.
struct WavePeakChunk {
    std::int64_t firstColumn = 0;
    std::vector<WavePeak> peaks;
};

class WavePeakSource : public std::enable_shared_from_this<WavePeakSource> {
public:
    struct Callbacks {
        // The number of columns of the whole song (from the decoder's stated length; the last
        // chunk may end earlier or later when the header's estimate was off). Called once, before
        // the first chunk.
        std::function<void(std::int64_t columnCount)> length;
        // A run of finished columns. Chunks arrive in any order and never overlap.
        std::function<void(WavePeakChunk chunk)> chunk;
        // The song's analysis (beats, repeated sections) from the same decode, just before a
        // successful `finished`, or why there is none (no analysis module). Only worked out when
        // set; a cache entry without it is decoded again.
        std::function<void(foundation::Result<media::SongAnalysis> analysis)> analysis;
        // Where the audio really ends (frames at 44.1 kHz, whatever the header claimed), once the
        // song was decoded to its end: just before a successful `finished`. Not called for a song
        // that came from the cache.
        std::function<void(std::int64_t frames)> audioEnd;
        // The end: success once every column was delivered (and written to the cache), or the
        // reason it stopped (unreadable file). Not called after cancel().
        std::function<void(foundation::Status status)> finished;
    };

    // Starts computing the peaks of the audio file at `path`, the part from `visibleFromSeconds` to
    // `visibleToSeconds` first. With a cache folder, a valid cache entry for the file (same path,
    // size and modification time) is delivered instead of decoding, and a finished computation is
    // stored there; a damaged or foreign entry is ignored and rewritten. Callbacks run on the main
    // thread.
    static std::shared_ptr<WavePeakSource> start(const std::string& path, double visibleFromSeconds,
                                                 double visibleToSeconds, Callbacks callbacks,
                                                 std::filesystem::path cacheFolder = {});

    // The part now on screen: work not yet begun starts there.
    void setVisibleRange(double fromSeconds, double toSeconds);
    // Stops the work as soon as possible; nothing more is delivered. Idempotent; also done by the
    // destructor.
    void cancel();
    bool isCancelled() const;
    bool isFinished() const;

    ~WavePeakSource();
    WavePeakSource(const WavePeakSource&) = delete;
    WavePeakSource& operator=(const WavePeakSource&) = delete;

private:
    WavePeakSource() = default;
    struct State;
    std::shared_ptr<State> m_state;
};

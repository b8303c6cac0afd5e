#pragma once
// Exports a time range of an asset's first audio track, applying an audio mix's volume ramps and
// writing tags, as AAC-LC in an MPEG-4 audio file (iTunes atoms), Ogg Vorbis (Vorbis comments) or
// MP3 (ID3v2.4 and the Xing/LAME header), with the song's picture where it has one. Runs on its own worker thread and streams: it seeks to
// the range and holds only a few packets in memory whatever the song's length.
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/URL.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioMix.h"
#include "platform/media/Time.h"
#include "platform/media/ToneLevel.h"

namespace media {

// AAC-LC 44.1 kHz stereo 256 kb/s in an "M4A " MPEG-4 file.
inline constexpr const char* ExportPresetAppleM4A = "AVAssetExportPresetAppleM4A";
inline constexpr const char* FileTypeAppleM4A = "com.apple.m4a-audio";
// Vorbis at quality 6 (about 190 kb/s) 44.1 kHz stereo in Ogg.
inline constexpr const char* ExportPresetOggVorbis = "ExportPresetOggVorbis";
inline constexpr const char* FileTypeOggVorbis = "org.xiph.ogg-vorbis";
// MPEG-1 Layer III by LAME, VBR quality 2 (about 190 kb/s) 44.1 kHz stereo.
inline constexpr const char* ExportPresetMP3 = "ExportPresetMP3";
inline constexpr const char* FileTypeMP3 = "public.mp3";

enum class ExportSessionStatus { Unknown, Waiting, Exporting, Completed, Failed, Cancelled };

class ExportSession : public std::enable_shared_from_this<ExportSession> {
public:
    // Always make with std::make_shared (the running export keeps the session alive).
    ExportSession(std::shared_ptr<Asset> asset, std::string presetName);
    // Null for an unknown preset or a null asset.
    static std::shared_ptr<ExportSession> exportSessionWithAsset(std::shared_ptr<Asset> asset, const std::string& presetName);
    static std::vector<std::string> allExportPresets();
    ~ExportSession();

    const std::shared_ptr<Asset>& asset() const { return m_asset; }
    const std::string& presetName() const { return m_presetName; }
    std::vector<std::string> supportedFileTypes() const;

    // Configuration; changes after the export has started are ignored.
    const foundation::URL& outputURL() const { return m_outputURL; }
    void setOutputURL(foundation::URL url);
    const std::string& outputFileType() const { return m_outputFileType; }
    void setOutputFileType(std::string type);
    // Invalid (the default) = the whole asset.
    TimeRange timeRange() const { return m_timeRange; }
    void setTimeRange(TimeRange range);
    const std::shared_ptr<AudioMix>& audioMix() const { return m_audioMix; }
    void setAudioMix(std::shared_ptr<AudioMix> mix);
    // Common title/artist/albumName become ©nam/©ART/©alb; iTunes-space items ("stik", "©nam",
    // ...) are written under their own key.
    const std::vector<MetadataItem>& metadata() const { return m_metadata; }
    void setMetadata(std::vector<MetadataItem> items);

    // The level stage between decoding and encoding: a true-peak limiter always keeps the tone
    // under its ceiling; with normalize set, the segment (as the mix leaves it) is measured first
    // and brought to the target loudness.
    const ToneLevel& toneLevel() const { return m_toneLevel; }
    void setToneLevel(ToneLevel level);
    // The gain the level stage applied, in dB (0 until the export has measured the segment).
    double appliedGain() const { return m_appliedGain.load(); }
    // Where the song's audio ended, when it ended before the time range did (a header that claims
    // more audio than the file holds) and the export still completed, a little short; invalid when
    // the tone holds the whole range.
    Time audioEndedEarlyAt() const;
    // What the level stage made of the tone, read back from the written file; set once the export
    // has completed.
    struct LevelOutcome {
        double gainDB = 0.0;
        std::optional<double> loudness;  // LUFS; nothing for silence (or not read back: not normalised, well under the ceiling)
        double truePeak = -INFINITY;     // dBTP (before encoding, when not read back)
        bool limited = false;            // the limiter had to act
        bool targetOutOfReach = false;   // normalising stopped short of the target
    };
    std::optional<LevelOutcome> levelOutcome() const;

    // Starts the export on a worker thread; `handler` runs on that thread when the export has
    // completed, failed or been cancelled. Writes exactly outputURL (replacing a file there); a
    // failed or cancelled export removes what it wrote. A second call is ignored.
    void exportAsynchronouslyWithCompletionHandler(std::function<void()> handler);
    // Asks a running export to stop; the status becomes Cancelled. Before the start, the export
    // will be cancelled as soon as it starts.
    void cancelExport();
    // Blocks until the export has finished (for command-line tools and tests). Returns the status.
    ExportSessionStatus waitUntilFinished();

    ExportSessionStatus status() const { return m_status.load(); }
    // Set when status is Failed.
    std::optional<foundation::Error> error() const;
    // 0..1 of the range encoded so far.
    float progress() const { return m_progress.load(); }
    // Samples of the source replaced because they were damaged (not numbers, or far beyond full
    // scale); known once the export has finished.
    std::int64_t damagedSampleCount() const { return m_damagedSamples.load(); }

private:
    void run();
    bool cancelled() const;
    // One export, in the order FFmpeg's transcoding example reads: plan the segment and open the
    // source, open the output, run the encode loop, finish the file.
    struct EncodeState;
    foundation::Status encode();
    foundation::Status planEncode(EncodeState& state);
    foundation::Status openOutput(EncodeState& state);
    foundation::Status encodeLoop(EncodeState& state);
    // Encodes the segment once, limited at the state's ceiling, into a fresh output.
    foundation::Status encodePass(EncodeState& state);
    void correctCeilings(EncodeState& state, const FileLevel& level, bool over, int pass);
    foundation::Status finishOutput(EncodeState& state);
    void finish(ExportSessionStatus status, std::optional<foundation::Error> error);
    foundation::Status failAfterException(const std::string& what);
    void logOutcome(const foundation::Status& result) const;
    bool checkOutputConfiguration(std::string& message) const;

    std::shared_ptr<Asset> m_asset;
    std::string m_presetName;
    foundation::URL m_outputURL;
    std::string m_outputFileType;
    TimeRange m_timeRange;
    std::shared_ptr<AudioMix> m_audioMix;
    std::vector<MetadataItem> m_metadata;
    ToneLevel m_toneLevel;
    std::atomic<double> m_appliedGain{0.0};
    std::optional<LevelOutcome> m_levelOutcome;  // guarded by m_mutex
    std::function<void()> m_handler;

    std::atomic<ExportSessionStatus> m_status{ExportSessionStatus::Unknown};
    std::atomic<float> m_progress{0.0f};
    std::atomic<std::int64_t> m_damagedSamples{0};
    // At the output rate; -1 while the tone is as long as asked.
    std::atomic<std::int64_t> m_audioEnd{-1};
    std::atomic<bool> m_cancelRequested{false};
    // The background job's flag: set when the process shuts its background work down.
    foundation::CancellationToken m_job;
    std::atomic<bool> m_started{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    std::optional<foundation::Error> m_error;
    bool m_done = false;
};

using AssetExportSession = ExportSession;

}  // namespace media

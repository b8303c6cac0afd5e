#include "platform/media/ExportSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Log.h"
#include "platform/media/Decoder.h"
#include "platform/media/ExportOutput.h"

namespace media {

namespace {

constexpr int kRate = Decoder::kSampleRate;
// Headers that estimate a length (MP3 without a frame count, say) may overstate it by a few frames;
// a segment that loses no more than this at its end is still the segment asked for.
constexpr std::int64_t kShortfallAllowed = kRate / 20;

// Each encoder adds a little to the peaks it is given (AAC, Vorbis and MP3 all do, MP3 most), so
// the limiter first aims this far under where the tone should end; the written file is then
// measured, and the tone encoded again with the ceiling corrected if it missed.
double encoderOvershoot(const ExportFormat& format) {
    const std::string encoder = format.encoder;
    if (encoder == "libmp3lame") return 1.0;
    if (encoder == "libvorbis") return 0.8;
    return 0.3;
}
// How often a tone is encoded to bring its true peak into place: the first try, corrections, and
// (only for a tone still over the ceiling) ever larger steps down.
constexpr int kLevelPasses = 4;
// The start and end judged apart from the rest of the tone.
constexpr std::int64_t kEdgeFrames = 2048;
// The written file is read back by the same meter as any reader's, but a reader may trim the
// encoder's priming a little differently.
constexpr double kPeakSlack = 0.02;  // dB

std::string secondsText(std::int64_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", double(samples) / kRate);
    return text;
}

// The data reaches the disk before the file is given its final name, so a crash right after
// cannot leave a complete-looking name with missing contents.
foundation::Status syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return foundation::Status::failure("cannot reopen " + path + " to flush it");
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) return foundation::Status::failure("cannot flush " + path + " to disk");
    return {};
}

// Hands samples to a step of the export that runs on a lane of its own (the encoder; the meter of
// what it made), so that decoding and limiting the next piece overlap with encoding this one. The
// queue is bounded: a slow step holds the one before back rather than letting samples pile up.
class SampleLane {
public:
    using Consumer = std::function<foundation::Status(const float*, std::size_t)>;
    SampleLane(Consumer consume, const std::string& name) : m_consume(std::move(consume)), m_work(1, name) {
        m_token = m_work.schedule([this](const foundation::CancellationToken&) { run(); });
    }
    ~SampleLane() {
        close();
        waitUntilStopped();
        m_work.shutdown();
    }
    SampleLane(const SampleLane&) = delete;
    SampleLane& operator=(const SampleLane&) = delete;

    // Queues interleaved samples; waits while the queue is full. An error once the step failed.
    foundation::Status push(std::vector<float>&& samples) {
        std::unique_lock lock(m_mutex);
        while (m_queue.size() >= kDepth && m_status && !lostLocked()) m_changed.wait_for(lock, kPoll);
        if (m_status && lostLocked()) m_status = foundation::Status::failure("the export's lane stopped");
        if (!m_status) return m_status;
        m_queue.push_back(std::move(samples));
        m_changed.notify_all();
        return {};
    }
    // Waits until everything queued has been taken, and says whether it went well.
    foundation::Status finish() {
        close();
        waitUntilStopped();
        std::lock_guard lock(m_mutex);
        if (m_status && !m_ran) return foundation::Status::failure("the export's lane stopped");
        return m_status;
    }

private:
    static constexpr std::size_t kDepth = 8;
    static constexpr std::chrono::milliseconds kPoll{50};

    // The job was dropped before it ran (the facility is shutting down): nothing will take samples.
    bool lostLocked() const { return !m_ran && m_token.isCancelled(); }
    void close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    void waitUntilStopped() {
        std::unique_lock lock(m_mutex);
        while (!m_stopped && !lostLocked()) m_changed.wait_for(lock, kPoll);
    }
    void run() {
        std::unique_lock lock(m_mutex);
        m_ran = true;
        while (true) {
            m_changed.wait(lock, [&] { return !m_queue.empty() || m_closed; });
            if (m_queue.empty()) break;
            std::vector<float> samples = std::move(m_queue.front());
            m_queue.pop_front();
            m_changed.notify_all();
            if (!m_status) continue;  // after a failure the rest is dropped
            lock.unlock();
            foundation::Status st;
            try {
                st = m_consume(samples.data(), samples.size() / Decoder::kChannels);
            } catch (...) {
                // Said like any other failure: the lane must still stop, or the export would wait on it.
                st = foundation::Status::failure("the export stopped: " + foundation::currentExceptionText());
            }
            lock.lock();
            if (!st) m_status = st;
        }
        m_stopped = true;
        m_changed.notify_all();
    }

    Consumer m_consume;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<float>> m_queue;
    foundation::Status m_status;
    bool m_closed = false, m_ran = false, m_stopped = false;
    foundation::CancellationToken m_token;
    foundation::BackgroundWork m_work;
};

}  // namespace

ExportSession::ExportSession(std::shared_ptr<Asset> asset, std::string presetName)
    : m_asset(std::move(asset)), m_presetName(std::move(presetName)) {
    m_status = ExportSessionStatus::Waiting;
}

std::shared_ptr<ExportSession> ExportSession::exportSessionWithAsset(std::shared_ptr<Asset> asset,
                                                                     const std::string& presetName) {
    if (!asset || !findExportFormat(presetName)) return nullptr;
    return std::make_shared<ExportSession>(std::move(asset), presetName);
}

std::vector<std::string> ExportSession::allExportPresets() {
    std::vector<std::string> out;
    for (const auto& f : exportFormats()) out.push_back(f.preset);
    return out;
}

ExportSession::~ExportSession() = default;

Time ExportSession::audioEndedEarlyAt() const {
    const std::int64_t end = m_audioEnd.load();
    return end >= 0 ? Time::make(end, kRate) : Time::invalid();
}

std::vector<std::string> ExportSession::supportedFileTypes() const {
    if (const ExportFormat* f = findExportFormat(m_presetName)) return {f->fileType};
    return {};
}

void ExportSession::setOutputURL(foundation::URL url) {
    if (!m_started) m_outputURL = std::move(url);
}
void ExportSession::setOutputFileType(std::string type) {
    if (!m_started) m_outputFileType = std::move(type);
}
void ExportSession::setTimeRange(TimeRange range) {
    if (!m_started) m_timeRange = range;
}
void ExportSession::setAudioMix(std::shared_ptr<AudioMix> mix) {
    if (!m_started) m_audioMix = std::move(mix);
}
void ExportSession::setMetadata(std::vector<MetadataItem> items) {
    if (!m_started) m_metadata = std::move(items);
}
void ExportSession::setToneLevel(ToneLevel level) {
    if (!m_started) m_toneLevel = level;
}

std::optional<foundation::Error> ExportSession::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::optional<ExportSession::LevelOutcome> ExportSession::levelOutcome() const {
    std::lock_guard lock(m_mutex);
    return m_levelOutcome;
}

void ExportSession::cancelExport() { m_cancelRequested = true; }

bool ExportSession::cancelled() const { return m_cancelRequested || m_job.isCancelled(); }

void ExportSession::exportAsynchronouslyWithCompletionHandler(std::function<void()> handler) {
    if (m_started.exchange(true)) return;
    m_handler = std::move(handler);
    auto self = shared_from_this();
    foundation::BackgroundWork::shared().schedule([self](const foundation::CancellationToken& token) {
        self->m_job = token;
        self->run();
    });
}

ExportSessionStatus ExportSession::waitUntilFinished() {
    std::unique_lock lock(m_mutex);
    if (!m_started) return m_status.load();
    m_finished.wait(lock, [this] { return m_done; });
    return m_status.load();
}

void ExportSession::run() {
    if (cancelled()) {
        finish(ExportSessionStatus::Cancelled, std::nullopt);
        return;
    }
    m_status = ExportSessionStatus::Exporting;
    foundation::Status result;
    try {
        result = encode();
    } catch (const std::bad_alloc&) {
        result = failAfterException("out of memory");
    } catch (const std::exception& e) {
        result = failAfterException(e.what());
    } catch (...) {
        result = failAfterException("an unknown error");
    }
    logOutcome(result);
    if (cancelled())
        finish(ExportSessionStatus::Cancelled, std::nullopt);
    else if (!result)
        finish(ExportSessionStatus::Failed, result.error());
    else
        finish(ExportSessionStatus::Completed, std::nullopt);
}

// The export stopped halfway through: whatever it wrote is not a tone.
foundation::Status ExportSession::failAfterException(const std::string& what) {
    std::error_code ec;
    if (m_outputURL.isFileURL() && !m_outputURL.path().empty()) std::filesystem::remove(m_outputURL.path(), ec);
    return foundation::Status::failure("the export stopped: " + what);
}

void ExportSession::logOutcome(const foundation::Status& result) const {
    std::string line = "Export of " + (m_asset ? m_asset->path() : std::string("nothing")) + " to " +
                       m_outputURL.path() + ": ";
    if (cancelled())
        line += "cancelled";
    else if (!result)
        line += "failed: " + result.message();
    else
        line += "completed";
    if (const std::int64_t end = m_audioEnd.load(); end >= 0 && result && !cancelled())
        line += "; the song's audio ends at " + secondsText(end) + ", before the end of the time range (" +
                secondsText(std::int64_t(m_timeRange.end().sampleIndex(kRate))) + "), so the tone is shorter";
    if (const auto level = levelOutcome(); level && result && !cancelled()) {
        char text[160];
        if (level->loudness)
            std::snprintf(text, sizeof text, "; level %+.1f dB, %.1f LUFS, %.1f dBTP%s", level->gainDB, *level->loudness,
                          level->truePeak, level->limited ? " (limited)" : "");
        else if (std::isfinite(level->truePeak))
            std::snprintf(text, sizeof text, "; level %+.1f dB, peaks at %.1f dBTP", level->gainDB, level->truePeak);
        else
            std::snprintf(text, sizeof text, "; silent");
        line += text;
        if (level->targetOutOfReach) {
            std::snprintf(text, sizeof text,
                          "; the target of %g LUFS is out of reach without more than %g dB of limiting",
                          m_toneLevel.targetLoudness, kLargestNormalisingReduction);
            line += text;
        }
    }
    if (const std::int64_t damaged = m_damagedSamples.load(); damaged > 0)
        line += "; the song held " + std::to_string(damaged) +
                " damaged samples (not numbers or far beyond full scale), played as silence or at the limit";
    foundation::LogString(line);
}

void ExportSession::finish(ExportSessionStatus status, std::optional<foundation::Error> error) {
    {
        std::lock_guard lock(m_mutex);
        m_error = std::move(error);
    }
    if (status == ExportSessionStatus::Completed) m_progress = 1.0f;
    m_status = status;
    if (m_handler) m_handler();
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_finished.notify_all();
}

bool ExportSession::checkOutputConfiguration(std::string& message) const {
    const ExportFormat* preset = findExportFormat(m_presetName);
    if (!preset) {
        message = "unknown export preset \"" + m_presetName + "\"";
        return false;
    }
    if (!m_outputFileType.empty() && m_outputFileType != preset->fileType) {
        message = "the preset cannot write the file type \"" + m_outputFileType + "\"";
        return false;
    }
    if (!m_outputURL.isFileURL() || m_outputURL.path().empty()) {
        message = "no output file";
        return false;
    }
    return true;
}

// What the steps of one export hand on to each other.
struct ExportSession::EncodeState {
    int trackID = 0;
    // The segment, in samples at the output rate; endSample is INT64_MAX for "to the end".
    std::int64_t startSample = 0;
    std::int64_t endSample = INT64_MAX;
    // Samples the segment is expected to hold, for the progress; 0 when unknown.
    std::int64_t expected = 0;
    std::unique_ptr<Decoder> decoder;
    std::shared_ptr<const AudioMixInputParameters> volume;
    // The segment with its volume applied, once read whole (by the plan, or by the first pass), so
    // that a second pass does not decode it again; null while it is still read from the decoder.
    std::shared_ptr<const HeldSegment> held;
    std::unique_ptr<PeakLimiter> limiter;
    TonePlan plan;
    double ceiling = kToneTruePeakAim;  // the limiter's, this pass
    double startCeiling = kToneTruePeakAim, endCeiling = kToneTruePeakAim;  // over the first and last frames
    std::int64_t length = 0;  // frames the tone holds, once encoded
    std::vector<double> overshoots[3];  // what the encoder added at the start, in the middle, at the end
    std::unique_ptr<ExportOutput> output;
    // How the tone just written sounds, measured from the encoder's own output as it was written;
    // nothing when the output could not say (the file is then read back).
    std::optional<FileLevel> heard;
    std::string outPath;
    std::int64_t produced = 0;
};

foundation::Status ExportSession::encode() {
    EncodeState state;
    if (auto st = planEncode(state); !st) return st;
    if (cancelled()) return {};
    // The ceiling holds for the file as written: it is read back, and encoded again with the
    // limiter's ceiling moved by what the encoder added (or took), until its peak is in place.
    const double top = kToneTruePeakCeiling - kPeakSlack;
    const double bottom = kToneTruePeakCeiling - kLimitedToneWindow + kPeakSlack;
    for (int pass = 1;; ++pass) {
        foundation::Status st = encodePass(state);
        if (!st || cancelled()) return st;
        if (pass == 1 && state.limiter->largestPeakDB() <= kToneTruePeakCeiling - kFarUnderCeiling) {
            // Nothing came near the limiter: the tone holds what the plan says, and is not read back.
            std::lock_guard lock(m_mutex);
            m_levelOutcome = LevelOutcome{state.plan.gainDB,
                                          m_toneLevel.normalize ? state.plan.expectedLoudness : std::nullopt,
                                          state.limiter->largestPeakDB(), false, state.plan.targetOutOfReach};
            break;
        }
        auto level = state.heard ? foundation::Result<FileLevel>(std::move(*state.heard)) : measureFileLevel(state.outPath);
        if (!level) {
            state.output->removeFile();
            return foundation::Status::failure("cannot read the written tone back: " + level.message());
        }
        const bool limited = state.limiter->largestReductionDB() > 0.0;
        const bool over = level->truePeak > top;
        const bool under = limited && level->truePeak < bottom;
        const bool lastTry = over ? pass >= kLevelPasses + 3 : pass >= kLevelPasses;
        if ((!over && !under) || lastTry) {
            if (over) foundation::Log("Export: the tone still peaks at %.2f dBTP", level->truePeak);
            std::lock_guard lock(m_mutex);
            m_levelOutcome = LevelOutcome{state.plan.gainDB, level->loudness, level->truePeak, limited,
                                          state.plan.targetOutOfReach};
            break;
        }
        if (level->blockPeaks.empty() && std::isfinite(level->truePeak)) {
            auto read = measureFileLevel(state.outPath);
            if (!read) {
                state.output->removeFile();
                return foundation::Status::failure("cannot read the written tone back: " + read.message());
            }
            level->blockPeaks = std::move(read->blockPeaks);
        }
        correctCeilings(state, *level, over, pass);
        foundation::Log("Export: the encoded tone peaks at %.2f dBTP; encoding it again limited at %.2f dBTP "
                        "(%.2f and %.2f at its edges)",
                        level->truePeak, state.ceiling, state.startCeiling, state.endCeiling);
        state.output->removeFile();
        if (!state.held) {
            auto decoder = Decoder::open(*m_asset, state.trackID);
            if (!decoder) return decoder.error();
            state.decoder = std::move(*decoder);
            if (auto seek = state.decoder->seekToSample(state.startSample); !seek) return seek;
        }
        state.length = state.produced;
        state.produced = 0;
    }
    return syncFile(state.outPath);
}

// Moves the limiter's ceilings by what the encoder added to (or took from) the peaks. The first
// and last frames, where a tone may start or stop abruptly, are judged apart: an encoder's
// overshoot there does not follow the level, and need not quieten the whole tone.
void ExportSession::correctCeilings(EncodeState& state, const FileLevel& level, bool over, int pass) {
    const auto& blocks = level.blockPeaks;
    const std::size_t edge = std::size_t(kEdgeFrames) / FileLevel::kBlockFrames;
    auto regionPeak = [&](std::size_t from, std::size_t to) {
        float peak = 0.0f;
        for (std::size_t b = from; b < std::min(to, blocks.size()); ++b) peak = std::max(peak, blocks[b]);
        return peak > 0.0f ? 20.0 * std::log10(double(peak)) : -INFINITY;
    };
    const bool edges = blocks.size() > 4 * edge;
    double* ceilings[3] = {&state.startCeiling, &state.ceiling, &state.endCeiling};
    double peaks[3] = {level.truePeak, level.truePeak, level.truePeak};
    if (edges) {
        peaks[0] = regionPeak(0, edge);
        peaks[1] = regionPeak(edge, blocks.size() - edge);
        peaks[2] = regionPeak(blocks.size() - edge, blocks.size());
    }
    // What the encoder added in each part, averaged over the tries so far: each encoding adds a
    // slightly different amount, and the average is the better guess.
    for (int r = 0; r < 3; ++r)
        if (std::isfinite(peaks[r])) state.overshoots[r].push_back(peaks[r] - *ceilings[r]);
    auto guess = [&](int r) {
        double sum = 0;
        for (double o : state.overshoots[r]) sum += o;
        return kToneTruePeakAim - sum / double(state.overshoots[r].size());
    };
    bool moved = false;
    const double limit = kToneTruePeakCeiling - kPeakSlack - 0.05;
    for (int r = 0; r < 3; ++r) {
        // Over the ceiling, only the parts that are over come down.
        if (state.overshoots[r].empty() || (over && peaks[r] <= limit)) continue;
        double next = guess(r);
        // Past the corrections, a tone still over the ceiling steps down ever further.
        if (over) next = std::min(next, *ceilings[r] - (pass >= kLevelPasses ? 0.25 * double(1 << (pass - kLevelPasses)) : 0.05));
        *ceilings[r] = next;
        moved = true;
    }
    if (!moved && over)
        for (double* c : ceilings) *c += std::min(-0.1, kToneTruePeakAim - level.truePeak);
    for (double* c : ceilings) *c = std::min(0.0, *c);
}

foundation::Status ExportSession::encodePass(EncodeState& state) {
    auto limiter = PeakLimiter::make(state.plan.gainDB, state.ceiling);
    if (!limiter) return limiter.error();
    state.limiter = std::move(*limiter);
    if (state.length > 0) state.limiter->setEdgeCeilings(kEdgeFrames, state.length, state.startCeiling, state.endCeiling);
    auto made = ExportOutput::make();
    if (!made) return made.error();
    state.output = std::move(*made);
    state.heard.reset();
    // What the encoder makes is measured on a lane of its own as it comes, so the file need not
    // be read back.
    // Where the peaks lie is wanted only to correct a tone that is encoded again, which is rare:
    // the file is then read back for them.
    auto meter = FileLevelMeter::make(false);
    if (!meter) return meter.error();
    SampleLane metering([&](const float* samples, std::size_t frames) { return (*meter)->add(samples, frames); },
                        "export-meter");
    const bool listening = state.output->listen([&](const float* samples, std::size_t frames) {
        return metering.push(std::vector<float>(samples, samples + frames * Decoder::kChannels));
    });
    // From here on a failure must not leave a half-written file behind.
    foundation::Status st = openOutput(state);
    if (st) st = encodeLoop(state);
    if (st && cancelled()) {
        state.output->removeFile();
        return {};
    }
    if (st) st = finishOutput(state);
    if (st) st = metering.finish();
    if (st && listening) {
        auto heard = (*meter)->finish();
        if (heard)
            state.heard = std::move(*heard);
        else
            st = heard.error();
    }
    if (!st) state.output->removeFile();
    return st;
}

foundation::Status ExportSession::planEncode(EncodeState& state) {
    std::string message;
    if (!checkOutputConfiguration(message)) return foundation::Status::failure(message);
    if (!m_asset) return foundation::Status::failure("no asset");
    if (m_asset->hasProtectedContent()) return foundation::Status::failure("the source is protected");
    auto tracks = m_asset->tracksWithMediaType(MediaTypeAudio);
    if (!m_asset->isPlayable() || tracks.empty()) {
        return foundation::Status::failure(m_asset->loadError() ? m_asset->loadError()->message
                                                                : "the source has no audio");
    }
    const int trackID = tracks.front()->trackID();
    state.trackID = trackID;
    // The range is checked against the track that is decoded, not the container's longest one.
    const Time trackEnd = tracks.front()->timeRange().duration();

    // The segment, in samples at the output rate.
    Time start = Time::zero();
    Time end = Time::positiveInfinity();
    if (m_timeRange.isValid()) {
        start = std::max(m_timeRange.start(), Time::zero());
        if (m_timeRange.duration().isNumeric()) end = m_timeRange.end();
    }
    Time assetEnd = trackEnd.isNumeric() && trackEnd > Time::zero() ? trackEnd : m_asset->duration();
    if (assetEnd > Time::zero() && start >= assetEnd && m_asset->isDurationEstimated()) {
        // Only an estimate says the range lies beyond the end: the packets tell.
        if (auto measured = m_asset->measureDuration(trackID)) assetEnd = *measured;
    }
    if (assetEnd > Time::zero() && start >= assetEnd) {
        if (m_asset->isChained())
            return foundation::Status::failure(
                "the time range starts beyond the first of the streams chained in this Ogg file; only that part (" +
                secondsText(assetEnd.sampleIndex(kRate)) + ") can be used");
        return foundation::Status::failure("the time range starts at or beyond the end of the source");
    }
    if (end <= start) return foundation::Status::failure("the time range is empty");
    const std::int64_t startSample = start.sampleIndex(kRate);
    const std::int64_t endSample = end.isPositiveInfinity() ? INT64_MAX : end.sampleIndex(kRate);
    std::int64_t expected = endSample == INT64_MAX ? 0 : endSample - startSample;
    if (assetEnd > Time::zero()) {
        std::int64_t toAssetEnd = assetEnd.sampleIndex(kRate) - startSample;
        expected = expected == 0 ? toAssetEnd : std::min(expected, toAssetEnd);
    }
    state.startSample = startSample;
    state.endSample = endSample;
    state.expected = expected;

    auto decoderResult = Decoder::open(*m_asset, trackID);
    if (!decoderResult) return decoderResult.error();
    state.decoder = std::move(*decoderResult);
    if (auto st = state.decoder->seekToSample(startSample); !st) return st;

    if (m_audioMix) state.volume = m_audioMix->parametersForTrackID(trackID);

    // Measured before the file is opened: a segment that cannot be read leaves nothing behind.
    state.ceiling = kToneTruePeakAim - encoderOvershoot(*findExportFormat(m_presetName));
    state.startCeiling = state.endCeiling = state.ceiling;
    if (m_toneLevel.normalize) {
        auto plan = planToneLevel(*m_asset, trackID,
                                  ToneSegment{startSample, endSample == INT64_MAX ? -1 : endSample, state.volume.get()},
                                  m_toneLevel, state.ceiling);
        if (!plan) return plan.error();
        state.plan = *plan;
        // The export takes the segment the plan read; an empty one is left to the decoder, which
        // can say where the audio ended.
        state.held = std::move(state.plan.segment);
    }
    if (cancelled()) return {};
    m_appliedGain = state.plan.gainDB;
    return {};
}

// The encoder, the muxer and the tags of the chosen file type.
foundation::Status ExportSession::openOutput(EncodeState& state) {
    state.outPath = m_outputURL.path();
    auto st = state.output->open(*findExportFormat(m_presetName), state.outPath, m_metadata);
    for (const auto& note : state.output->notes()) foundation::LogString("Export to " + state.outPath + ": " + note);
    return st;
}

foundation::Status ExportSession::encodeLoop(EncodeState& state) {
    // Read and faded in pieces of this many samples, whatever the encoder's frame.
    constexpr std::size_t kChunk = 4096;
    constexpr std::size_t kHeldFrames = std::size_t(kRate) * 45;  // 16 MB
    std::vector<float> interleaved(kChunk * Decoder::kChannels);
    // The first pass keeps what it reads, for a second pass to take.
    const bool holding = !state.held;
    std::vector<float> holdings;
    bool tooLong = false;
    std::size_t heldAt = 0;  // frames of state.held taken
    // The next piece of the segment, volume applied.
    auto read = [&](std::size_t want) -> foundation::Result<std::size_t> {
        if (state.held) {
            const std::size_t n = std::min(want, state.held->samples.size() / Decoder::kChannels - heldAt);
            std::copy_n(state.held->samples.data() + heldAt * Decoder::kChannels, n * Decoder::kChannels,
                        interleaved.data());
            heldAt += n;
            m_damagedSamples = state.held->damagedSamples;
            return n;
        }
        auto got = state.decoder->read(interleaved.data(), want);
        m_damagedSamples = state.decoder->damagedSamples();
        if (!got) return got.error();
        if (state.volume)
            state.volume->apply(interleaved.data(), *got, Decoder::kChannels, state.startSample + state.produced, kRate);
        if (!tooLong) {
            tooLong = holdings.size() / Decoder::kChannels + *got > kHeldFrames;
            if (tooLong)
                std::vector<float>().swap(holdings);
            else
                holdings.insert(holdings.end(), interleaved.data(), interleaved.data() + *got * Decoder::kChannels);
        }
        return *got;
    };
    SampleLane lane([&](const float* samples, std::size_t frames) { return state.output->write(samples, frames); },
                    "export-encoder");
    // What the limiter has handed back, on its way to the encoder.
    std::vector<float> limited;
    auto writeLimited = [&]() -> foundation::Status {
        if (limited.empty()) return {};
        return lane.push(std::exchange(limited, {}));
    };
    const std::int64_t startSample = state.startSample, endSample = state.endSample;
    std::int64_t& produced = state.produced;
    while (!cancelled()) {
        std::size_t want = kChunk;
        if (endSample != INT64_MAX) want = std::size_t(std::min<std::int64_t>(std::int64_t(kChunk), endSample - startSample - produced));
        if (want == 0) break;
        auto got = read(want);
        if (!got) return got.error();
        const std::size_t n = *got;
        if (n == 0) break;
        if (auto st = state.limiter->push(interleaved.data(), n); !st) return st;
        if (auto pulled = state.limiter->pull(limited); !pulled) return pulled.error();
        if (auto st = writeLimited(); !st) return st;
        produced += std::int64_t(n);
        if (state.expected > 0) m_progress = std::max(m_progress.load(), std::min(0.99f, float(double(produced) / double(state.expected))));
        if (n < want) break;  // end of the source
    }
    // The limiter holds back its look-ahead until it is told the input has ended.
    if (!cancelled() && produced > 0) {
        if (auto st = state.limiter->push(nullptr, 0); !st) return st;
        if (auto pulled = state.limiter->pull(limited); !pulled) return pulled.error();
        if (auto st = writeLimited(); !st) return st;
    }
    if (auto st = lane.finish(); !st) return st;
    if (holding && !tooLong && produced > 0 && !cancelled())
        state.held = std::make_shared<HeldSegment>(HeldSegment{std::move(holdings), state.decoder->damagedSamples()});
    return {};
}

foundation::Status ExportSession::finishOutput(EncodeState& state) {
    const std::int64_t startSample = state.startSample, endSample = state.endSample, produced = state.produced;
    if (produced == 0) {
        const std::int64_t end = state.decoder->decodedEndFrames();
        if (end > 0 && end <= startSample)
            return foundation::Status::failure("the audio ends at " + secondsText(end) + ", before the time range starts (" +
                                               secondsText(startSample) + ")");
        return foundation::Status::failure("no audio could be decoded in the time range");
    }
    // The header may promise more than the file holds (a cut file, a wrong frame count): a tone
    // shorter than asked is a failure, not a success.
    if (endSample != INT64_MAX && endSample - startSample - produced > kShortfallAllowed) {
        return foundation::Status::failure("the audio ends at " + secondsText(startSample + produced) +
                                           ", before the end of the time range (" + secondsText(endSample) + ")");
    }
    // A little short is still the tone asked for, but never silently.
    if (endSample != INT64_MAX && startSample + produced < endSample) m_audioEnd = startSample + produced;

    if (auto st = state.output->finish(); !st) return st;
    if (std::string(findExportFormat(m_presetName)->muxer) == "ipod") {
        if (auto st = matchMediaDurationsToEditLists(state.outPath); !st) return st;
        if (auto st = addGaplessInfo(state.outPath, state.output->gaplessInfo()); !st) return st;
    }
    return {};
}

}  // namespace media

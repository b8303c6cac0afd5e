/*
 * Records an input device into a CAF file, one take at a time. The device's callback meters the
 * samples and copies them into a ring buffer; a writer thread empties the ring, converts the
 * floats to the file's PCM format and writes them. The control methods open the file, wire up the
 * ring, thread and device in that order, and take them down in reverse, so the device stops before
 * the thread drains what is left and the file closes last. Meter sums and frame counts cross
 * threads as atomics, and results reach the delegate through the main run loop.
 */
#include "platform/media/Recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaEngine.h"
#include "platform/media/RingBuffer.h"

namespace media {

using foundation::Error;
using foundation::Result;
using foundation::Status;

namespace {

// Upper bound in frames for one ring read and one file write; for 16-bit stereo that is 4096 * 2 *
// 2 = 16384 bytes.
constexpr std::size_t kWriteChunkFrames = 4096;
// How long the file may stall before frames are lost: at 44100 Hz stereo the ring holds 176400
// frames, or 352800 floats.
constexpr double kRingSeconds = 4.0;

// Atomic add/max for the meters, kept lock-free for the capture callback.
void atomicAdd(std::atomic<double>& a, double v) {
    double old = a.load(std::memory_order_relaxed);
    // A failed exchange reloads old, so the sum is rebuilt from the current value and a reset by
    // updateMeters in between is not undone.
    while (!a.compare_exchange_weak(old, old + v, std::memory_order_relaxed)) {}
}
void atomicMax(std::atomic<float>& a, float v) {
    float old = a.load(std::memory_order_relaxed);
    // The comparison is repeated after a failed exchange, so the loop ends without storing once
    // another value at least as large is there.
    while (v > old && !a.compare_exchange_weak(old, v, std::memory_order_relaxed)) {}
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One take: the file, the ring between capture and file, the writer thread and the meter sums.

struct Recorder::Writer {
    std::string path;
    int rate = 0;
    int channels = 0;
    int bytesPerSample = 2;
    bool isFloat = false;
    bool bigEndian = false;
    std::unique_ptr<CafWriter> file;

    std::unique_ptr<FloatRing> ring;
    // Set from the device before capture starts: true lets capture() block for room, false makes
    // it drop at once what does not fit.
    bool waitForRoom = false;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::mutex mutex;
    std::condition_variable cv;
    // Frames that got into the ring, not frames already in the file; currentTime() is derived from
    // this.
    std::atomic<std::int64_t> captured{0};
    std::atomic<std::int64_t> overflowed{0};
    // Frames in the file so far, which is also the position of the next write. Belongs to the
    // writer thread until it is joined.
    std::int64_t written = 0;
    std::optional<Error> error;  // set by the writer thread, read after join
    std::function<void(const Error&)> onError;

    // Running sums and peaks per channel since the last updateMeters(), which swaps them back to
    // zero.
    std::atomic<double> sumSquares[2] = {0.0, 0.0};
    std::atomic<float> peak[2] = {0.0f, 0.0f};
    std::atomic<std::int64_t> meteredFrames{0};

    ~Writer() {
        // The thread uses the ring and the file, so it has to be joined before either goes away;
        // destroying a joinable std::thread would also terminate the process.
        stopThread();
        // A take that ends is closed by finishTake, which reports the error; this only closes an
        // abandoned one.
        (void)close();
    }

    Status open() {
        auto engine = MediaEngine::shared();
        if (!engine) return engine.error();
        auto made = (*engine)->createCafFile(path, CafWriter::Format{rate, channels, bytesPerSample, isFloat, bigEndian});
        if (!made) return made.error();
        file = std::move(*made);
        return {};
    }

    // Completes the file (the data chunk's size) and closes it.
    Status close() { return file ? file->close() : Status{}; }

    // Capture callback: no allocation, no lock; waits only for devices that are not real time.
    void capture(const float* frames, std::size_t count) {
        // Metering comes before the ring write, so frames that are later dropped still show in the
        // levels.
        for (std::size_t i = 0; i < count; ++i) {
            for (int c = 0; c < channels && c < 2; ++c) {
                const float v = frames[i * std::size_t(channels) + std::size_t(c)];
                atomicAdd(sumSquares[c], double(v) * double(v));
                atomicMax(peak[c], std::fabs(v));
            }
        }
        meteredFrames.fetch_add(std::int64_t(count));

        const std::size_t floats = count * std::size_t(channels);
        std::size_t done = ring->write(frames, floats);
        // The wait is limited to two seconds per callback, so a stuck file cannot hold the device
        // for ever; what still has no room is then counted as lost.
        if (done < floats && waitForRoom) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (done < floats && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                done += ring->write(frames + done, floats - done);
            }
        }
        captured.fetch_add(std::int64_t(done / std::size_t(channels)));
        if (done < floats) overflowed.fetch_add(std::int64_t((floats - done) / std::size_t(channels)));
    }

    void startThread() {
        thread = std::thread([this] { run(); });
    }

    // Does nothing when the thread never started or was already joined, so finishTake() and the
    // destructor can both call it.
    void stopThread() {
        if (!thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopRequested = true;
        }
        cv.notify_all();
        thread.join();
    }

    void run() {
        std::vector<float> samples(kWriteChunkFrames * std::size_t(channels));
        std::vector<std::uint8_t> bytes(kWriteChunkFrames * std::size_t(channels) * std::size_t(bytesPerSample));
        for (;;) {
            // Read the flag before the ring. If stop was already requested and the ring then turns
            // out empty, nothing can be left behind; checking it after the read could miss frames
            // that arrived in between.
            const bool stopping = stopRequested.load();
            const std::size_t got = ring->read(samples.data(), samples.size()) / std::size_t(channels);
            if (got == 0) {
                if (stopping) break;
                std::unique_lock<std::mutex> lock(mutex);
                // capture() does not notify, to stay free of locks, so the thread polls every 5
                // ms; the notification only shortens the wait on stop.
                cv.wait_for(lock, std::chrono::milliseconds(5));
                continue;
            }
            if (error) continue;  // after a failure the rest of the take is drained and dropped
            encode(samples.data(), got, bytes.data());
            if (Status st = file->write(bytes.data(), got, written); !st) {
                error = st.error();
                if (onError) onError(*error);
                continue;
            }
            written += std::int64_t(got);
        }
    }

    // Converts interleaved floats to the file's sample format and byte order. For 16 bits the
    // scale is 32767, so 1.0 becomes 32767 and -1.0 becomes -32767; out-of-range input is clamped
    // first, as it would otherwise wrap.
    void encode(const float* in, std::size_t frames, std::uint8_t* out) const {
        const std::size_t n = frames * std::size_t(channels);
        const bool big = bigEndian;
        for (std::size_t i = 0; i < n; ++i) {
            const float v = std::clamp(in[i], -1.0f, 1.0f);
            std::uint32_t word;
            if (isFloat) {
                std::memcpy(&word, &v, sizeof word);
            } else {
                const double scale = double((std::int64_t(1) << (bytesPerSample * 8 - 1)) - 1);
                word = std::uint32_t(std::int32_t(std::lrint(double(v) * scale)));
            }
            std::uint8_t* o = out + i * std::size_t(bytesPerSample);
            for (int b = 0; b < bytesPerSample; ++b) {
                // Picks which byte of the word goes out next. The 16-bit value 16384 (0x4000) is
                // written as 40 00 big-endian and 00 40 little-endian; at 24 bits the word's top
                // byte is left out.
                const int shift = 8 * (big ? bytesPerSample - 1 - b : b);
                o[b] = std::uint8_t((word >> shift) & 0xff);
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------

Recorder::Recorder(const foundation::URL& url, const foundation::Dictionary& settings, Status* error)
    : m_url(url), m_settings(settings) {
    // Keeps the first complaint only. The remaining settings are still read, and prepareToRecord()
    // fails with this error later.
    auto refuse = [&](const std::string& message) {
        if (!m_settingsError) m_settingsError = Error{message, AudioSessionErrorCodeBadParameter};
    };
    auto get = [&](const char* key) -> const foundation::Value* {
        auto it = settings.find(key);
        return it == settings.end() ? nullptr : &it->second;
    };
    if (!url.isFileURL() || url.path().empty()) refuse("The recorder writes only to a file URL");
    if (auto v = get(FormatIDKey); v && v->asInteger() != kAudioFormatLinearPCM)
        refuse("Only linear PCM can be recorded");
    if (auto v = get(SampleRateKey)) {
        const double rate = v->asReal();
        // Written as a negated range so that NaN is refused too; a fractional rate such as 44100.5
        // fails the floor test.
        if (!(rate >= 8000 && rate <= 192000) || rate != std::floor(rate)) refuse("Unsupported sample rate");
        else m_rate = int(rate);
    }
    if (auto v = get(NumberOfChannelsKey)) {
        const auto channels = v->asInteger();
        if (channels < 1 || channels > 2) refuse("Unsupported number of channels");
        else m_channels = int(channels);
    }
    // Must be read before the bit depth, because float allows only 32 bits while integer allows
    // 16, 24 or 32.
    if (auto v = get(LinearPCMIsFloatKey)) m_float = v->asBool();
    if (auto v = get(LinearPCMIsBigEndianKey)) m_bigEndian = v->asBool();
    if (auto v = get(LinearPCMIsNonInterleaved); v && v->asBool()) refuse("Non-interleaved files are not written");
    if (auto v = get(LinearPCMBitDepthKey)) {
        const auto depth = v->asInteger();
        if (m_float ? depth != 32 : (depth != 16 && depth != 24 && depth != 32)) refuse("Unsupported bit depth");
        else m_bitDepth = int(depth);
    } else if (m_float) {
        m_bitDepth = 32;
    }
    if (m_settingsError) foundation::Log("Recorder: %s", m_settingsError->message.c_str());
    if (error) *error = m_settingsError ? Status(*m_settingsError) : Status();
}

Result<std::shared_ptr<Recorder>> Recorder::recorderWithURL(const foundation::URL& url,
                                                            const foundation::Dictionary& settings) {
    Status status;
    // Shared ownership is needed beyond the return type: the callbacks start from
    // weak_from_this(), which yields nothing for a recorder not held by a shared_ptr.
    auto recorder = std::make_shared<Recorder>(url, settings, &status);
    if (!status) return status.error();
    return recorder;
}

Recorder::~Recorder() {
    // The capture callback holds a raw pointer to the writer, so the input has to stop before the
    // writer is destroyed.
    if (m_input) m_input->stop();
    m_writer.reset();
}

// Opens the file ahead of time so that record() has less to do. Repeated calls keep the writer
// already open; on failure m_writer stays null and the next call tries again.
bool Recorder::prepareToRecord() {
    if (m_settingsError) {
        m_lastError = m_settingsError;
        return false;
    }
    if (m_recording) return true;
    if (m_writer) return true;  // already prepared for the next take
    auto writer = std::make_unique<Writer>();
    writer->path = m_url.path();
    writer->rate = m_rate;
    writer->channels = m_channels;
    writer->bytesPerSample = m_bitDepth / 8;
    writer->isFloat = m_float;
    writer->bigEndian = m_bigEndian;
    if (Status s = writer->open(); !s) {
        foundation::Log("Recorder: %s", s.message().c_str());
        m_lastError = s.error();
        (void)writer->close();  // the open's error is the one reported
        return false;
    }
    m_writer = std::move(writer);
    return true;
}

bool Recorder::record() {
    if (m_recording) return true;
    AudioSession& session = AudioSession::sharedInstance();
    if (!session.recordPermissionGranted()) {
        m_lastError = Error{"Recording is not permitted", AudioSessionErrorCodeCannotStartRecording};
        return false;
    }
    if (!prepareToRecord()) return false;
    auto input = session.makeInputDevice(m_rate, m_channels);
    if (!input) {
        m_lastError = input.error();
        return false;
    }
    m_input = *input;
    Writer* writer = m_writer.get();
    // The ring and waitForRoom are set before the thread and the device start, since both use them
    // without a lock.
    writer->ring = std::make_unique<FloatRing>(std::size_t(kRingSeconds * m_rate) * std::size_t(m_channels));
    writer->waitForRoom = !m_input->isRealTime();
    std::weak_ptr<Recorder> weak = weak_from_this();
    // Runs on the writer thread, which cannot join itself, so ending the take is handed to the
    // main thread.
    writer->onError = [weak, writer](const Error& error) {
        foundation::postToMainIfAlive(weak, [writer, error](Recorder& self) {
            // By the time this runs the take may have ended or been replaced; a late error must
            // not end another one.
            if (self.m_writer.get() != writer || !self.m_recording) return;
            self.m_lastError = error;
            // No finish message here: the delegate hears of this failure through the encode error
            // instead.
            self.finishTake(false);
            self.postEncodeError(error);
        });
    };
    writer->startThread();
    if (Status s = m_input->start([writer](const float* frames, std::size_t count) { writer->capture(frames, count); });
        !s) {
        m_lastError = s.error();
        m_input.reset();
        writer->stopThread();
        return false;
    }
    m_recording = true;
    return true;
}

// Stops capture, drains the ring into the file and closes it. Returns whether the take is good.
void Recorder::finishTake(bool notify) {
    if (!m_writer) return;
    if (m_input) {
        m_input->stop();
        m_input.reset();
    }
    // With the input stopped no new frames arrive, so the thread empties the ring and exits.
    // Joining it also makes error and written readable here.
    m_writer->stopThread();
    Status closed = m_writer->close();
    // An empty take counts as failed. Lost frames do not: they are only logged.
    bool ok = !m_writer->error && closed && m_writer->written > 0;
    if (!closed) m_lastError = closed.error();
    if (m_writer->overflowed.load() > 0)
        foundation::Log("Recorder: %lld frames were lost because the file could not keep up",
                        static_cast<long long>(m_writer->overflowed.load()));
    m_writer.reset();
    m_recording = false;
    if (notify) postFinish(ok);
}

void Recorder::stop() {
    if (!m_recording) return;
    finishTake(true);
}

// Length of the running take in seconds, zero outside one: 66150 captured frames at 44100 Hz give
// 1.5.
double Recorder::currentTime() const {
    if (!m_recording || !m_writer) return 0.0;
    if (m_input) m_input->flush();
    return double(m_writer->captured.load()) / double(m_rate);
}

void Recorder::updateMeters() {
    for (int c = 0; c < 2; ++c) {
        m_average[c] = kMeterFloorDecibels;
        m_peak[c] = kMeterFloorDecibels;
    }
    if (!m_meteringEnabled || !m_writer) return;
    if (m_input) m_input->flush();
    // Taking and zeroing the totals makes each reading cover only the time since the previous
    // call.
    const std::int64_t frames = m_writer->meteredFrames.exchange(0);
    for (int c = 0; c < std::min(m_channels, 2); ++c) {
        const double sum = m_writer->sumSquares[c].exchange(0.0);
        const float peak = m_writer->peak[c].exchange(0.0f);
        if (frames <= 0) continue;
        const double meanSquare = sum / double(frames);
        // The mean square is already a power, hence 10 * log10, while the peak is an amplitude and
        // takes 20. A full-scale sine has mean square 0.5, about -3 dB; a peak of 0.5 is about -6
        // dB. Silence stays at the floor, avoiding log10(0).
        if (meanSquare > 0) m_average[c] = std::max(kMeterFloorDecibels, float(10.0 * std::log10(meanSquare)));
        if (peak > 0) m_peak[c] = std::max(kMeterFloorDecibels, float(20.0 * std::log10(peak)));
    }
}

float Recorder::averagePowerForChannel(int channel) const {
    if (channel < 0 || channel >= std::min(m_channels, 2)) return kMeterFloorDecibels;
    return m_average[channel];
}

float Recorder::peakPowerForChannel(int channel) const {
    if (channel < 0 || channel >= std::min(m_channels, 2)) return kMeterFloorDecibels;
    return m_peak[channel];
}

void Recorder::postFinish(bool successfully) {
    auto self = weak_from_this().lock();
    if (!self) return;
    // The posted task owns the recorder until it has run, and the delegate is looked up only then,
    // so one that is gone by that time is skipped.
    foundation::RunLoop::main().post([self, successfully] {
        if (auto delegate = self->m_delegate.lock()) delegate->audioRecorderDidFinishRecording(*self, successfully);
    });
}

void Recorder::postEncodeError(const Error& error) {
    auto self = weak_from_this().lock();
    if (!self) return;
    foundation::RunLoop::main().post([self, error] {
        if (auto delegate = self->m_delegate.lock()) delegate->audioRecorderEncodeErrorDidOccur(*self, error);
    });
}

}  // namespace media

#include "platform/media/Player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Decoder.h"
#include "platform/media/RingBuffer.h"
#include "platform/media/ToneLevel.h"

namespace media {

namespace {

constexpr std::size_t kRingFrames = 16384;   // ~0.37 s ahead of the speaker
constexpr std::size_t kChunkFrames = 2048;
// Room a chunk needs in the ring: the limiter may hand back a little of the previous chunk with it.
constexpr std::size_t kChunkRoom = kChunkFrames * 2;
// A full ring is topped up once the speaker has taken it down to half (~0.19 s left): the feeder
// sleeps for the time that takes instead of waking at a fixed rate, since a real speaker's callback
// may not wake it.
constexpr std::size_t kRefillFrames = kRingFrames / 2;
constexpr double kShortestSleep = 0.002;
constexpr double kLongestSleep = 0.25;
// After the last frame is decoded the feeder waits for the speaker to take it; it looks at short
// intervals while the speaker moves on and backs off while nothing is taken (a paused player).
constexpr double kEndPoll = 0.005;
// A seek while playing cross-fades from the old position to the new one over this many frames
// (10 ms): a jump between two unrelated samples would click.
constexpr std::size_t kSeekRampFrames = 441;
// How long play() (and a seek while playing) waits for the first audio before the speaker starts
// pulling: long enough for the decoder's pre-roll, short enough never to stall the interface.
constexpr double kStartWaitSeconds = 0.3;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The decoding side of a player: one feeder thread decodes every audio track of the asset, applies
// each track's volume settings at its exact sample index, sums the tracks and fills the ring that
// the device callback reads.

struct Player::Engine : AudioSource {
    struct Track {
        int trackID = 0;
        std::unique_ptr<Decoder> decoder;
        std::shared_ptr<const AudioMixInputParameters> parameters;
        bool failed = false;
    };

    std::shared_ptr<Asset> asset;
    std::vector<Track> tracks;
    // The level stage, as the export applies it. The gain is measured once per item and mix, by
    // the feeder; a seek keeps it.
    std::optional<ToneLevel> level;
    TimeRange segment;
    std::optional<double> gain;
    FloatRing ring{kRingFrames * kOutputChannels};
    std::int64_t startFrame = 0;
    std::uint64_t generation = 0;
    std::atomic<std::int64_t> consumed{0};
    std::atomic<bool> feederDone{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> stopRequested{false};
    // Set under the mutex by a consumer that found too little to play: the feeder fills at once.
    bool wakeRequested = false;
    std::thread feeder;
    std::mutex mutex;
    std::condition_variable cv;
    // The seek cross-fade: what the speaker would have played next at the old position, and how
    // far into the ramp the device callback is (kSeekRampFrames = no ramp). Written on the main
    // thread only while the engine is detached from the speaker.
    std::vector<float> tail = std::vector<float>(kSeekRampFrames * kOutputChannels);
    std::vector<float> scratch = std::vector<float>(kSeekRampFrames * kOutputChannels);
    std::size_t tailFrames = 0;
    std::size_t rampPos = kSeekRampFrames;

    ~Engine() override { stopFeeder(); }

    // Keeps the audio that was about to play, to fade it out under the audio after a seek.
    void captureTail() {
        tailFrames = ring.read(tail.data(), tail.size(), false) / kOutputChannels;
        rampPos = 0;
    }

    void setMix(const std::shared_ptr<AudioMix>& mix) {
        gain.reset();
        for (Track& t : tracks) {
            t.parameters.reset();
            if (!mix) continue;
            if (auto p = mix->parametersForTrackID(t.trackID))
                t.parameters = std::make_shared<const AudioMixInputParameters>(*p);  // the feeder reads a snapshot
        }
    }

    void startFeeder(std::int64_t frame, std::function<void(std::uint64_t)> onEnd) {
        stopFeeder();
        ring.reset();
        startFrame = frame;
        consumed = 0;
        feederDone = false;
        ended = false;
        stopRequested = false;
        wakeRequested = false;
        static std::atomic<std::uint64_t> generations{0};
        generation = ++generations;
        feeder = std::thread([this, onEnd = std::move(onEnd), gen = generation] { feed([&] { onEnd(gen); }); });
    }

    void stopFeeder() {
        if (!feeder.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopRequested = true;
        }
        cv.notify_all();
        feeder.join();
    }

    std::int64_t position() const { return startFrame + consumed.load(); }

    // Device callback.
    void render(float* out, std::size_t frames) override {
        std::size_t done = 0;
        if (rampPos < kSeekRampFrames) {
            const std::size_t n = std::min(frames, kSeekRampFrames - rampPos);
            const std::size_t got = ring.read(scratch.data(), n * kOutputChannels, false) / kOutputChannels;
            for (std::size_t i = 0; i < got; ++i, ++rampPos) {
                const float in = float(rampPos + 1) / float(kSeekRampFrames + 1);
                const float old = rampPos < tailFrames ? 1.0f - in : 0.0f;
                for (std::size_t c = 0; c < kOutputChannels; ++c) {
                    out[i * kOutputChannels + c] +=
                        scratch[i * kOutputChannels + c] * in + tail[rampPos * kOutputChannels + c] * old;
                }
            }
            consumed.fetch_add(std::int64_t(got));
            done = got;
            if (got < n) {
                if (feederDone.load() && ring.availableToRead() == 0) ended = true;
                return;
            }
        }
        const std::size_t got =
            ring.read(out + done * kOutputChannels, (frames - done) * kOutputChannels, true) / kOutputChannels;
        consumed.fetch_add(std::int64_t(got));
        if (done + got < frames && feederDone.load() && ring.availableToRead() == 0) ended = true;
    }

    void waitUntilReady(std::size_t frames, double timeout) override {
        const std::size_t want = std::min(frames * kOutputChannels, ring.capacity());
        auto ready = [&] { return ring.availableToRead() >= want || feederDone.load() || stopRequested.load(); };
        // The usual case costs no lock and no wake of the feeder.
        if (ready()) return;
        std::unique_lock<std::mutex> lock(mutex);
        wakeRequested = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::duration<double>(timeout), ready);
    }

    static double seconds(std::size_t floats) { return double(floats / kOutputChannels) / kOutputSampleRate; }

    // Sleeps while the ring holds more than the refill mark, for as long as the speaker needs to
    // take it down there; false once stopped.
    bool waitForRefill() {
        std::unique_lock<std::mutex> lock(mutex);
        const std::size_t mark = kRefillFrames * kOutputChannels;
        while (!stopRequested.load() && !wakeRequested && ring.availableToRead() > mark) {
            const double due = std::clamp(seconds(ring.availableToRead() - mark), kShortestSleep, kLongestSleep);
            cv.wait_for(lock, std::chrono::duration<double>(due));
        }
        wakeRequested = false;
        return !stopRequested.load();
    }

    // Wakes a consumer waiting in waitUntilReady; the lock orders the wake after its check.
    void announce() {
        { std::lock_guard<std::mutex> lock(mutex); }
        cv.notify_all();
    }

    // The gain (measured over the segment on first use) and a fresh limiter for this feeding; null
    // without a level stage, or if the filters cannot be set up (the preview then plays unlimited).
    std::unique_ptr<PeakLimiter> makeLimiter() {
        if (!level) return nullptr;
        if (!gain) {
            gain = 0.0;
            const Track* first = tracks.empty() ? nullptr : &tracks.front();
            if (level->normalize && first && !first->failed && segment.isValid()) {
                ToneSegment part{segment.start().sampleIndex(kOutputSampleRate),
                                 segment.duration().isNumeric() ? segment.end().sampleIndex(kOutputSampleRate) : -1,
                                 first->parameters.get()};
                auto measured = planToneLevel(*asset, first->trackID, part, *level, kToneTruePeakAim);
                if (measured)
                    gain = measured->gainDB;
                else
                    foundation::Log("Player: cannot measure %s: %s", asset->path().c_str(), measured.message().c_str());
            }
        }
        auto made = PeakLimiter::make(*gain, kToneTruePeakAim);
        if (!made) {
            foundation::Log("Player: no limiter: %s", made.message().c_str());
            return nullptr;
        }
        return std::move(*made);
    }

    void feed(const std::function<void()>& onEnd) {
        std::vector<float> mixed(kChunkFrames * kOutputChannels);
        std::vector<float> buffer(kChunkFrames * kOutputChannels);
        for (Track& t : tracks) {
            if (t.failed) continue;
            if (!t.decoder) {
                auto opened = Decoder::open(*asset, t.trackID);
                if (!opened) {
                    foundation::Log("Player: cannot decode track %d of %s: %s", t.trackID, asset->path().c_str(),
                                    opened.message().c_str());
                    t.failed = true;
                    continue;
                }
                t.decoder = std::move(*opened);
            }
            if (auto s = t.decoder->seekToSample(startFrame); !s) {
                foundation::Log("Player: cannot seek in %s: %s", asset->path().c_str(), s.message().c_str());
                t.failed = true;
            }
        }

        auto limiter = makeLimiter();
        std::vector<float> limited;
        while (true) {
            if (ring.availableToWrite() < kChunkRoom * kOutputChannels && !waitForRefill()) break;
            if (stopRequested.load()) break;
            if (ring.availableToWrite() < kChunkRoom * kOutputChannels) continue;
            std::fill(mixed.begin(), mixed.end(), 0.0f);
            std::size_t produced = 0;
            for (Track& t : tracks) {
                if (t.failed || !t.decoder) continue;
                const std::int64_t first = t.decoder->position();
                std::size_t got = 0;
                while (got < kChunkFrames) {
                    auto r = t.decoder->read(buffer.data() + got * kOutputChannels, kChunkFrames - got);
                    if (!r) {
                        foundation::Log("Player: decoding %s stopped: %s", asset->path().c_str(), r.message().c_str());
                        t.failed = true;
                        break;
                    }
                    if (*r == 0) break;
                    got += *r;
                }
                if (t.parameters) t.parameters->apply(buffer.data(), got, kOutputChannels, first, kOutputSampleRate);
                for (std::size_t i = 0; i < got * kOutputChannels; ++i) mixed[i] += buffer[i];
                produced = std::max(produced, got);
            }
            if (limiter) {
                // At the end the limiter gives back what its look-ahead still holds.
                auto st = produced > 0 ? limiter->push(mixed.data(), produced) : limiter->push(nullptr, 0);
                limited.clear();
                auto got = st ? limiter->pull(limited) : foundation::Result<std::size_t>(st.error());
                if (!got) {
                    foundation::Log("Player: level stage failed: %s", got.message().c_str());
                    limiter.reset();
                    if (produced == 0) break;
                    ring.write(mixed.data(), produced * kOutputChannels);
                } else {
                    ring.write(limited.data(), *got * kOutputChannels);
                }
                if (produced == 0) limiter.reset();
            } else {
                if (produced == 0) break;
                ring.write(mixed.data(), produced * kOutputChannels);
            }
            announce();
        }
        if (stopRequested.load()) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            feederDone = true;
        }
        cv.notify_all();
        // The item ends when the speaker has taken the last frame.
        std::unique_lock<std::mutex> lock(mutex);
        double poll = kEndPoll;
        std::int64_t seen = consumed.load();
        while (!stopRequested.load() && !ended.load()) {
            cv.wait_for(lock, std::chrono::duration<double>(poll));
            const std::int64_t now = consumed.load();
            poll = now == seen ? std::min(poll * 2, kLongestSleep) : kEndPoll;
            seen = now;
        }
        const bool reachedEnd = !stopRequested.load();
        // Called without the lock: what the callback does may lead back into this engine.
        lock.unlock();
        if (reachedEnd && onEnd) onEnd();
    }
};

// ---------------------------------------------------------------------------------------------
// Player item.

PlayerItem::PlayerItem(std::shared_ptr<Asset> asset) : m_asset(std::move(asset)) {
    if (m_asset && m_asset->isPlayable()) {
        m_status = Status::ReadyToPlay;
    } else {
        m_status = Status::Failed;
        if (m_asset && m_asset->loadError()) m_error = *m_asset->loadError();
        else m_error = foundation::Error{"The item has nothing to play", 0};
    }
}

std::shared_ptr<PlayerItem> PlayerItem::playerItemWithAsset(std::shared_ptr<Asset> asset) {
    return std::make_shared<PlayerItem>(std::move(asset));
}

void PlayerItem::setAudioMix(std::shared_ptr<AudioMix> mix) {
    m_audioMix = std::move(mix);
    if (m_player) m_player->itemMixChanged();
}

void PlayerItem::setToneLevel(ToneLevel level, TimeRange segment) {
    m_toneLevel = level;
    m_toneSegment = segment;
    if (m_player) m_player->itemMixChanged();
}

Time PlayerItem::duration() const { return m_asset ? m_asset->duration() : Time::zero(); }

Time PlayerItem::currentTime() const { return m_player ? m_player->currentTime() : m_time; }

void PlayerItem::seekToTime(Time time) {
    if (m_player) {
        m_player->itemSeek(time);
        return;
    }
    if (!time.isNumeric() || time < Time::zero()) time = Time::zero();
    if (time > duration()) time = duration();
    m_time = time;
}

// ---------------------------------------------------------------------------------------------
// Player.

Player::Player() = default;

Player::~Player() {
    unloadEngine();
    if (m_item) m_item->m_player = nullptr;
}

std::shared_ptr<Player> Player::player() { return std::make_shared<Player>(); }

std::shared_ptr<Player> Player::playerWithPlayerItem(std::shared_ptr<PlayerItem> item) {
    auto player = std::make_shared<Player>();
    player->replaceCurrentItemWithPlayerItem(std::move(item));
    return player;
}

std::shared_ptr<AudioOutputDevice> Player::outputDevice() const {
    if (!m_output) m_output = AudioSession::sharedInstance().outputDevice();
    return m_output;
}

void Player::setOutputDevice(std::shared_ptr<AudioOutputDevice> device) {
    const bool attached = m_engine && m_output && m_output->isAttached(m_engine.get());
    if (attached) m_output->detach(m_engine.get());
    m_output = std::move(device);
    if (attached) outputDevice()->attach(m_engine.get());
}

void Player::replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item) {
    if (item == m_item) return;
    unloadEngine();
    if (m_item) m_item->m_player = nullptr;
    m_item = std::move(item);
    if (!m_item) return;
    // An item plays in one player at a time.
    if (m_item->m_player && m_item->m_player != this) m_item->m_player->replaceCurrentItemWithPlayerItem(nullptr);
    m_item->m_player = this;
    if (m_item->status() == PlayerItem::Status::ReadyToPlay) loadEngine(m_item->m_time);
}

void Player::loadEngine(Time start) {
    m_engine = std::make_unique<Engine>();
    m_engine->asset = m_item->asset();
    for (const auto& track : m_item->asset()->tracksWithMediaType(MediaTypeAudio)) {
        Engine::Track t;
        t.trackID = track->trackID();
        m_engine->tracks.push_back(std::move(t));
    }
    m_engine->setMix(m_item->audioMix());
    m_engine->level = m_item->toneLevel();
    m_engine->segment = m_item->toneSegment();
    itemSeek(start);
}

void Player::unloadEngine() {
    if (!m_engine) return;
    if (m_item) m_item->m_time = engineTime();
    if (m_output) m_output->detach(m_engine.get());
    m_engine.reset();  // joins the feeder and closes the file
}

Time Player::engineTime() const { return Time::make(m_engine->position(), kOutputSampleRate); }

void Player::itemSeek(Time time) {
    Time duration = m_item ? m_item->duration() : Time::zero();
    if (!time.isNumeric() || time < Time::zero()) time = Time::zero();
    if (time > duration) time = duration;
    if (!m_engine) {
        if (m_item) m_item->m_time = time;
        return;
    }
    auto output = outputDevice();
    const bool wasAttached = output->isAttached(m_engine.get());
    output->detach(m_engine.get());
    if (m_playing && wasAttached) m_engine->captureTail();
    else m_engine->rampPos = kSeekRampFrames;
    std::weak_ptr<Player> weak = weak_from_this();
    m_engine->startFeeder(time.sampleIndex(kOutputSampleRate), [weak](std::uint64_t generation) {
        foundation::postToMainIfAlive(weak, [generation](Player& self) {
            // Only the feeding that is still current, and whose item really ended, pauses the player.
            if (!self.m_engine || self.m_engine->generation != generation || !self.m_engine->ended.load()) return;
            self.m_playing = false;
            if (self.m_output) self.m_output->detach(self.m_engine.get());
        });
    });
    if (m_playing) {
        m_engine->waitUntilReady(kChunkFrames, kStartWaitSeconds);
        output->attach(m_engine.get());
    }
}

void Player::itemMixChanged() {
    if (!m_engine) return;
    const Time now = currentTime();
    m_engine->stopFeeder();
    m_engine->setMix(m_item->audioMix());
    m_engine->level = m_item->toneLevel();
    m_engine->segment = m_item->toneSegment();
    itemSeek(now);
}

void Player::play() {
    m_playing = true;
    if (m_engine && !m_engine->ended.load()) {
        auto output = outputDevice();
        if (output->isAttached(m_engine.get())) return;
        // The speaker starts with audio to play, so the first frames are not silence that the
        // play position would count past.
        m_engine->waitUntilReady(kChunkFrames, kStartWaitSeconds);
        output->attach(m_engine.get());
    }
}

void Player::pause() {
    m_playing = false;
    if (m_engine && m_output) m_output->detach(m_engine.get());
}

float Player::rate() const {
    // Nothing plays without a loaded item, nor once the item has ended.
    if (!m_playing || !m_engine || m_engine->ended.load()) return 0.0f;
    return 1.0f;
}

void Player::setRate(float rate) {
    if (rate != 0.0f) play();
    else pause();
}

Time Player::currentTime() const {
    if (!m_item) return Time::zero();
    if (!m_engine) return m_item->m_time;
    if (m_playing && m_output) m_output->catchUp();
    return engineTime();
}

void Player::seekToTime(Time time) {
    if (!m_item) return;
    itemSeek(time);
}

}  // namespace media

#pragma once
// One asset prepared for playback with its audio mix (volume settings and ramps per track) and its
// own position. A player plays at most one item; the item remembers where it is between players.
// Main thread.
#include <memory>
#include <optional>

#include "platform/foundation/Result.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioMix.h"
#include "platform/media/Time.h"
#include "platform/media/ToneLevel.h"

namespace media {

class Player;

class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    enum class Status { Unknown, ReadyToPlay, Failed };

    explicit PlayerItem(std::shared_ptr<Asset> asset);
    static std::shared_ptr<PlayerItem> playerItemWithAsset(std::shared_ptr<Asset> asset);

    const std::shared_ptr<Asset>& asset() const { return m_asset; }
    // Null plays every track at full volume. A mix set while playing applies from the current time.
    std::shared_ptr<AudioMix> audioMix() const { return m_audioMix; }
    void setAudioMix(std::shared_ptr<AudioMix> mix);

    // The export's level stage, for a preview that plays what will be saved: once set, the limiter,
    // and with normalize the gain measured over `segment` (the tone's range, fades included).
    // Measuring runs on the player's decoding thread before the first audio. Unset (the default),
    // the item plays as the file and the mix have it.
    const std::optional<ToneLevel>& toneLevel() const { return m_toneLevel; }
    TimeRange toneSegment() const { return m_toneSegment; }
    void setToneLevel(ToneLevel level, TimeRange segment);

    Time duration() const;
    // Where playback is (or would start); moves while a player plays the item.
    Time currentTime() const;
    // Sample-accurate; a time past the end clamps to the end, a negative time to zero.
    void seekToTime(Time time);

    // ReadyToPlay for a playable asset, Failed (with error()) otherwise.
    Status status() const { return m_status; }
    const std::optional<foundation::Error>& error() const { return m_error; }

private:
    friend class Player;
    std::shared_ptr<Asset> m_asset;
    std::shared_ptr<AudioMix> m_audioMix;
    std::optional<ToneLevel> m_toneLevel;
    TimeRange m_toneSegment;
    Time m_time = Time::zero();
    Player* m_player = nullptr;  // the player that holds this item; it clears this when it lets go
    Status m_status = Status::Unknown;
    std::optional<foundation::Error> m_error;
};

}  // namespace media

#pragma once
// Plays one player item through the session's speaker. Decoding runs on a feeder thread that
// applies the item's audio mix sample-exactly and fills a lock-free ring buffer; the device
// callback only copies out of it. A player does not stop by itself before the item's end; at the
// end it pauses (rate 0). Main thread.
#include <memory>

#include "platform/media/AudioDevice.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/Time.h"

namespace media {

class Player : public std::enable_shared_from_this<Player> {
public:
    Player();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // A player with no item.
    static std::shared_ptr<Player> player();
    static std::shared_ptr<Player> playerWithPlayerItem(std::shared_ptr<PlayerItem> item);

    void play();
    void pause();
    // 1 while playing, 0 when paused, without a playable item or at the item's end. Any rate other
    // than 0 plays at 1.
    float rate() const;
    void setRate(float rate);

    // The current item's time; zero without an item.
    Time currentTime() const;
    void seekToTime(Time time);

    std::shared_ptr<PlayerItem> currentItem() const { return m_item; }
    // Null unloads the current item: the file is closed and nothing plays.
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item);

    // The speaker this player uses; defaults to the audio session's output device.
    void setOutputDevice(std::shared_ptr<AudioOutputDevice> device);
    std::shared_ptr<AudioOutputDevice> outputDevice() const;

private:
    friend class PlayerItem;
    struct Engine;
    void loadEngine(Time start);
    void unloadEngine();
    void itemSeek(Time time);
    void itemMixChanged();
    Time engineTime() const;

    std::shared_ptr<PlayerItem> m_item;
    std::unique_ptr<Engine> m_engine;
    mutable std::shared_ptr<AudioOutputDevice> m_output;
    bool m_playing = false;
};

}  // namespace media

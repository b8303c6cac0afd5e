#pragma once
// Previews the chosen segment through the loudspeaker with the same fade the export applies. The
// player never stops by itself at the segment's end: the editor's play line decides that.
#include <memory>
#include <string>

#include "editor/sound/KTSound.h"
#include "platform/media/Asset.h"
#include "platform/media/Player.h"

class KTSoundPlayer : public KTSound {
public:
    explicit KTSoundPlayer(KTSoundManager* manager = nullptr);
    TS_CLASS_NAME(KTSoundPlayer)

    void setAssetToPlayMusic(std::shared_ptr<media::Asset> asset) { setAsset(std::move(asset)); }
    // A new player on a new item with the fade mix of [fromMs, toMs), from fromMs.
    void playMusicFrom(double fromMs, double toMs);
    // Moves within the current item (its mix stays) and plays.
    void seekAndPlay(double ms);
    void play();
    void stop();
    // Unloads the item so the sound file is let go.
    void clearPlayer();

    const std::shared_ptr<media::Player>& audioPlayer() const { return m_audioPlayer; }
    void setAudioPlayer(std::shared_ptr<media::Player> player) { m_audioPlayer = std::move(player); }
    const std::shared_ptr<media::Asset>& asset() const { return m_asset; }
    void setAsset(std::shared_ptr<media::Asset> asset) { m_asset = std::move(asset); }

private:
    std::shared_ptr<media::Player> m_audioPlayer;
    std::shared_ptr<media::Asset> m_asset;
};

#include "editor/sound/KTSoundPlayer.h"

#include <cstdint>

#include "editor/sound/KTSoundManager.h"
#include "platform/media/AudioMix.h"
#include "platform/media/AudioSession.h"
#include "platform/media/PlayerItem.h"

KTSoundPlayer::KTSoundPlayer(KTSoundManager* manager) : KTSound(manager), m_audioPlayer(media::Player::player()) {}

void KTSoundPlayer::playMusicFrom(double fromMs, double toMs) {
    std::vector<std::shared_ptr<media::AudioMixInputParameters>> list;
    if (owner().fade() && m_asset) {
        // Unlike the export, the preview fades every audio track it plays.
        for (const auto& track : m_asset->tracksWithMediaType(media::MediaTypeAudio)) {
            auto parameters = media::AudioMixInputParameters::audioMixInputParameters();
            addFadeRamps(*parameters, fromMs, toMs);
            parameters->setTrackID(track->trackID());
            list.push_back(std::move(parameters));
        }
    }
    auto mix = media::AudioMix::audioMix();
    mix->setInputParameters(std::move(list));
    auto item = media::PlayerItem::playerItemWithAsset(m_asset);
    item->setAudioMix(mix);
    // The preview levels the segment as the export will.
    item->setToneLevel(owner().toneLevel(), media::TimeRange::fromTimeToTime(media::Time::fromMilliseconds(fromMs),
                                                                               media::Time::fromMilliseconds(toMs)));
    // Positioned before a player takes it, so decoding starts at the segment, not at 0 and then
    // again after a seek.
    item->seekToTime(media::Time::fromMilliseconds(fromMs));

    // Preview goes to the loudspeaker whatever the route was; the status codes do not matter here.
    const std::uint32_t category = media::kAudioSessionCategory_MediaPlayback;
    media::AudioSessionSetProperty(media::kAudioSessionProperty_AudioCategory, sizeof category, &category);
    const std::uint32_t route = media::kAudioSessionOverrideAudioRoute_Speaker;
    media::AudioSessionSetProperty(media::kAudioSessionProperty_OverrideAudioRoute, sizeof route, &route);

    m_audioPlayer = media::Player::playerWithPlayerItem(item);
    m_audioPlayer->play();
}

void KTSoundPlayer::seekAndPlay(double ms) {
    m_audioPlayer->seekToTime(media::Time::fromMilliseconds(ms));
    m_audioPlayer->play();
}

void KTSoundPlayer::play() { m_audioPlayer->play(); }

void KTSoundPlayer::stop() { m_audioPlayer->pause(); }

void KTSoundPlayer::clearPlayer() { m_audioPlayer->replaceCurrentItemWithPlayerItem(nullptr); }

#include "editor/sound/KTSoundTrimmer.h"


#include "editor/sound/KTSoundManager.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioMix.h"

namespace {

std::string currentLocaleIdentifier() {
    return foundation::currentLanguageCode() + "_" + foundation::currentCountryCode();
}

}  // namespace

std::string KTSoundTrimmer::lastFailureReason() const {
    if (!m_lastReservationError.empty()) return m_lastReservationError;
    if (m_lastSession)
        if (auto error = m_lastSession->error()) return error->message;
    return {};
}

void KTSoundTrimmer::_addMetadataTo(std::vector<media::MetadataItem>& destination, const std::string& key,
                                    const std::vector<media::MetadataItem>& source) {
    for (const auto& item : source) {
        if (item.commonKey() != key) continue;
        media::MutableMetadataItem copy;
        copy.setKey(item.key());
        copy.setKeySpace(item.keySpace());
        copy.setLocale(item.locale());
        copy.setValue(item.value());
        copy.setTime(item.time());
        copy.setDuration(item.duration());
        destination.push_back(std::move(copy));
    }
}

void KTSoundTrimmer::report(bool success) { reportToDelegate(m_delegate, success); }

void KTSoundTrimmer::reportToDelegate(std::weak_ptr<KTSoundTrimmerDelegate> delegate, bool success) {
    foundation::postToMainIfAlive(std::move(delegate), [success](KTSoundTrimmerDelegate& d) {
        if (success) {
            d.trimmSoundSuccessfuly();
        } else {
            d.trimmSoundFalied();
        }
    });
}

bool KTSoundTrimmer::trimmAndSaveSoundFrom(double fromMs, double toMs, bool isTextTone) {
    return trimmAndSaveSoundFrom(fromMs, toMs, isTextTone, owner().toneFormat());
}

bool KTSoundTrimmer::trimmAndSaveSoundFrom(double fromMs, double toMs, bool isTextTone, KTToneFormat format) {
    const KTToneFormatInfo& info = toneFormatInfo(format);
    if (!m_asset) return false;
    auto tracks = m_asset->tracksWithMediaType(media::MediaTypeAudio);
    if (tracks.empty()) {
        // An unreadable file has no tracks: its save fails rather than being silently dropped.
        if (m_asset->loadError()) report(false);
        return false;
    }
    auto session = media::ExportSession::exportSessionWithAsset(m_asset, info.preset);
    if (!session) return false;

    using media::Time;
    using media::TimeRange;
    const TimeRange exportRange = TimeRange::fromTimeToTime(Time::fromMilliseconds(fromMs), Time::fromMilliseconds(toMs));

    auto parameters = std::make_shared<media::AudioMixInputParameters>(tracks.front()->trackID());
    if (owner().fade()) {
        addFadeRamps(*parameters, fromMs, toMs);
    } else {
        parameters->setVolume(1, Time::fromMilliseconds(fromMs));
    }
    auto mix = media::AudioMix::audioMix();
    mix->setInputParameters({parameters});

    // The name is claimed now, so that a second export started meanwhile takes the next one; the
    // file is written beside it under a hidden name and moved into place only when complete.
    auto reserved = reserveExport(format, isTextTone);
    m_lastReservationError = reserved ? std::string() : reserved.message();
    if (!reserved) {
        foundation::LogString("cannot save the tone: " + m_lastReservationError);
        report(false);
        return true;
    }
    std::shared_ptr<KTExportReservation> reservation = *reserved;
    const std::filesystem::path finalPath = reservation->finalPath();
    const std::filesystem::path partialPath = reservation->partialPath();

    session->setOutputURL(foundation::URL::fileURL(partialPath.string()));
    session->setOutputFileType(info.fileType);
    session->setTimeRange(exportRange);
    session->setAudioMix(mix);
    session->setToneLevel(owner().toneLevel());

    std::vector<media::MetadataItem> metadata;
    // A recording has no song to take tags from: it carries the tone's mark only.
    if (!owner().haveRecord()) {
        for (const char* key : {media::MetadataCommonKeyTitle, media::MetadataCommonKeyArtist,
                                media::MetadataCommonKeyAlbumName, media::MetadataCommonKeyArtwork}) {
            _addMetadataTo(metadata, key, m_asset->commonMetadata());
        }
    }
    // Only the iPhone's tone file says which kind of tone it is; elsewhere the folder it is copied
    // into decides.
    if (info.marksToneKind) {
        media::MetadataItem mediaKind(media::MetadataiTunesMetadataKeyMediaKind, media::MetadataKeySpaceiTunes,
                                      foundation::Value(isTextTone ? kMediaKindTextTone : kMediaKindRingtone));
        mediaKind.setLocale(currentLocaleIdentifier());
        metadata.push_back(std::move(mediaKind));
    }
    session->setMetadata(std::move(metadata));

    m_lastSession = session;
    m_lastOutputPath = finalPath;
    // The session keeps its handler after running it, so the handler holds neither the session
    // nor this trimmer strongly (that would be a cycle); the running export keeps the session
    // alive until the handler has run.
    std::weak_ptr<media::ExportSession> weakSession = session;
    session->exportAsynchronouslyWithCompletionHandler([delegate = m_delegate, weakSession, reservation]() mutable {
        // The session keeps its handler: the claim (and its lock) ends within this call, and
        // before the outcome is reported, so whoever hears it finds the folder settled.
        auto held = std::move(reservation);
        auto session = weakSession.lock();
        const auto status = session ? session->status() : media::ExportSessionStatus::Unknown;
        const bool saved = status == media::ExportSessionStatus::Completed && held->commit();
        if (!saved) held->abandon();
        held.reset();
        if (saved) {
            reportToDelegate(delegate, true);
        } else if (status == media::ExportSessionStatus::Completed || status == media::ExportSessionStatus::Failed) {
            // A cancelled (or otherwise unfinished) export reports nothing.
            reportToDelegate(delegate, false);
        }
    });
    return true;
}

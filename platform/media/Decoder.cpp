/*
 * Forwards a decoder's calls to the implementation that the shared media engine opens for a path
 * and track. Errors from loading the engine or opening the track are passed on unchanged, so a
 * Decoder exists only with an opened implementation behind it.
 */
#include "platform/media/Decoder.h"

#include <algorithm>

#include "platform/media/Asset.h"
#include "platform/media/MediaEngine.h"

namespace media {

Decoder::Decoder(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Decoder::~Decoder() = default;

foundation::Result<std::unique_ptr<Decoder>> Decoder::open(const Asset& asset, int trackID) {
    return open(asset.path(), trackID);
}

foundation::Result<std::unique_ptr<Decoder>> Decoder::open(const std::string& path, int trackID) {
    auto engine = MediaEngine::shared();
    if (!engine) return engine.error();
    auto impl = (*engine)->openDecoder(path, trackID);
    if (!impl) return impl.error();
    // Uses plain new because the constructor is private, out of reach of make_unique.
    return std::unique_ptr<Decoder>(new Decoder(std::move(*impl)));
}

foundation::Status Decoder::seek(Time time) {
    if (!time.isNumeric()) return foundation::Status::failure("invalid seek time");
    // Negative times start at sample 0; non-numeric ones were refused above, having no sample
    // index.
    return seekToSample(std::max<std::int64_t>(0, time.sampleIndex(kSampleRate)));
}

foundation::Status Decoder::seekToSample(std::int64_t sampleIndex) { return m_impl->seekToSample(sampleIndex); }

foundation::Result<std::size_t> Decoder::read(float* out, std::size_t maxFrames) { return m_impl->read(out, maxFrames); }

std::int64_t Decoder::position() const { return m_impl->position(); }

Time Decoder::duration() const { return Time::make(m_impl->durationFrames(), kSampleRate); }

std::int64_t Decoder::durationFrames() const { return m_impl->durationFrames(); }

std::int64_t Decoder::decodedEndFrames() const { return m_impl->decodedEndFrames(); }

std::int64_t Decoder::damagedSamples() const { return m_impl->damagedSamples(); }

bool Decoder::atEnd() const { return m_impl->atEnd(); }

}  // namespace media

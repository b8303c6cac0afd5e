#pragma once
// The song's picture made ready for a tone: checked by decoding it, scaled down when it is larger
// than a phone shows, and kept JPEG or PNG as it came (any other picture format becomes PNG).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace media::ff {

// The longest side a tone's picture keeps.
inline constexpr int kTonePictureSide = 600;

struct TonePicture {
    AVCodecID codec = AV_CODEC_ID_NONE;  // AV_CODEC_ID_MJPEG or AV_CODEC_ID_PNG
    std::vector<std::uint8_t> bytes;     // the encoded picture
    int width = 0;
    int height = 0;
    int depth = 0;  // bits per pixel of the decoded picture (24 for colour JPEG)
    const char* mimeType() const { return codec == AV_CODEC_ID_PNG ? "image/png" : "image/jpeg"; }
};

// The picture for a tone, or why it cannot be used (not a picture, damaged, too large to decode).
foundation::Result<TonePicture> prepareTonePicture(const std::vector<std::uint8_t>& encoded);

// The picture as a FLAC picture block (front cover), the form Vorbis comments carry base64-coded
// under METADATA_BLOCK_PICTURE.
std::vector<std::uint8_t> flacPictureBlock(const TonePicture& picture);

}  // namespace media::ff

#include "platform/media/ExportOutput.h"

#include "platform/media/ExportSession.h"
#include "platform/media/MediaEngine.h"

namespace media {

const std::vector<ExportFormat>& exportFormats() {
    static const std::vector<ExportFormat> formats = {
        {ExportPresetAppleM4A, FileTypeAppleM4A, "ipod", "aac", 256000, 0},
        {ExportPresetOggVorbis, FileTypeOggVorbis, "ogg", "libvorbis", 0, 6},
        {ExportPresetMP3, FileTypeMP3, "mp3", "libmp3lame", 0, 2},
    };
    return formats;
}

const ExportFormat* findExportFormat(const std::string& preset) {
    for (const auto& f : exportFormats())
        if (preset == f.preset) return &f;
    return nullptr;
}

foundation::Result<std::unique_ptr<ExportOutput>> ExportOutput::make() {
    auto engine = MediaEngine::shared();
    if (!engine) return engine.error();
    return (*engine)->makeExportOutput();
}

foundation::Status matchMediaDurationsToEditLists(const std::string& path) {
    auto engine = MediaEngine::shared();
    if (!engine) return engine.error();
    return (*engine)->matchMediaDurationsToEditLists(path);
}

}  // namespace media

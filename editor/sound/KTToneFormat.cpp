/*
 * A single static table answers each lookup here, so names, extensions, presets and menu order
 * cannot drift apart. A format given as text is matched against the table's names, and an
 * enumerator is matched against its rows.
 */
#include "editor/sound/KTToneFormat.h"

#include <cctype>

#include "platform/media/ExportSession.h"

const std::vector<KTToneFormatInfo>& allToneFormats() {
    static const std::vector<KTToneFormatInfo> formats = {
        {KTToneFormat::M4R, "m4r", "iPhone ringtones, text tones", media::ExportPresetAppleM4A,
         media::FileTypeAppleM4A, true},
        {KTToneFormat::M4A, "m4a", "iPhone alarms, iPods, players", media::ExportPresetAppleM4A,
         media::FileTypeAppleM4A, false},
        {KTToneFormat::Ogg, "ogg", "Android and most phones", media::ExportPresetOggVorbis, media::FileTypeOggVorbis,
         false},
        {KTToneFormat::MP3, "mp3", "Any phone, older ones too", media::ExportPresetMP3, media::FileTypeMP3, false},
    };
    return formats;
}

// A value without a row falls back to the first one, m4r; the table is never empty, so front() is
// valid.
const KTToneFormatInfo& toneFormatInfo(KTToneFormat format) {
    for (const auto& f : allToneFormats())
        if (f.format == format) return f;
    return allToneFormats().front();
}

std::optional<KTToneFormat> toneFormatNamed(std::string_view name) {
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    for (const auto& f : allToneFormats()) {
        const std::string_view known = f.name;
        if (known.size() != name.size()) continue;
        bool same = true;
        // Only the typed side is lowered, so the table's names must stay lower case: "OGG" matches
        // "ogg". The cast keeps tolower defined for bytes above 0x7F.
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == known[i];
        if (same) return f.format;
    }
    return std::nullopt;
}

std::string toneFormatNameList() {
    std::string out;
    const auto& formats = allToneFormats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (i > 0) out += i + 1 == formats.size() ? " or " : ", ";
        out += formats[i].name;
    }
    return out;
}

std::string toneFormatExtension(KTToneFormat format) { return std::string(".") + toneFormatInfo(format).name; }

#pragma once
// The file formats a tone can be saved in: the iPhone's .m4r (the default), and the plain audio
// files other phones take as ringtones and notification sounds.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class KTToneFormat { M4R, M4A, Ogg, MP3 };

struct KTToneFormatInfo {
    KTToneFormat format;
    const char* name;       // "m4r": also the file extension, the user default's value, make's --format
    const char* purpose;    // what it is for, in the format menu
    const char* preset;     // the export preset that writes it
    const char* fileType;
    bool marksToneKind;     // the file carries the ringtone / text-tone mark
};

// All formats, in menu order.
const std::vector<KTToneFormatInfo>& allToneFormats();
const KTToneFormatInfo& toneFormatInfo(KTToneFormat format);
// "ogg" (any case, an optional leading dot) as a format; nullopt for anything else.
std::optional<KTToneFormat> toneFormatNamed(std::string_view name);
// "m4r, m4a, ogg or mp3", for messages.
std::string toneFormatNameList();
// ".m4r".
std::string toneFormatExtension(KTToneFormat format);

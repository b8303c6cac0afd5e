#pragma once
// A saved tone made again in another format, for a phone that does not play its own (an .m4r on
// Android). It goes through the export path on a sound manager of its own, so the editor's sound,
// segment and delegate stay as they are; the whole tone is taken, with no fade or levelling added
// (it has them already). The new file is saved in Documents beside the original.
#include <filesystem>
#include <functional>

#include "editor/sound/KTToneFormat.h"
#include "platform/foundation/Result.h"

namespace toneconversion {

// Starts the conversion (main thread); `done` runs on the main loop with the written file or the
// reason it failed.
void convert(const std::filesystem::path& tone, KTToneFormat format, bool textTone,
             std::function<void(foundation::Result<std::filesystem::path>)> done);

}  // namespace toneconversion

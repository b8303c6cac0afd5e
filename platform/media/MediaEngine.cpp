#include "platform/media/MediaEngine.h"

#include <tuple>

#include "platform/foundation/Module.h"
#include "platform/foundation/Value.h"
#include "platform/media/Asset.h"

namespace media {

namespace {

// The module takes these from the process: naming them here links them into every executable
// that can load it.
[[gnu::used]] const auto kModuleImports = std::make_tuple(&MetadataItem::commonKey, &MetadataItem::commonKeyForGenericName,
                                                          &Time::operator<=>,
                                                          &foundation::Value::asString, &foundation::Value::asInteger);

}  // namespace

foundation::Result<MediaEngine*> MediaEngine::shared() { return foundation::moduleInterface<MediaEngine>("media"); }

}  // namespace media

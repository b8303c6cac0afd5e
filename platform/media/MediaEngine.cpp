#include "platform/media/MediaEngine.h"

#include "platform/foundation/Module.h"

namespace media {

foundation::Result<MediaEngine*> MediaEngine::shared() { return foundation::moduleInterface<MediaEngine>("media"); }

}  // namespace media

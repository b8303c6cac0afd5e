#include "chrome/ImageLookup.h"

#include <cmath>
#include <map>
#include <mutex>

#include "chrome/Device.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/GraphicsContext.h"

namespace {

// Inserts `suffix` before the first "." of the name, or appends it when there is none.
std::string insertBeforeExtension(const std::string& name, const std::string& suffix) {
    auto dot = name.find('.');
    if (dot == std::string::npos) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

std::string retina4ImageName(const std::string& name, double screenHeight, double screenScale) {
    auto at = name.find('@');
    if (at == std::string::npos) {
        if (screenScale == 2.0) {
            const char* suffix = screenHeight == 568 ? "-568h@2x" : screenHeight == 1024 ? "-iPad@2x" : "@2x";
            return insertBeforeExtension(name, suffix);
        }
        if (screenHeight == 1024) return insertBeforeExtension(name, "-iPad");
        return name;
    }
    if (screenHeight == 568) return name.substr(0, at) + "-568h" + name.substr(at);
    if (screenHeight == 1024) return name.substr(0, at) + "-iPad" + name.substr(at);
    return name;
}

std::shared_ptr<ui::Image> retina4ImageNamed(const std::string& name) {
    const DeviceKind device = currentDeviceKind();
    std::string working = retina4ImageName(name, device.screenSize.height, device.scale);
    if (auto path = foundation::Bundle::mainBundle().pathForResource(working)) {
        // Images are immutable, so every cell of a list can share one decoded copy of its pictures.
        static std::mutex cacheMutex;
        static std::map<std::string, std::shared_ptr<ui::Image>> cache;
        std::lock_guard lock(cacheMutex);
        auto& cached = cache[path->string()];
        if (!cached) cached = ui::Image::imageWithContentsOfFile(path->string());
        if (cached) return cached;
    }
    return ui::Image::systemImageNamed(name);
}

void installRetina4ImageLookup() { ui::Image::setNamedLookup(&retina4ImageNamed); }

std::shared_ptr<ui::Image> cloneImageFromOriginal(const std::shared_ptr<ui::Image>& original, double width) {
    if (width <= 0 || !original) return nullptr;
    ui::Size source = original->size();
    if (source.width < 1) return nullptr;
    const double tileWidth = std::trunc(source.width);
    const double height = std::trunc(source.height);
    if (height < 1) return nullptr;  // an empty bitmap context cannot be made
    // One copy at one pixel per unit, then repeated on demand: a long song's strip is far wider
    // than any bitmap may be.
    ui::GraphicsContext context(ui::Size{tileWidth, height}, 1.0);
    context.drawImage(*original, ui::Rect(0, 0, tileWidth, height));
    return ui::Image::tiled(context.imageFromContext(), std::trunc(width));
}

/*
 * Reads a key-to-RGB property list into a map and turns its entries into colours for bar buttons.
 * Static lookups go through one shared instance, whose table is filled at construction and not
 * changed here afterwards.
 */
#include "chrome/ColorProvider.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Screen.h"

std::shared_ptr<ColorProvider> ColorProvider::get() {
    // Main thread only, like every other user of the table.
    static std::shared_ptr<ColorProvider> shared = [] {
        auto path = foundation::Bundle::mainBundle().pathForResource("Colors", "plist");
        // Without the resource the shared provider still exists with an empty table, so callers
        // can dereference it and lookups just miss.
        return path ? std::make_shared<ColorProvider>(*path) : std::make_shared<ColorProvider>();
    }();
    return shared;
}

ColorProvider::ColorProvider(const std::filesystem::path& plist) {
    auto table = foundation::readPropertyList(plist);
    if (table.ok() && table->isDictionary()) m_colors = table->asDictionary();
}

foundation::Value ColorProvider::rawColorForKey(const std::string& key) const {
    auto it = m_colors.find(key);
    return it == m_colors.end() ? foundation::Value() : it->second;
}

// Scales 0-255 components to 0-1: R 255, G 51, B 0 gives 1.0, 0.2, 0.0.
std::optional<ui::Color> ColorProvider::opaqueColorForKey(const std::string& key) const {
    foundation::Value entry = rawColorForKey(key);
    // A missing key arrives as a null value, so it ends here like an entry of the wrong type.
    if (!entry.isDictionary()) return std::nullopt;
    // Components may be stored as numbers or as strings holding numbers.
    return ui::Color(entry["R"].asInteger() / 255.0, entry["G"].asInteger() / 255.0,
                     entry["B"].asInteger() / 255.0, 1.0);
}

std::optional<ui::Color> ColorProvider::colorForKey(const std::string& key) {
    return get()->opaqueColorForKey(key);
}

void ColorProvider::tintBarButton(const std::shared_ptr<ui::BarButtonItem>& item, const std::string& key) {
    if (!item) return;
    item->setTintColor(colorForKey(key));
    if (ui::Device::currentDevice().systemMajorVersion() > 6) {
        // Must follow the table tint, which it overrides.
        item->setTintColor(barGreyColor());
        // Starting from the current attributes changes only the font.
        ui::TextAttributes attributes = item->titleTextAttributes(ui::ControlState::Normal);
        attributes.font = ui::Font::boldSystemFontOfSize(18);
        item->setTitleTextAttributes(attributes, ui::ControlState::Normal);
    }
}

#pragma once
// The colour table "Colors.plist" (key -> {"R", "G", "B"}, 0-255) and the bar-button tinting built
// on it. One shared instance, loaded at first use; changing the file needs a restart.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"

namespace ui { class BarButtonItem; }

class ColorProvider : public foundation::Object {
public:
    // The shared provider, created on the first call from the main bundle's Colors.plist.
    static std::shared_ptr<ColorProvider> get();
    // A provider over another table (tests); a missing or malformed file gives an empty table.
    explicit ColorProvider(const std::filesystem::path& plist);
    ColorProvider() = default;

    TS_CLASS_NAME(ColorProvider)

    // The raw entry of the table ({"R", "G", "B"}); null when the key is missing.
    foundation::Value rawColorForKey(const std::string& key) const;
    // The entry of the shared table as an opaque colour; nullopt when the key is missing.
    static std::optional<ui::Color> colorForKey(const std::string& key);
    // Same, from this provider's table.
    std::optional<ui::Color> opaqueColorForKey(const std::string& key) const;

    // Tints a bar button with the table colour of `key` (the default tint when the key is
    // missing); from system version 7 on, grey with a bold 18-point title instead.
    static void tintBarButton(const std::shared_ptr<ui::BarButtonItem>& item, const std::string& key);
    // The grey of bar buttons and bar titles: light enough to read on the dark bars (at least
    // 4.5:1), so an enabled button never looks disabled.
    static ui::Color barGreyColor() { return ui::Color(0xA4 / 255.0, 0xA4 / 255.0, 0xA4 / 255.0, 1); }

private:
    foundation::Dictionary m_colors;
};

#pragma once
// A button of a navigation bar: a title (or a custom view) and a target-action pair.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

namespace ui {

class View;
class Button;

enum class BarButtonItemStyle { Plain, Bordered, Done };

// Title text attributes of a bar button item or a navigation bar's title.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> textColor;
    std::optional<Color> textShadowColor;
    std::optional<Size> textShadowOffset;
};

class BarButtonItem : public foundation::Object {
public:
    BarButtonItem() = default;
    BarButtonItem(std::string title, BarButtonItemStyle style, std::weak_ptr<foundation::Object> target,
                  std::string action);
    explicit BarButtonItem(std::shared_ptr<View> customView);
    ~BarButtonItem() override;

    TS_CLASS_NAME(BarButtonItem)

    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title);
    BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle style);
    // nullopt: the bar's default tint.
    const std::optional<Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<Color> color);
    std::shared_ptr<Image> image() const { return m_image; }
    void setImage(std::shared_ptr<Image> image);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    std::shared_ptr<View> customView() const { return m_customView; }
    void setCustomView(std::shared_ptr<View> view);

    void setTitleTextAttributes(const TextAttributes& attributes, ControlStateFlags state = ControlState::Normal);
    TextAttributes titleTextAttributes(ControlStateFlags state = ControlState::Normal) const;

    std::shared_ptr<foundation::Object> target() const { return m_target.lock(); }
    void setTarget(std::weak_ptr<foundation::Object> target) { m_target = std::move(target); }
    const std::string& action() const { return m_action; }
    void setAction(std::string action) { m_action = std::move(action); }

    // Sends the action to the target with this item as sender, as a tap does.
    void sendAction();

    // The view a bar shows for this item: the custom view, else a button drawn from the title,
    // style, tint and attributes. Created on first use and kept up to date.
    std::shared_ptr<View> view();
    // Called whenever the item changes so that its bar can lay out again.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

private:
    void refresh();
    void applyTitleColors();

    std::string m_title;
    BarButtonItemStyle m_style = BarButtonItemStyle::Plain;
    std::optional<Color> m_tintColor;
    std::shared_ptr<Image> m_image;
    bool m_enabled = true;
    int m_tag = 0;
    std::shared_ptr<View> m_customView;
    std::map<ControlStateFlags, TextAttributes> m_attributes;
    std::weak_ptr<foundation::Object> m_target;
    std::string m_action;
    std::shared_ptr<Button> m_button;
    std::function<void()> m_changed;
};

}  // namespace ui

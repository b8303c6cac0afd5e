#pragma once
// The bar at the top of a navigation controller: shows the top item's title (or title view), its
// left and right bar button items, and a back button when there is an item below.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class NavigationItem;
class Label;
class Button;

enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class NavigationBar : public View {
public:
    static constexpr double DefaultHeight = 44;

    NavigationBar();
    explicit NavigationBar(const Rect& frame);
    TS_CLASS_NAME(NavigationBar)

    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    const std::optional<Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<Color> color);
    const std::optional<Color>& barTintColor() const { return m_barTintColor; }
    void setBarTintColor(std::optional<Color> color);
    std::shared_ptr<Image> backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(std::shared_ptr<Image> image);
    void setTitleTextAttributes(const TextAttributes& attributes);
    const TextAttributes& titleTextAttributes() const { return m_titleAttributes; }

    // The item stack; the last is the top item.
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
    std::shared_ptr<NavigationItem> popNavigationItem(bool animated = false);
    std::shared_ptr<NavigationItem> topItem() const;
    std::shared_ptr<NavigationItem> backItem() const;

    // Tapping the back button: a navigation controller pops; a bare bar pops its item.
    void setBackHandler(std::function<void()> handler) { m_backHandler = std::move(handler); }
    // The back button on screen, when one is shown.
    std::shared_ptr<Button> backButton() const { return m_backButton; }
    std::shared_ptr<Label> titleLabel() const { return m_titleLabel; }

    // Rebuilds the bar's subviews from the top item.
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool setNibProperty(const std::string& key, const foundation::Value& value) override;

private:
    void observeTop();
    void backTapped();

    BarStyle m_barStyle = BarStyle::Default;
    bool m_translucent = true;
    std::optional<Color> m_tintColor;
    std::optional<Color> m_barTintColor;
    std::shared_ptr<Image> m_backgroundImage;
    TextAttributes m_titleAttributes;
    std::vector<std::shared_ptr<NavigationItem>> m_items;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Button> m_backButton;
    std::vector<std::shared_ptr<View>> m_itemViews;
    std::function<void()> m_backHandler;
};

}  // namespace ui

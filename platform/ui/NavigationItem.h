#pragma once
// What a navigation bar shows for one screen: title or title view, and the bar button items.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"

namespace ui {

class View;
class BarButtonItem;

class NavigationItem : public foundation::Object {
public:
    NavigationItem() = default;
    explicit NavigationItem(std::string title) : m_title(std::move(title)) {}
    TS_CLASS_NAME(NavigationItem)

    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title);
    std::shared_ptr<View> titleView() const { return m_titleView; }
    void setTitleView(std::shared_ptr<View> view);
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return m_left; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return m_right; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    // The item shown as the back button of the next screen (else one titled like this item).
    std::shared_ptr<BarButtonItem> backBarButtonItem() const { return m_back; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);
    const std::string& prompt() const { return m_prompt; }
    void setPrompt(const std::string& prompt);

    // The bar showing this item listens for changes.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

private:
    void changed();

    std::string m_title;
    std::string m_prompt;
    std::shared_ptr<View> m_titleView;
    std::shared_ptr<BarButtonItem> m_left;
    std::shared_ptr<BarButtonItem> m_right;
    std::shared_ptr<BarButtonItem> m_back;
    bool m_hidesBackButton = false;
    std::function<void()> m_changed;
};

}  // namespace ui

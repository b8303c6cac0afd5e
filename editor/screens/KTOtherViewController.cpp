/*
 * Gives the editor screens their shared Back and More buttons, title view and frame. Both buttons
 * name their action as a string that is looked up in this screen's action table. Back ends in the
 * virtual hitBackButton, so a subclass can change how it is left, while More passes through
 * hitMore, which runs the stored target's selector before the info page opens.
 */
#include "editor/screens/KTOtherViewController.h"

#include "chrome/ButtonItem.h"
#include "chrome/RootController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "services/ActionTracker.h"

namespace {
constexpr double kMoreBlinkPeriod = 1.5;
}  // namespace

const foundation::ActionTable& KTOtherViewController::actionTable() const {
    // Built once, on the first call, and shared by later ones. The parent's table needs the
    // qualified call: a plain actionTable() would dispatch back here while the static is still
    // being initialised.
    static const foundation::ActionTable table = [this] {
        foundation::ActionTable t(&PortraitViewController::actionTable());
        // The lambda drops the sender, which hitBackButton does not take; the call stays virtual
        // and reaches an override.
        t.add("hitBackButton", [](foundation::Object& self, const foundation::ObjectPtr&) {
            static_cast<KTOtherViewController&>(self).hitBackButton();
        });
        t.add("hitMore:", &KTOtherViewController::hitMore);
        return t;
    }();
    return table;
}

void KTOtherViewController::viewDidLoad() {
    PortraitViewController::viewDidLoad();
    view()->setFrame(resolutionAwareFrame());
    auto back = std::make_shared<ui::BarButtonItem>(foundation::NSLocalizedString("Back"), ui::BarButtonItemStyle::Plain,
                                                    weakAs<foundation::Object>(), "hitBackButton");
    navigationItem()->setLeftBarButtonItem(back);
    // Only the screen's own buttons: two of them must never track at once.
    for (const auto& subview : view()->subviews())
        if (std::dynamic_pointer_cast<ui::Button>(subview)) subview->setExclusiveTouch(true);
}

void KTOtherViewController::setTitle(const std::string& title) {
    auto label = std::make_shared<ui::Label>(ui::Rect{});
    label->setBackgroundColor(ui::Color::clearColor());
    label->setFont(ui::Font::boldSystemFontOfSize(20));
    label->setShadowColor(ui::Color::fromWhite(0.0, 0.5));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color(0.8902, 0.8902, 0.8902, 1.0));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(10);
    navigationItem()->setTitleView(label);
    label->setText(title);
    // The label starts with an empty rectangle, so it is sized only after it has its text.
    label->sizeToFit();
    m_titleLabel = label;
    PortraitViewController::setTitle(title);
}

void KTOtherViewController::hitBackButton() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void KTOtherViewController::setMoreButtonWithTarget(std::weak_ptr<foundation::Object> target, const std::string& selector) {
    // Held weakly because a screen may pass itself, and a strong pointer would then keep it alive.
    m_moreTarget = std::move(target);
    m_moreSelector = selector;
    auto more = std::make_shared<ButtonItem>(foundation::NSLocalizedString("More"), ui::BarButtonItemStyle::Plain,
                                             weakAs<foundation::Object>(), "hitMore:");
    more->setTintColor(ui::Color::lightGrayColor());
    navigationItem()->setRightBarButtonItem(more);
    more->changeColor(kMoreBlinkPeriod);
}

void KTOtherViewController::hitMore(const foundation::ObjectPtr& sender) {
    // A target that is gone, or an empty selector, skips only this step; the rest still runs.
    if (auto target = m_moreTarget.lock(); target && !m_moreSelector.empty()) target->performSelector(m_moreSelector, sender);
    services::ActionTracker::track("More Button Within Category Page - Selected");
    if (auto root = RootController::get()) root->didHitMoreButton();
}

ui::Rect KTOtherViewController::resolutionAwareFrame() {
    ui::Rect screen = ui::Screen::mainScreen().bounds();
    // Stays 0 without a navigation controller. A 320 by 480 screen with a bar 44 high gives 320 by
    // 436.
    double barHeight = 0;
    if (auto nav = navigationController()) barHeight = nav->navigationBar()->frame().height();
    return ui::Rect(screen.origin, ui::Size{screen.width(), screen.height() - barHeight});
}

#pragma once
// A stack of screens under a navigation bar. The stack changes at once; animated transitions only
// move views.
#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace ui {

class NavigationBar;
class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, const std::shared_ptr<ViewController>&, bool /*animated*/) {}
    virtual void didShowViewController(NavigationController&, const std::shared_ptr<ViewController>&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
    NavigationController() = default;
    // Creates a navigation controller with a root screen (std::make_shared plus the push).
    static std::shared_ptr<NavigationController> withRootViewController(std::shared_ptr<ViewController> root);

    TS_CLASS_NAME(NavigationController)
    const foundation::OutletTable& outletTable() const override;

    void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    // Returns the popped screen; nothing when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& vc, bool animated);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> stack, bool animated = false);
    std::shared_ptr<ViewController> topViewController() const;
    // The top screen, or what it (or this controller) presents modally, outermost last.
    std::shared_ptr<ViewController> visibleViewController() const;

    std::shared_ptr<NavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    std::shared_ptr<NavigationControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // The frame given to the top screen's view: below the bar when the bar is shown.
    Rect contentFrame();

    // Escape on a pushed screen goes back: its left bar button when it has one (the screen's own
    // Back, which may clean up first), else a plain pop.
    bool handleKeyCommand(const KeyCommand& command) override;

    void loadView() override;
    void viewWillLayoutSubviews() override;
    std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const override;

private:
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated, bool forward);
    void syncBarItems();
    void layout();

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    bool m_barHidden = false;
    std::weak_ptr<NavigationControllerDelegate> m_delegate;
};

}  // namespace ui

#pragma once
// A screen: owns a view loaded lazily (from its nib, else a plain view), gets the appearance
// callbacks, and presents and dismisses other screens modally.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/Object.h"
#include "platform/ui/Application.h"
#include "platform/ui/Geometry.h"

namespace foundation { class Bundle; }

namespace ui {

class View;
class NavigationController;
class NavigationItem;
class BarButtonItem;
struct KeyCommand;

enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext };
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

// Size of a form sheet on a pad; on a phone a form sheet covers the screen.
constexpr double FormSheetWidth = 540;
constexpr double FormSheetHeight = 620;
// Durations of the animated transitions, in seconds.
constexpr double PushTransitionDuration = 0.35;
constexpr double ModalTransitionDuration = 0.4;

class ViewController : public foundation::Object {
public:
    ViewController() = default;
    // Loads its view from the nib of that name in the bundle (main bundle when null) on first use.
    explicit ViewController(std::string nibName, const foundation::Bundle* bundle = nullptr);
    ~ViewController() override;

    TS_CLASS_NAME(ViewController)
    const foundation::OutletTable& outletTable() const override;

    // --- the view ---
    // Loads the view on first use: loadView, then viewDidLoad.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> view);
    // The nib if there is one (owner = this; its "view" outlet must be filled), else a plain view
    // of the screen's application frame.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

    const std::string& nibName() const { return m_nibName; }
    const foundation::Bundle* nibBundle() const { return m_nibBundle; }
    void setNibName(std::string name) { m_nibName = std::move(name); }

    // --- title and navigation ---
    const std::string& title() const { return m_title; }
    // Also the navigation item's title.
    virtual void setTitle(const std::string& title);
    std::shared_ptr<NavigationItem> navigationItem();
    // The navigation controller whose stack holds this screen (or one of its parents).
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<ViewController> parentViewController() const { return m_parent.lock(); }
    void setParentViewController(const std::shared_ptr<ViewController>& parent) { m_parent = parent; }

    // --- modal presentation ---
    void presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                               std::function<void()> completion = {});
    void presentModalViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
        presentViewController(vc, animated);
    }
    // Dismisses what this screen (or its root) presents; called on a presented screen it
    // dismisses that screen. Screens presented on top of it go as well.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    void dismissModalViewControllerAnimated(bool animated) { dismissViewControllerAnimated(animated); }
    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    std::shared_ptr<ViewController> presentingViewController() const { return m_presenting.lock(); }
    std::shared_ptr<ViewController> modalViewController() const { return m_presented; }
    ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle s) { m_presentationStyle = s; }
    ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle s) { m_transitionStyle = s; }
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }

    // --- rotation ---
    // Default: all but upside down on a phone, all on a pad.
    virtual unsigned supportedInterfaceOrientations() const;
    virtual bool shouldAutorotate() const { return true; }
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const;
    InterfaceOrientation interfaceOrientation() const { return InterfaceOrientation::Portrait; }

    // --- appearance, driven by containers and presentation ---
    // True between viewWillAppear and viewWillDisappear.
    bool isAppearing() const { return m_appearing; }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // The screens this one shows (a navigation controller's top screen); forwarded appearance.
    virtual std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const { return {}; }

    // --- keyboard ---
    // A key command that reached this screen (it is the visible screen or one of its parents).
    // True when answered. By default a presented screen takes Escape on its closing bar button.
    virtual bool handleKeyCommand(const KeyCommand& command);
    // The bar button that closes this presented screen: Cancel, Close or Done (in that order, as
    // titled in the string table or in English) on its navigation item or a bar in its view.
    std::shared_ptr<BarButtonItem> closingBarButtonItem();

    // What the screen holds beyond its views (a model's state), for the view-tree dump; nothing
    // by default.
    virtual void describeState(nlohmann::json& out) const { (void)out; }

    // The screen that owns a view, if it is a screen's root view.
    static std::shared_ptr<ViewController> controllerForView(const View* view);
    // Every screen whose view is loaded.
    static std::vector<std::shared_ptr<ViewController>> allLoadedControllers();
    // Outermost screens (no parent, not presented) whose views are in a window.
    static std::vector<std::shared_ptr<ViewController>> controllersInWindow();

    // Outermost ancestor (a screen inside a navigation controller answers the controller).
    std::shared_ptr<ViewController> rootAncestor();

    // Where a presented screen's view goes: the window of the presenter's view, else the key
    // window. Exposed for the hosts.
    std::shared_ptr<View> presentationContainer();

private:
    void finishDismissal(bool animated, std::function<void()> completion);

    std::string m_nibName;
    const foundation::Bundle* m_nibBundle = nullptr;
    std::shared_ptr<View> m_view;
    std::string m_title;
    std::shared_ptr<NavigationItem> m_navigationItem;
    std::weak_ptr<ViewController> m_parent;
    std::shared_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
    std::shared_ptr<View> m_dimmingView;
    ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::CoverVertical;
    bool m_beingPresented = false;
    bool m_beingDismissed = false;
    bool m_appearing = false;
    int m_appearanceState = 0;  // 0 gone, 1 appearing, 2 shown, 3 disappearing
    bool m_loadingView = false;
    bool m_lastAppearanceAnimated = false;
    // Presentation bookkeeping: shown as a sheet (the presenter stays visible), and whether the
    // presenter's view was hidden under a full-screen presentation.
    bool m_presentedAsSheet = false;
    bool m_hidPresenterView = false;
};

}  // namespace ui

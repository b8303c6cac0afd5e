/*
 * Keeps the banner visible only while two independent conditions hold: an ad has arrived
 * (m_adPresent, set by the delegate callbacks) and nobody has asked to hide it (m_isHidden, set by
 * showBanner and hideBanner). initializeBanner creates the view and starts the load, and the
 * callbacks then update the state and post the notifications. A root controller provider must be
 * installed before initializeBanner, which asks for the controller once. After removeBanner a new
 * banner can be initialised.
 */
#include "services/AdManager.h"

#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/outside/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace services {

const char* const AdManagerDidShowAdNotification = "AdManagerDidShowAdNotification";
const char* const AdManagerDidHideAdNotification = "AdManagerDidHideAdNotification";

namespace {

AdManager::RootViewControllerProvider& rootProvider() {
    static AdManager::RootViewControllerProvider provider;
    return provider;
}

std::shared_ptr<ui::ViewController> mainViewController() {
    // An installed provider has the last word: if it returns null, the key window is not tried.
    if (auto& provider = rootProvider()) return provider();
    if (auto window = ui::Application::sharedApplication().keyWindow())
        return std::dynamic_pointer_cast<ui::ViewController>(window->rootViewController());
    return nullptr;
}

}  // namespace

std::shared_ptr<AdManager> AdManager::sharedAdManager() {
    static std::once_flag once;
    static std::shared_ptr<AdManager> shared;
    // The instance must be owned by a shared_ptr, because initializeBanner passes weak_from_this()
    // to the banner as its delegate.
    std::call_once(once, [] { shared = std::make_shared<AdManager>(); });
    return shared;
}

void AdManager::setRootViewControllerProvider(RootViewControllerProvider provider) {
    rootProvider() = std::move(provider);
}

bool AdManager::initializeBanner() {
    if (m_banner) return false;
    ui::Rect frame = bannerFrameForSize(outside::kAdSizeBanner);
    m_banner = outside::BannerView::create(outside::kAdSizeBanner, frame.origin);
    m_banner->setAdUnitID(outside::Settings::shared().stringForKey(outside::settings::kAdUnitId));
    m_banner->setDelegate(weak_from_this());
    m_banner->setRootViewController(mainViewController());
    // Hidden before the load starts: a loader that answers at once must find the banner's
    // initial state already set, or it would be hidden again after the ad arrived.
    m_banner->setHidden(true);
    m_banner->setUserInteractionEnabled(false);
    // Last, because the delegate may be called before this returns and by then m_banner, the
    // delegate and the root controller must be in place.
    m_banner->loadRequest(request());
    return true;
}

outside::AdRequest AdManager::request() const { return outside::AdRequest::request(); }

ui::Size AdManager::bannerSize() const {
    if (m_banner && m_adPresent && !m_isHidden) return m_banner->adSize();
    return {0, 0};
}

ui::Rect AdManager::bannerFrameForSize(ui::Size size) const {
    ui::Rect screen = ui::Screen::mainScreen().bounds();
    // On a 768 by 1024 screen a 320 by 50 banner gets x = 384 - 160 = 224 and y = 1024 - 50 = 974.
    return ui::Rect(screen.width() / 2 - size.width / 2, screen.height() - size.height, size.width, size.height);
}

void AdManager::showBanner() {
    // Recorded even when no ad is there yet; adViewDidReceiveAd then reveals the banner when one
    // arrives.
    m_isHidden = false;
    if (m_adPresent && m_banner) {
        m_banner->setHidden(false);
        m_banner->setUserInteractionEnabled(true);
    }
}

void AdManager::hideBanner() {
    if (m_isHidden) return;
    // Outlives the banner: one created after removeBanner stays hidden until showBanner is called.
    // Neither hiding nor showing posts a notification.
    m_isHidden = true;
    if (m_banner) {
        m_banner->setHidden(true);
        m_banner->setUserInteractionEnabled(false);
    }
}

void AdManager::removeBanner() {
    if (!m_banner) return;
    m_banner->removeFromSuperview();
    // Detached before the reference is dropped, so a view that someone else still holds no longer
    // reports to this manager.
    m_banner->setDelegate({});
    m_banner.reset();
    m_adPresent = false;
    foundation::NotificationCenter::defaultCenter().post(AdManagerDidHideAdNotification, this);
}

void AdManager::adViewDidReceiveAd(outside::BannerView& bannerView) {
    if (auto mediated = bannerView.mediatedAdView()) {
        ui::Rect bounds = bannerView.bounds();
        mediated->setFrame(ui::Rect(0, 0, bounds.width(), bounds.height()));
        bannerView.addSubview(mediated);
    }
    // Set before the notification goes out, so observers that ask bannerSize() already get the new
    // size.
    m_adPresent = true;
    if (!m_isHidden) {
        bannerView.setHidden(false);
        bannerView.setUserInteractionEnabled(true);
    }
    // The view's size may differ from the one first requested, so the position is worked out again
    // from its present frame.
    bannerView.setFrame(bannerFrameForSize(bannerView.frame().size));
    foundation::NotificationCenter::defaultCenter().post(
        AdManagerDidShowAdNotification, this, {{"networkClassName", bannerView.adNetworkClassName()}});
}

void AdManager::didFailToReceiveAdWithError(outside::BannerView& bannerView, const foundation::Error& error) {
    // The banner itself is kept and m_isHidden is untouched, so a later successful load shows it
    // again. The "error" entry tells observers this case from removeBanner, which posts none.
    m_adPresent = false;
    bannerView.setHidden(true);
    bannerView.setUserInteractionEnabled(false);
    foundation::NotificationCenter::defaultCenter().post(
        AdManagerDidHideAdNotification, this,
        {{"error", foundation::Dictionary{{"code", error.code}, {"message", error.message}}}});
}

}  // namespace services

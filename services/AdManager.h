#pragma once
// Owns the application's single advertising banner, bottom-centred on the screen. It loads,
// shows, hides and removes the banner and tells the rest of the application when an ad appears
// or goes away, so that screens can make room for it (bannerSize). The banner view is put into
// the interface by the root controller, never by the manager.
#include <functional>
#include <memory>

#include "platform/outside/BannerAd.h"
#include "platform/ui/Geometry.h"

namespace ui { class ViewController; }

namespace services {

extern const char* const AdManagerDidShowAdNotification;
extern const char* const AdManagerDidHideAdNotification;

class AdManager : public outside::BannerViewDelegate, public std::enable_shared_from_this<AdManager> {
public:
    // Created once, thread-safely, on first call.
    static std::shared_ptr<AdManager> sharedAdManager();
    // Where the banner's root view controller comes from: the application delegate's navigation
    // controller. The shell installs this; without it the key window's root controller is used.
    using RootViewControllerProvider = std::function<std::shared_ptr<ui::ViewController>()>;
    static void setRootViewControllerProvider(RootViewControllerProvider provider);

    AdManager() = default;

    // False when a banner exists already.
    bool initializeBanner();
    outside::AdRequest request() const;
    // The ad size while an ad is shown, else zero.
    ui::Size bannerSize() const;
    // Bottom-centred on the main screen.
    ui::Rect bannerFrameForSize(ui::Size size) const;
    void showBanner();
    void hideBanner();
    void removeBanner();

    // Banner delegate.
    void adViewDidReceiveAd(outside::BannerView& bannerView) override;
    void didFailToReceiveAdWithError(outside::BannerView& bannerView, const foundation::Error& error) override;

    const std::shared_ptr<outside::BannerView>& banner() const { return m_banner; }
    void setBanner(std::shared_ptr<outside::BannerView> banner) { m_banner = std::move(banner); }
    bool adPresent() const { return m_adPresent; }
    void setAdPresent(bool present) { m_adPresent = present; }
    bool isHidden() const { return m_isHidden; }
    void setHidden(bool hidden) { m_isHidden = hidden; }

private:
    bool m_adPresent = false;
    bool m_isHidden = false;
    std::shared_ptr<outside::BannerView> m_banner;
};

}  // namespace services

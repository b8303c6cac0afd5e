#pragma once
// The banner ad network's client. A banner view loads an ad (a descriptor naming a picture, a
// click-through address and the serving network) from the ad server in the settings, shows the
// picture and opens the click-through address when tapped. Loading runs in the background;
// the delegate hears the outcome on the main run loop.
//
// Ad server protocol: GET <AdServer>/banner?unit=<ad unit>&size=<w>x<h> answers a JSON object or a
// property-list dictionary with "image" (picture address, absolute or relative to the server),
// "click" (address opened on a tap), "network" (class name of the serving network) and optionally
// "mediated" (true: the picture comes as a partner network's view, see mediatedAdView).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace ui {
class Image;
class ViewController;
}  // namespace ui

namespace outside {

// The network's standard banner size, on every device.
inline constexpr ui::Size kAdSizeBanner{320, 50};

// A request for an ad; the default one carries no targeting.
struct AdRequest {
    static AdRequest request() { return {}; }
    std::map<std::string, std::string> targeting;
};

// A loaded ad.
struct LoadedAd {
    std::shared_ptr<ui::Image> image;
    std::string clickURL;
    std::string networkClassName;
    bool mediated = false;
};

// Error codes of failed loads.
enum AdErrorCode { kAdErrorNetwork = 1, kAdErrorBadDescriptor = 2, kAdErrorBadImage = 3, kAdErrorNoServer = 4 };

// Fetches ads. `done` may be called on any thread; the banner hands the result to the main loop.
class AdLoader {
public:
    virtual ~AdLoader() = default;
    using Completion = std::function<void(foundation::Result<LoadedAd>)>;
    virtual void load(const std::string& adUnitID, const AdRequest& request, ui::Size size, Completion done) = 0;

    // The loader banners use: the HTTP one unless replaced.
    static std::shared_ptr<AdLoader> shared();
    static void setShared(std::shared_ptr<AdLoader> loader);
};

// Real loader: libcurl against the ad server, each load a background job.
class HttpAdLoader : public AdLoader {
public:
    // Empty server: the "AdServer" setting at each load.
    explicit HttpAdLoader(std::string server = {}, double timeout = 10);
    void load(const std::string& adUnitID, const AdRequest& request, ui::Size size, Completion done) override;

    // The blocking part (exposed for tests): descriptor, then picture.
    foundation::Result<LoadedAd> loadNow(const std::string& adUnitID, const AdRequest& request, ui::Size size,
                                         const foundation::CancellationToken& cancellation = {}) const;

    // Largest bodies read: a descriptor is a few fields, a banner picture a few hundred KB at most.
    static constexpr std::size_t kMaxAdDescriptorSize = 64u << 10;
    static constexpr std::size_t kMaxAdPictureSize = 8u << 20;

private:
    std::string m_server;
    double m_timeout;
};

// Test double: answers every load with a fixed result, synchronously.
class FixedAdLoader : public AdLoader {
public:
    explicit FixedAdLoader(foundation::Result<LoadedAd> answer) : m_answer(std::move(answer)) {}
    void load(const std::string&, const AdRequest&, ui::Size, Completion done) override;
    void setAnswer(foundation::Result<LoadedAd> answer);
    int loadCount() const;

private:
    mutable std::mutex m_mutex;
    foundation::Result<LoadedAd> m_answer;
    int m_loads = 0;
};

class BannerView;

// Every method is optional.
class BannerViewDelegate {
public:
    virtual ~BannerViewDelegate() = default;
    virtual void adViewDidReceiveAd(BannerView& /*bannerView*/) {}
    virtual void didFailToReceiveAdWithError(BannerView& /*bannerView*/, const foundation::Error& /*error*/) {}
};

// A view that shows one picture scaled to its bounds (the partner network's view of a mediated ad).
class AdImageView : public ui::View {
public:
    explicit AdImageView(std::shared_ptr<ui::Image> image) : m_image(std::move(image)) {}
    TS_CLASS_NAME(AdImageView)
    const std::shared_ptr<ui::Image>& image() const { return m_image; }
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;

private:
    std::shared_ptr<ui::Image> m_image;
};

class BannerView : public ui::View {
public:
    BannerView(ui::Size adSize, ui::Point origin);
    static std::shared_ptr<BannerView> create(ui::Size adSize, ui::Point origin) {
        return std::make_shared<BannerView>(adSize, origin);
    }
    TS_CLASS_NAME(BannerView)

    const std::string& adUnitID() const { return m_adUnitID; }
    void setAdUnitID(std::string id) { m_adUnitID = std::move(id); }
    // Not retained.
    std::shared_ptr<BannerViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<BannerViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ui::ViewController> rootViewController() const { return m_rootViewController.lock(); }
    void setRootViewController(std::weak_ptr<ui::ViewController> controller) { m_rootViewController = std::move(controller); }

    // Starts loading an ad; a later load supersedes an earlier one still under way.
    void loadRequest(const AdRequest& request);
    bool isLoading() const { return m_loading; }

    ui::Size adSize() const { return m_adSize; }
    // The partner network's view when the ad came through mediation, else null.
    std::shared_ptr<ui::View> mediatedAdView() const { return m_mediatedView; }
    // Class name of the network that served the current ad (empty before the first ad).
    const std::string& adNetworkClassName() const { return m_networkClassName; }
    // The picture the banner draws itself (null for a mediated ad).
    const std::shared_ptr<ui::Image>& image() const { return m_image; }
    const std::string& clickURL() const { return m_clickURL; }

    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    void touchesBegan(const ui::TouchSet& touches) override;
    void touchesEnded(const ui::TouchSet& touches) override;

    // Opens the click-through address (http and https only); false when there is none.
    bool openClickURL();

private:
    void finishLoad(std::uint64_t generation, foundation::Result<LoadedAd> result);

    ui::Size m_adSize;
    std::string m_adUnitID;
    std::weak_ptr<BannerViewDelegate> m_delegate;
    std::weak_ptr<ui::ViewController> m_rootViewController;
    std::shared_ptr<ui::Image> m_image;
    std::shared_ptr<ui::View> m_mediatedView;
    std::string m_clickURL;
    std::string m_networkClassName;
    std::uint64_t m_generation = 0;
    bool m_loading = false;
};

}  // namespace outside

/*
 * Loads banner ads and shows them. A banner passes its request to the shared loader, which fetches
 * a descriptor and then the picture it names, or gives a fixed answer in tests. The result is
 * posted to the main loop, where finishLoad drops it if a newer request has begun, and otherwise
 * updates the banner before telling the delegate. Addresses taken from a descriptor pass isWebURL
 * before they are fetched or opened.
 */
#include "platform/outside/BannerAd.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/outside/JsonValue.h"
#include "platform/outside/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace outside {

namespace {

std::mutex g_loaderMutex;
std::shared_ptr<AdLoader> g_loader;

foundation::Error adError(AdErrorCode code, std::string message) { return {std::move(message), code}; }

// Shared by the ad server, picture and click-through checks, so a change here affects all three.
bool isWebURL(const foundation::URL& url) {
    auto scheme = url.scheme();
    return scheme == "http" || scheme == "https";
}

// A picture address from the descriptor: absolute, server-rooted ("/x.png") or relative to the
// ad server. Only web addresses are accepted: a descriptor must not make us read local files.
std::optional<foundation::URL> resolveImageURL(const std::string& text, const foundation::URL& server) {
    if (text.empty()) return std::nullopt;
    // Text with a scheme of its own is never combined with the server address: it is either a web
    // address or refused.
    if (auto absolute = foundation::URL::fromString(text); absolute && !absolute->scheme().empty()) {
        if (!isWebURL(*absolute)) return std::nullopt;
        return absolute;
    }
    // Rebuilt from scheme, host and port, which drops the server's own path. With a server path of
    // "/v1", "/x.png" resolves to "/x.png" on that host, while "x.png" resolves to "/v1/x.png".
    std::string root = server.scheme() + "://" + server.host();
    if (server.port() > 0) root += ":" + std::to_string(server.port());
    std::optional<foundation::URL> resolved;
    if (text.front() == '/') {
        resolved = foundation::URL::fromString(root + text);
    } else {
        std::string base = server.absoluteString();
        // Without the slash the last part of the server's path would run into the file name, as in
        // "/v1x.png".
        if (!base.empty() && base.back() != '/') base += '/';
        resolved = foundation::URL::fromString(base + text);
    }
    if (!resolved || !isWebURL(*resolved)) return std::nullopt;
    return resolved->standardized();
}

// The first character that is not blank picks the format: "{" means JSON, anything else, even an
// empty body, goes to the property-list parser. A body that starts with "{" but is malformed fails
// as JSON and is not tried as a property list.
foundation::Result<foundation::Dictionary> parseDescriptor(const std::string& body) {
    size_t first = body.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && body[first] == '{') {
        // With exceptions turned off, bad input comes back as a discarded value, which the next
        // check turns into an error result.
        auto json = nlohmann::json::parse(body, nullptr, false);
        if (json.is_discarded() || !json.is_object())
            return foundation::Result<foundation::Dictionary>(adError(kAdErrorBadDescriptor, "ad descriptor is not a JSON object"));
        return fromJson(json).asDictionary();
    }
    auto plist = foundation::parsePropertyList(body);
    if (!plist || !plist->isDictionary())
        return foundation::Result<foundation::Dictionary>(adError(kAdErrorBadDescriptor, "ad descriptor is not a dictionary"));
    return plist->asDictionary();
}

}  // namespace

// Makes an HttpAdLoader on first use or after setShared was given null. Callers hold their own
// reference, so replacing the loader does not destroy one in use.
std::shared_ptr<AdLoader> AdLoader::shared() {
    std::lock_guard lock(g_loaderMutex);
    if (!g_loader) g_loader = std::make_shared<HttpAdLoader>();
    return g_loader;
}

void AdLoader::setShared(std::shared_ptr<AdLoader> loader) {
    std::lock_guard lock(g_loaderMutex);
    g_loader = std::move(loader);
}

// --- HTTP loader ---------------------------------------------------------------------------------

HttpAdLoader::HttpAdLoader(std::string server, double timeout) : m_server(std::move(server)), m_timeout(timeout) {}

// Runs both fetches in turn on the calling thread, so it must not be called on the main loop. Each
// step returns at once on failure, with a code telling a missing server, a network failure, a bad
// descriptor and a bad picture apart.
foundation::Result<LoadedAd> HttpAdLoader::loadNow(const std::string& adUnitID, const AdRequest& request,
                                                   ui::Size size, const foundation::CancellationToken& cancellation) const {
    using R = foundation::Result<LoadedAd>;
    std::string serverText = m_server.empty() ? Settings::shared().stringForKey(settings::kAdServer) : m_server;
    auto server = foundation::URL::fromString(serverText);
    if (!server || !isWebURL(*server)) return R(adError(kAdErrorNoServer, "no ad server address: \"" + serverText + "\""));

    std::vector<std::pair<std::string, std::string>> query{
        {"unit", adUnitID},
        {"size", std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height))}};
    // Appended after the fixed pairs, in key order. A targeting key called "unit" would add a
    // second pair, not replace the first.
    for (const auto& [key, value] : request.targeting) query.emplace_back(key, value);
    auto descriptorURL = server->appendingPathComponent("banner").appendingQuery(query);

    foundation::URLLoadOptions options;
    options.timeout = m_timeout;
    options.cancellation = cancellation;
    options.maxBodySize = kMaxAdDescriptorSize;
    auto response = foundation::loadURL(descriptorURL, options);
    if (!response) return R(adError(kAdErrorNetwork, response.message()));
    auto descriptor = parseDescriptor(response->body);
    if (!descriptor) return R(descriptor.error());

    const foundation::Value d(*descriptor);
    auto imageURL = resolveImageURL(d["image"].asString(), *server);
    if (!imageURL) return R(adError(kAdErrorBadDescriptor, "ad descriptor has no usable picture address"));

    // The same options serve both fetches, so timeout and cancellation carry over; only the size
    // limit is raised, from 64 KB to 8 MB.
    options.maxBodySize = kMaxAdPictureSize;
    auto bytes = foundation::dataWithContentsOfURL(*imageURL, options);
    if (!bytes) return R(adError(kAdErrorNetwork, bytes.message()));
    auto image = ui::Image::imageWithData(*bytes);
    if (!image) return R(adError(kAdErrorBadImage, "ad picture is not a PNG image"));

    LoadedAd ad;
    ad.image = image;
    ad.clickURL = d["click"].asString();
    ad.networkClassName = d["network"].asString();
    if (ad.networkClassName.empty()) ad.networkClassName = "BannerView";
    ad.mediated = d["mediated"].asBool();
    return ad;
}

void HttpAdLoader::load(const std::string& adUnitID, const AdRequest& request, ui::Size size, Completion done) {
    // Everything the job needs is captured by value: the loader may be replaced meanwhile.
    foundation::BackgroundWork::shared().schedule(
        [self = *this, adUnitID, request, size, done = std::move(done)](const foundation::CancellationToken& cancellation) {
            done(self.loadNow(adUnitID, request, size, cancellation));
        });
}

// --- fixed loader ----------------------------------------------------------------------------------

void FixedAdLoader::load(const std::string&, const AdRequest&, ui::Size, Completion done) {
    // Only a placeholder, replaced under the lock below. The completion runs after the lock is
    // released, so it may call setAnswer or loadCount without deadlocking.
    foundation::Result<LoadedAd> answer = foundation::Result<LoadedAd>::failure("");
    {
        std::lock_guard lock(m_mutex);
        ++m_loads;
        answer = m_answer;
    }
    done(std::move(answer));
}

void FixedAdLoader::setAnswer(foundation::Result<LoadedAd> answer) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

int FixedAdLoader::loadCount() const {
    std::lock_guard lock(m_mutex);
    return m_loads;
}

// --- views -----------------------------------------------------------------------------------------

void AdImageView::drawRect(ui::GraphicsContext& context, const ui::Rect& rect) {
    ui::View::drawRect(context, rect);
    if (m_image) context.drawImage(*m_image, bounds());
}

BannerView::BannerView(ui::Size adSize, ui::Point origin) : ui::View(ui::Rect(origin, adSize)), m_adSize(adSize) {
    setClipsToBounds(true);
}

void BannerView::loadRequest(const AdRequest& request) {
    // Number and loading flag are set before the loader is called, because a loader may answer
    // synchronously. If loads 1 and 2 overlap, the answer to 1 is dropped and isLoading stays true
    // until 2 is answered.
    std::uint64_t generation = ++m_generation;
    m_loading = true;
    // A pending load does not keep the banner alive; if it is gone by the time the answer arrives,
    // the answer is discarded.
    std::weak_ptr<BannerView> weak = sharedAs<BannerView>();
    AdLoader::shared()->load(m_adUnitID, request, m_adSize,
                             [weak, generation](foundation::Result<LoadedAd> result) {
                                 foundation::postToMainIfAlive(weak, [generation, result = std::move(result)](BannerView& banner) mutable {
                                     banner.finishLoad(generation, std::move(result));
                                 });
                             });
}

void BannerView::finishLoad(std::uint64_t generation, foundation::Result<LoadedAd> result) {
    if (generation != m_generation) return;  // superseded by a later load
    m_loading = false;
    auto delegate = m_delegate.lock();
    // A failed load leaves the previous picture and click-through address in place, so an ad
    // already shown stays usable.
    if (!result) {
        if (delegate) delegate->didFailToReceiveAdWithError(*this, result.error());
        return;
    }
    LoadedAd& ad = *result;
    // The old partner view goes first, whichever kind of ad follows, so m_image and m_mediatedView
    // never belong to different ads.
    if (m_mediatedView) {
        m_mediatedView->removeFromSuperview();
        m_mediatedView.reset();
    }
    m_clickURL = ad.clickURL;
    m_networkClassName = ad.networkClassName;
    if (ad.mediated) {
        m_image.reset();
        m_mediatedView = std::make_shared<AdImageView>(ad.image);
        m_mediatedView->setUserInteractionEnabled(false);  // taps belong to the banner
    } else {
        m_image = ad.image;
    }
    setNeedsDisplay();
    // Called last, so the delegate finds the new picture, address and network name already set.
    if (delegate) delegate->adViewDidReceiveAd(*this);
}

void BannerView::drawRect(ui::GraphicsContext& context, const ui::Rect& rect) {
    ui::View::drawRect(context, rect);
    if (m_image) context.drawImage(*m_image, bounds());
}

void BannerView::touchesBegan(const ui::TouchSet&) {}

// A finger that slid off the banner before lifting does not count. The first touch inside ends the
// loop, so lifting two fingers opens the address once.
void BannerView::touchesEnded(const ui::TouchSet& touches) {
    for (const auto& touch : touches) {
        if (bounds().contains(touch->locationInView(this))) {
            openClickURL();
            return;
        }
    }
}

// The address is stored just as the descriptor gave it, so its scheme is checked here, at the
// moment of opening.
bool BannerView::openClickURL() {
    auto url = foundation::URL::fromString(m_clickURL);
    if (!url || !isWebURL(*url)) return false;
    return ui::Application::sharedApplication().openURL(*url);
}

}  // namespace outside

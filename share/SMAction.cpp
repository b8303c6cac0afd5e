/*
 * Carries out the share and help rows, each configured from a dictionary. perform() logs the row's
 * tracking key; then the action either asks the interface, by notification, to present or push a
 * screen, or, for most online actions, waits for a reachability answer and continues in goAhead().
 * Composers report back through a delegate or completion handler, which logs the done key on
 * success and posts the dismissal. Actions refer to themselves weakly in these callbacks, since a
 * row may disappear before the answer comes.
 */
#include "share/SMAction.h"

#include <cstdio>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/outside/Reachability.h"
#include "platform/outside/Settings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/WebView.h"
#include "services/ActionTracker.h"
#include "share/SMWebViewController.h"

namespace {

using foundation::NSLocalizedString;

// A string value of the row, or empty.
std::string stringValue(const foundation::Value& dictionary, const char* key) {
    // A value of another type reads as empty, which the actions treat as not configured.
    const auto& v = dictionary[key];
    return v.isString() ? v.asString() : std::string();
}

// The localised text of the row's key (the key itself when it has no translation).
std::string localized(const foundation::Value& dictionary, const char* key) {
    std::string k = stringValue(dictionary, key);
    return k.empty() ? std::string() : NSLocalizedString(k);
}

// The screens carried by the posts being delivered now, innermost last.
std::vector<std::pair<const foundation::Notification*, std::shared_ptr<ui::ViewController>>>& carried() {
    // A stack, because an observer may itself post while a delivery is running. The notification
    // pointers are keys for comparison and are valid just for the duration of their post.
    static std::vector<std::pair<const foundation::Notification*, std::shared_ptr<ui::ViewController>>> stack;
    return stack;
}

bool isWebAddress(const std::string& address) {
    auto url = foundation::URL::fromString(address);
    return url && (url->scheme() == "http" || url->scheme() == "https");
}

}  // namespace

void SMPostNotification(const std::string& name, const void* object,
                        const std::shared_ptr<ui::ViewController>& viewController) {
    foundation::Notification n{name, object, {}};
    // The payload carries just the class name; the screen object itself travels through carried().
    if (viewController) n.userInfo[SMViewControllerKey] = viewController->className();
    // Pushed before the post and popped after it, so SMViewControllerOf works only while observers
    // are being called. An observer that needs the screen later must keep the pointer it gets.
    carried().emplace_back(&n, viewController);
    foundation::NotificationCenter::defaultCenter().post(n);
    carried().pop_back();
}

std::shared_ptr<ui::ViewController> SMViewControllerOf(const foundation::Notification& notification) {
    // Matches by address, so a copy of the notification finds nothing. The search starts with the
    // innermost post.
    for (auto it = carried().rbegin(); it != carried().rend(); ++it)
        if (it->first == &notification) return it->second;
    return nullptr;
}

// --- base ---------------------------------------------------------------------------------------

SMAction::SMAction(const foundation::Value& dictionary)
    : m_trackingKey(stringValue(dictionary, "TrackingKey")), m_trackingKeyDone(stringValue(dictionary, "TrackingKeyDone")) {}

bool SMAction::perform() {
    // Logged on the tap, whatever comes of it; success is reported separately by trackDone().
    if (!m_trackingKey.empty()) services::SMActionTracker::track(m_trackingKey);
    return true;
}

void SMAction::trackDone() const {
    if (!m_trackingKeyDone.empty()) services::SMActionTracker::track(m_trackingKeyDone);
}

bool SMOnlineAction::perform() {
    // Runs before the waiting test, so a repeated tap is still tracked although it starts no
    // second check.
    SMAction::perform();
    if (m_waiting) return true;  // the first tap's answer decides for both
    // Answered within this call when the answer is known; otherwise later, on the main loop.
    struct Call {
        bool inside = true;
        std::optional<bool> answer;
    };
    // Shared with the callback, which may run after this function has returned and its locals are
    // gone.
    auto call = std::make_shared<Call>();
    // Set before whenKnown, because an immediate answer clears it inside that call; set
    // afterwards, it would stay true and block later taps.
    m_waiting = true;
    std::weak_ptr<SMOnlineAction> weak = weakAs<SMOnlineAction>();
    reachability()->whenKnown([weak, call](bool reachable) {
        // Recorded just while perform() is still running; a later answer has no return value left
        // to influence.
        if (call->inside) call->answer = reachable;
        auto self = weak.lock();
        if (!self) return;  // the row went away meanwhile: nobody is waiting for it
        // Cleared before goAhead() or the alert, so the next tap starts a new check.
        self->m_waiting = false;
        if (reachable) {
            self->goAhead();
            return;
        }
        auto alert = std::make_shared<ui::AlertView>(NSLocalizedString("ERROR_NoInternet_Title"),
                                                     NSLocalizedString("ERROR_NoInternet_Message"),
                                                     std::weak_ptr<ui::AlertViewDelegate>{},
                                                     NSLocalizedString("ERROR_NoInternet_Cancel"));
        alert->show();
    });
    call->inside = false;
    // Known offline returns false and known online returns true. A pending answer also returns
    // true, meaning the tap was accepted, and the alert may still follow.
    return call->answer.value_or(true);
}

std::shared_ptr<outside::Reachability> SMOnlineAction::reachability() const {
    return outside::Reachability::reachabilityForInternetConnection();
}

// --- e-mail -------------------------------------------------------------------------------------

SMActionEmail::SMActionEmail(const foundation::Value& d)
    : SMAction(d),
      m_address(stringValue(d, "Address")),
      m_subject(localized(d, "Subject")),
      m_body(localized(d, "Body")),
      m_attachedImage(localized(d, "AttachedImage")) {}

bool SMActionEmail::perform() {
    if (!SMAction::perform()) return false;
    auto composer = std::make_shared<outside::MailComposeViewController>();
    composer->setMailComposeDelegate(weakAs<SMActionEmail>());
    composer->navigationBar()->setTintColor(ui::Color::blackColor());
    if (!m_address.empty()) composer->setToRecipients({m_address});
    composer->setSubject(m_subject);
    composer->setMessageBody(m_body, false);
    if (!m_attachedImage.empty()) {
        // The attachment is optional: if the file is not found, cannot be read as an image or
        // cannot be encoded, the mail is offered without it.
        auto path = foundation::Bundle::mainBundle().pathForResource(m_attachedImage);
        auto picture = path ? ui::Image::imageWithContentsOfFile(path->string()) : nullptr;
        if (picture) {
            if (auto jpeg = outside::jpegRepresentation(*picture, kAttachmentQuality))
                composer->addAttachmentData(std::move(*jpeg), kAttachmentType, kAttachmentName, picture);
            else
                foundation::LogString("share: " + jpeg.message());
        }
    }
    SMPostNotification(SMPresentModalVC, this, composer);
    return true;
}

void SMActionEmail::mailComposeControllerDidFinish(outside::MailComposeViewController&, outside::MailComposeResult result,
                                                   const std::string&) {
    // Just a sent mail counts as done, but the dismissal below follows every result, since the
    // composer is on screen in each case.
    if (result == outside::MailComposeResult::Sent) trackDone();
    SMPostNotification(SMDismissModalVC, this, nullptr);
}

// --- text message -------------------------------------------------------------------------------

SMActionText::SMActionText(const foundation::Value& d) : SMAction(d), m_body(localized(d, "Body")) {}

bool SMActionText::perform() {
    SMAction::perform();
    auto composer = std::make_shared<outside::MessageComposeViewController>();
    composer->setBody(m_body);
    composer->setMessageComposeDelegate(weakAs<SMActionText>());
    auto& app = ui::Application::sharedApplication();
    app.setStatusBarHidden(true);
    SMPostNotification(SMPresentModalVC, this, composer);
    // Presenting may bring the status bar back; the application runs without one.
    app.setStatusBarHidden(true);
    return true;
}

void SMActionText::messageComposeViewControllerDidFinish(outside::MessageComposeViewController&,
                                                         outside::MessageComposeResult result) {
    // A cancelled or failed message is not tracked as done, yet its composer is still dismissed.
    if (result == outside::MessageComposeResult::Sent) trackDone();
    SMPostNotification(SMDismissModalVC, this, nullptr);
}

// --- instructions -------------------------------------------------------------------------------

SMActionInstructions::SMActionInstructions(const foundation::Value& d) : SMOnlineAction(d), m_title(localized(d, "Title")) {
    // The page name goes through the string table, so each language can name its own file in the
    // bundle. If none is found, m_url stays empty.
    std::string page = localized(d, "URL");
    if (auto path = page.empty() ? std::nullopt : foundation::Bundle::mainBundle().pathForResource(page))
        m_url = foundation::URL::fileURL(std::filesystem::absolute(*path).string()).absoluteString();
}

bool SMActionInstructions::perform() {
    // Calls the base version directly and so skips SMOnlineAction's reachability check: the page
    // is a local file and needs no connection.
    SMAction::perform();
    auto page = SMWebViewController::initWithNibName("SMWebViewController");
    page->setTitle(m_title);
    page->setBackgroundImage(m_backgroundImage);
    // Called for its side effect: asking for the view loads it, and the web view used next comes
    // with it.
    page->view();
    if (auto url = foundation::URL::fromString(m_url); url && page->webView()) page->webView()->loadRequest(*url);
    SMPostNotification(SMPushVC, this, page);
    return true;
}

// --- link ---------------------------------------------------------------------------------------

SMActionLink::SMActionLink(const foundation::Value& d) : SMOnlineAction(d), m_url(stringValue(d, "URL")) {}

// Reached only after a positive reachability answer. The URL can be dereferenced without a further
// test because isWebAddress has already parsed the same string.
void SMActionLink::goAhead() {
    // Only web addresses leave the application.
    if (isWebAddress(m_url)) ui::Application::sharedApplication().openURL(*foundation::URL::fromString(m_url));
    else foundation::LogString("share: not a web address: " + m_url);
}

// --- tweet --------------------------------------------------------------------------------------

SMActionTwitter::SMActionTwitter(const foundation::Value& d) : SMOnlineAction(d), m_body(localized(d, "Body")) {}

void SMActionTwitter::goAhead() {
    auto composer = std::make_shared<outside::TweetComposeViewController>();
    // A refused text is just logged, and the composer is still presented.
    if (!composer->setInitialText(m_body)) foundation::LogString("share: the tweet's text is too long to offer");
    std::weak_ptr<SMActionTwitter> self = weakAs<SMActionTwitter>();
    // Weak, because the composer owns the handler: a strong pointer in it would make a cycle and
    // the composer would never be freed.
    std::weak_ptr<outside::TweetComposeViewController> weakComposer = composer;
    composer->setCompletionHandler([self, weakComposer](outside::TweetComposeResult result) {
        auto action = self.lock();
        if (action && result == outside::TweetComposeResult::Done) action->trackDone();
        // Posted even if the action is gone, so the composer does not stay on screen. The sender
        // is null here and in the matching present request, so observers cannot filter these by
        // action.
        SMPostNotification(SMDismissModalVC, nullptr, weakComposer.lock());
    });
    SMPostNotification(SMPresentModalVC, nullptr, composer);
}

// --- video --------------------------------------------------------------------------------------

SMActionYoutubeVideo::SMActionYoutubeVideo(const foundation::Value& d)
    : SMOnlineAction(d), m_videoId(localized(d, "VideoId")), m_title(localized(d, "Title")) {}

std::optional<foundation::URL> SMActionYoutubeVideo::videoServer() {
    auto server = foundation::URL::fromString(outside::Settings::shared().stringForKey(outside::settings::kVideoServer));
    // Demands a web scheme and a host, so a blank or partial setting counts as no server.
    if (!server || (server->scheme() != "http" && server->scheme() != "https") || server->host().empty()) return std::nullopt;
    return server;
}

std::shared_ptr<outside::Reachability> SMActionYoutubeVideo::reachability() const {
    // Asks about the video server itself, as a working connection does not mean that this host can
    // be reached. Without a valid server the general check applies.
    if (auto server = videoServer()) return outside::Reachability::reachabilityForURL(*server);
    return SMOnlineAction::reachability();
}

std::string SMActionYoutubeVideo::pageForVideo(const std::string& videoId, double width, double height) {
    auto url = videoServer();
    std::string server = url ? url->absoluteString() : std::string();
    while (!server.empty() && server.back() == '/') server.pop_back();
    std::string src = server + "/embed/" + foundation::URL::percentEncode(videoId);
    char w[32], h[32];
    // Rounds to whole pixels with no decimal point: 319.6 becomes "320".
    std::snprintf(w, sizeof w, "%0.0f", width);
    std::snprintf(h, sizeof h, "%0.0f", height);
    return "<html><head><style type=\"text/css\">body { margin: 0; padding: 0; } iframe { vertical-align: middle; }"
           "</style></head><body><div align=\"center\"><iframe class=\"youtube-player\" type=\"text/html\" "
           "style=\"padding: 0; margin: 0;\" frameborder=\"0\" width=\"" + std::string(w) + "\" height=\"" + h +
           "\" src=\"" + src + "\"></iframe></div></body></html>";
}

void SMActionYoutubeVideo::goAhead() {
    auto page = SMWebViewController::initWithNibName("SMWebViewController");
    page->setTitle(m_title);
    page->setAllowLandscape(true);
    // The view must be loaded before webView() is asked for. If there is still no web view, the
    // page is pushed without content.
    page->view();
    if (auto web = page->webView()) {
        web->setBackgroundColor(ui::Color::blackColor());
        web->loadHTMLString(pageForVideo(m_videoId));
    }
    SMPostNotification(SMPushVC, this, page);
}

// --- social page --------------------------------------------------------------------------------

SMActionLikeFacebook::SMActionLikeFacebook(const foundation::Value& d)
    : SMOnlineAction(d), m_url(stringValue(d, "URL")), m_facebookID(stringValue(d, "AppID")) {}

void SMActionLikeFacebook::goAhead() {
    auto& app = ui::Application::sharedApplication();
    auto appScheme = foundation::URL::fromString("fb://");
    auto profile = foundation::URL::fromString("fb://profile/" + foundation::URL::percentEncode(m_facebookID));
    if (appScheme && profile && app.canOpenURL(*appScheme)) app.openURL(*profile);
    else if (isWebAddress(m_url)) app.openURL(*foundation::URL::fromString(m_url));
    else foundation::LogString("share: not a web address: " + m_url);
}

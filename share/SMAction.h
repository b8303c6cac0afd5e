#pragma once
// What a row of the share and help module does when tapped. Every action reports the row's
// tracking event first; online actions then refuse to run without an internet connection. An
// action never touches the module's screens: it posts the screen it made (a composer, a page) and
// the list screen presents, dismisses or pushes it.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/outside/Composers.h"

namespace outside {
class Reachability;
}  // namespace outside

namespace ui {
class Image;
class ViewController;
}  // namespace ui

// Notification names between the actions and the list screen, and the user-info key of the
// screen they carry.
inline constexpr const char* SMPresentModalVC = "SMPresentModalVC";
inline constexpr const char* SMDismissModalVC = "SMDismissModalVC";
inline constexpr const char* SMPushVC = "SMPushVC";
inline constexpr const char* NotifiedDismissShareView = "NotifiedDismissShareView";
inline constexpr const char* SMViewControllerKey = "ViewController";

// Posts `name` with `viewController` under "ViewController". Notifications carry plain values, so
// the user info holds the screen's class name and the screen itself travels beside the post for
// as long as it is delivered (posts are synchronous); observers take it with SMViewControllerOf.
void SMPostNotification(const std::string& name, const void* object,
                        const std::shared_ptr<ui::ViewController>& viewController);
// The screen a notification being delivered carries, or null.
std::shared_ptr<ui::ViewController> SMViewControllerOf(const foundation::Notification& notification);

class SMAction : public foundation::Object {
public:
    TS_CLASS_NAME(SMAction)
    explicit SMAction(const foundation::Value& dictionary);
    static std::shared_ptr<SMAction> actionWithDictionary(const foundation::Value& dictionary) {
        return std::make_shared<SMAction>(dictionary);
    }

    // Reports the tracking event (when there is one); true when the action went ahead.
    virtual bool perform();

    const std::string& trackingKey() const { return m_trackingKey; }
    const std::string& trackingKeyDone() const { return m_trackingKeyDone; }

protected:
    // Reports the completed share (when the row names an event for it).
    void trackDone() const;

private:
    std::string m_trackingKey;
    std::string m_trackingKeyDone;
};

class SMActionEmail : public SMAction, public outside::MailComposeDelegate {
public:
    TS_CLASS_NAME(SMActionEmail)
    explicit SMActionEmail(const foundation::Value& dictionary);
    static std::shared_ptr<SMActionEmail> actionWithDictionary(const foundation::Value& dictionary) {
        return std::make_shared<SMActionEmail>(dictionary);
    }
    bool perform() override;
    void mailComposeControllerDidFinish(outside::MailComposeViewController& controller,
                                        outside::MailComposeResult result, const std::string& error) override;

    const std::string& address() const { return m_address; }
    const std::string& subject() const { return m_subject; }
    const std::string& body() const { return m_body; }
    const std::string& attachedImage() const { return m_attachedImage; }

    // The picture is attached as JPEG of this quality, named so.
    static constexpr double kAttachmentQuality = 0.8;
    static constexpr const char* kAttachmentName = "AttachedImage.jpg";
    static constexpr const char* kAttachmentType = "image/jpeg";

private:
    std::string m_address, m_subject, m_body, m_attachedImage;
};

class SMActionText : public SMAction, public outside::MessageComposeDelegate {
public:
    TS_CLASS_NAME(SMActionText)
    explicit SMActionText(const foundation::Value& dictionary);
    static std::shared_ptr<SMActionText> actionWithDictionary(const foundation::Value& dictionary) {
        return std::make_shared<SMActionText>(dictionary);
    }
    bool perform() override;
    void messageComposeViewControllerDidFinish(outside::MessageComposeViewController& controller,
                                               outside::MessageComposeResult result) override;
    const std::string& body() const { return m_body; }

private:
    std::string m_body;
};

class SMOnlineAction : public SMAction {
public:
    TS_CLASS_NAME(SMOnlineAction)
    using SMAction::SMAction;
    // The base report, then the internet check: online the action goes ahead (goAhead), offline
    // the no-internet alert shows. A check not yet answered is waited for (up to its time limit)
    // while the interface keeps running, and a tap meanwhile adds nothing. False only when the
    // answer is already known to be "offline".
    bool perform() override;
    // Whether a check is being waited for.
    bool isWaitingForNetwork() const { return m_waiting; }

protected:
    // What the action does once the network is known to be there.
    virtual void goAhead() {}
    // The test this action asks: the internet's, unless the action knows its server.
    virtual std::shared_ptr<outside::Reachability> reachability() const;

private:
    bool m_waiting = false;
};

class SMActionInstructions : public SMOnlineAction {
public:
    TS_CLASS_NAME(SMActionInstructions)
    explicit SMActionInstructions(const foundation::Value& dictionary);
    static std::shared_ptr<SMActionInstructions> actionWithDictionary(const foundation::Value& dictionary) {
        return std::make_shared<SMActionInstructions>(dictionary);
    }
    // The page is a file of the bundle: it opens without asking for the internet.
    bool perform() override;

    // A file URL; empty when the page is not in the bundle.
    const std::string& url() const { return m_url; }
    const std::string& title() const { return m_title; }
    const std::shared_ptr<ui::Image>& backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(std::shared_ptr<ui::Image> image) { m_backgroundImage = std::move(image); }

private:
    std::string m_url, m_title;
    std::shared_ptr<ui::Image> m_backgroundImage;
};

class SMActionLink : public SMOnlineAction {
public:
    TS_CLASS_NAME(SMActionLink)
    explicit SMActionLink(const foundation::Value& dictionary);
    static std::shared_ptr<SMActionLink> actionWithDictionary(const foundation::Value& dictionary) {
        return std::make_shared<SMActionLink>(dictionary);
    }
    void goAhead() override;
    const std::string& url() const { return m_url; }

private:
    std::string m_url;
};

class SMActionTwitter : public SMOnlineAction {
public:
    TS_CLASS_NAME(SMActionTwitter)
    explicit SMActionTwitter(const foundation::Value& dictionary);
    static std::shared_ptr<SMActionTwitter> actionWithDictionary(const foundation::Value& dictionary) {
        return std::make_shared<SMActionTwitter>(dictionary);
    }
    void goAhead() override;
    const std::string& body() const { return m_body; }

private:
    std::string m_body;
};

class SMActionYoutubeVideo : public SMOnlineAction {
public:
    TS_CLASS_NAME(SMActionYoutubeVideo)
    explicit SMActionYoutubeVideo(const foundation::Value& dictionary);
    static std::shared_ptr<SMActionYoutubeVideo> actionWithDictionary(const foundation::Value& dictionary) {
        return std::make_shared<SMActionYoutubeVideo>(dictionary);
    }
    void goAhead() override;
    const std::string& videoId() const { return m_videoId; }
    const std::string& title() const { return m_title; }
    // The page that embeds the video's player (the template's frame is 320 by 290).
    static std::string pageForVideo(const std::string& videoId, double width = 320, double height = 290);
    // The video server of the settings; nothing when none is set (the row is then not offered).
    static std::optional<foundation::URL> videoServer();

protected:
    // The video comes from its own server: that is the one to ask.
    std::shared_ptr<outside::Reachability> reachability() const override;

private:
    std::string m_videoId, m_title;
};

class SMActionLikeFacebook : public SMOnlineAction {
public:
    TS_CLASS_NAME(SMActionLikeFacebook)
    explicit SMActionLikeFacebook(const foundation::Value& dictionary);
    static std::shared_ptr<SMActionLikeFacebook> actionWithDictionary(const foundation::Value& dictionary) {
        return std::make_shared<SMActionLikeFacebook>(dictionary);
    }
    void goAhead() override;
    const std::string& url() const { return m_url; }
    const std::string& facebookID() const { return m_facebookID; }

private:
    std::string m_url, m_facebookID;
};

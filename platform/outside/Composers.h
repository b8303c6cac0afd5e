#pragma once
// The system's composers as screens of their own: mail, text message and tweet. Each is a
// navigation stack with Cancel and Send; Send writes the message into the container's outbox
// (mail as an RFC 5322 message, text messages and tweets as UTF-8 text) and reports "sent",
// Cancel reports "cancelled". Whether this machine can send mail, text messages or tweets comes
// from the settings ("CanSendMail", "CanSendText", "TweetService").
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/ui/NavigationController.h"

namespace ui {
class Image;
class Label;
class ImageView;
}  // namespace ui

namespace outside {

// Library/Outbox in the container; created on demand.
std::filesystem::path outboxFolder();

// Whether the system offers a class looked up by name at run time ("TWRequest": the tweet
// service, from the "TweetService" setting). Unknown names: no.
bool systemOffersClass(const std::string& name);

// JPEG data of a picture at a compression quality between 0 (smallest) and 1 (best); an error for
// a picture without pixels.
foundation::Result<foundation::Data> jpegRepresentation(const ui::Image& image, double quality);

struct MailAttachment {
    foundation::Data data;
    std::string mimeType;  // "image/jpg"
    std::string fileName;
};

struct MailMessage {
    std::string from;  // "Name <address>"; empty: the "MailSender" setting
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;
    std::vector<MailAttachment> attachments;
};

// The message as RFC 5322 text (MIME, UTF-8 headers encoded, attachments in base64).
foundation::Result<std::string> renderMailMessage(const MailMessage& message);

// Common part of the three composers: the navigation stack, its compose screen, Cancel and Send.
class ComposeViewController : public ui::NavigationController {
public:
    ComposeViewController();
    TS_CLASS_NAME(ComposeViewController)

    // Cancel and Send as a tap on the bar buttons does (scripts and tests use them too).
    void cancel();
    void send();
    // The file the last Send wrote (empty before).
    const std::filesystem::path& sentFile() const { return m_sentFile; }

    void viewDidLoad() override;

protected:
    // The message written on Send, and the file name prefix and extension in the outbox.
    virtual foundation::Result<std::string> composedText() const = 0;
    virtual std::string outboxName() const = 0;
    virtual void finished(bool sent, const std::string& error) = 0;
    // What the compose screen shows: header rows (label, value), the body and a picture.
    virtual std::vector<std::pair<std::string, std::string>> headerRows() const = 0;
    virtual std::string bodyText() const = 0;
    virtual std::shared_ptr<ui::Image> previewImage() const { return nullptr; }
    virtual std::string screenTitle() const = 0;
    // Shows the fields again after a change.
    void refresh();

private:
    class Screen;
    std::shared_ptr<Screen> m_screen;
    std::filesystem::path m_sentFile;
    bool m_done = false;
};

// --- mail ---------------------------------------------------------------------------------------
enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewController;
class MailComposeDelegate {
public:
    virtual ~MailComposeDelegate() = default;
    virtual void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult, const std::string& /*error*/) {}
};

class MailComposeViewController : public ComposeViewController {
public:
    TS_CLASS_NAME(MailComposeViewController)
    static bool canSendMail();

    // Not retained.
    void setMailComposeDelegate(std::weak_ptr<MailComposeDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<MailComposeDelegate> mailComposeDelegate() const { return m_delegate.lock(); }

    void setToRecipients(std::vector<std::string> to);
    void setSubject(const std::string& subject);
    void setMessageBody(const std::string& body, bool isHTML);
    void addAttachmentData(foundation::Data data, const std::string& mimeType, const std::string& fileName);
    const MailMessage& message() const { return m_message; }

protected:
    foundation::Result<std::string> composedText() const override;
    std::string outboxName() const override { return "Mail.eml"; }
    void finished(bool sent, const std::string& error) override;
    std::vector<std::pair<std::string, std::string>> headerRows() const override;
    std::string bodyText() const override { return m_message.body; }
    std::shared_ptr<ui::Image> previewImage() const override { return m_preview; }
    std::string screenTitle() const override;

private:
    MailMessage m_message;
    std::shared_ptr<ui::Image> m_preview;
    std::weak_ptr<MailComposeDelegate> m_delegate;
};

// --- text message -------------------------------------------------------------------------------
enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeViewController;
class MessageComposeDelegate {
public:
    virtual ~MessageComposeDelegate() = default;
    virtual void messageComposeViewControllerDidFinish(MessageComposeViewController&, MessageComposeResult) {}
};

class MessageComposeViewController : public ComposeViewController {
public:
    TS_CLASS_NAME(MessageComposeViewController)
    static bool canSendText();

    void setMessageComposeDelegate(std::weak_ptr<MessageComposeDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<MessageComposeDelegate> messageComposeDelegate() const { return m_delegate.lock(); }
    void setRecipients(std::vector<std::string> recipients);
    const std::vector<std::string>& recipients() const { return m_recipients; }
    void setBody(const std::string& body);
    const std::string& body() const { return m_body; }

protected:
    foundation::Result<std::string> composedText() const override;
    std::string outboxName() const override { return "Message.txt"; }
    void finished(bool sent, const std::string& error) override;
    std::vector<std::pair<std::string, std::string>> headerRows() const override;
    std::string bodyText() const override { return m_body; }
    std::string screenTitle() const override { return "New Message"; }

private:
    std::vector<std::string> m_recipients;
    std::string m_body;
    std::weak_ptr<MessageComposeDelegate> m_delegate;
};

// --- tweet --------------------------------------------------------------------------------------
enum class TweetComposeResult { Cancelled = 0, Done = 1 };

class TweetComposeViewController : public ComposeViewController {
public:
    static constexpr std::size_t kMaxLength = 140;  // characters
    TS_CLASS_NAME(TweetComposeViewController)
    static bool canSendTweet() { return systemOffersClass("TWRequest"); }

    // False (and nothing set) when the text is longer than a tweet may be.
    bool setInitialText(const std::string& text);
    const std::string& text() const { return m_text; }
    using CompletionHandler = std::function<void(TweetComposeResult)>;
    void setCompletionHandler(CompletionHandler handler) { m_completion = std::move(handler); }

protected:
    foundation::Result<std::string> composedText() const override;
    std::string outboxName() const override { return "Tweet.txt"; }
    void finished(bool sent, const std::string& error) override;
    std::vector<std::pair<std::string, std::string>> headerRows() const override { return {}; }
    std::string bodyText() const override { return m_text; }
    std::string screenTitle() const override { return "Tweet"; }

private:
    std::string m_text;
    CompletionHandler m_completion;
};

}  // namespace outside

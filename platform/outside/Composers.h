#pragma once
// The system's composers as screens of their own: mail, text message and tweet. Each is a
// navigation stack with Cancel and Send; Send writes the message into the container's outbox
// (mail as an RFC 5322 message, text messages and tweets as UTF-8 text) and reports "sent",
// Cancel reports "cancelled". Whether this machine can send mail, text messages or tweets comes
// from the settings ("CanSendMail", "CanSendText", "TweetService").
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/ui/NavigationController.h"

namespace ui {
class Image;
class Label;
class ImageView;
class TextField;
class TextView;
class View;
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
    std::string mimeType;  // "image/jpeg"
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

// The recipients typed into a recipient field: the pieces between commas or semicolons (those
// inside quotes or angle brackets do not count), trimmed, empty ones dropped.
std::vector<std::string> splitRecipients(const std::string& field);
// Whether a recipient is one deliverable mailbox as GMime reads it: exactly one mailbox, with a
// local part and a domain ("Name <a@example.org>", "a@example.org"; not "a", "a b@c" or a group).
bool isValidMailAddress(const std::string& recipient);

// Common part of the three composers: the navigation stack, its compose screen with editable
// fields, Cancel and Send.
class ComposeViewController : public ui::NavigationController {
public:
    ComposeViewController();
    TS_CLASS_NAME(ComposeViewController)

    // Cancel and Send as a tap on the bar buttons does (scripts and tests use them too). A message
    // that cannot go yet (no recipient, an invalid address, a tweet over its length) is refused
    // with an alert that says why, and the composer stays open for the user to mend it.
    void cancel();
    void send();
    // Whether Send is offered now (the bar button's state).
    virtual bool canSend() const { return true; }
    // The file the last Send wrote (empty before).
    const std::filesystem::path& sentFile() const { return m_sentFile; }
    // The screen holding the fields (null before the view loads).
    std::shared_ptr<ui::ViewController> composeScreen() const;

    void viewDidLoad() override;

protected:
    struct Refusal {
        std::string title, message;
    };
    // Why the message cannot be sent as it stands; nothing when it can.
    virtual std::optional<Refusal> refusal() const { return std::nullopt; }
    // The message written on Send, and the file name prefix and extension in the outbox.
    virtual foundation::Result<std::string> composedText() const = 0;
    virtual std::string outboxName() const = 0;
    // What the alert after Send says: nothing leaves this machine, so the user learns where the
    // message was written and how to send it on.
    virtual Refusal savedNotice(const std::filesystem::path& file) const = 0;
    virtual void finished(bool sent, const std::string& error) = 0;
    virtual std::string screenTitle() const = 0;
    // Creates the fields in `content` (sized as the screen, autoresizing); called once, when the
    // compose screen loads.
    virtual void buildForm(ui::View& content) = 0;
    // The field that takes the keyboard when the screen appears.
    virtual std::shared_ptr<ui::TextField> initialField() const { return nullptr; }
    // The title and Send's state follow the fields: call after every change.
    void contentChanged();
    // A header row at `y` ("To:" and its field, a hairline below); returns the field.
    std::shared_ptr<ui::TextField> addHeaderRow(ui::View& content, double y, const std::string& label,
                                                const std::string& outlet, const std::string& placeholder);
    // The multi-line body filling the content from `top` to `bottom` points above its foot.
    std::shared_ptr<ui::TextView> addBodyView(ui::View& content, double top, double bottom, const std::string& outlet);
    // Runs `change` with the field's text after each user edit of `field`, then contentChanged();
    // nothing once this composer is gone.
    void onEdit(const std::shared_ptr<ui::TextField>& field, std::function<void(const std::string&)> change);
    // Return in `from` moves the keyboard to `to`.
    static void chainFields(const std::shared_ptr<ui::TextField>& from, const std::shared_ptr<ui::TextField>& to);

    static constexpr double kRowHeight = 44;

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

    // Each sets the model and the field that shows it; what the user types replaces them.
    void setToRecipients(std::vector<std::string> to);
    void setSubject(const std::string& subject);
    void setMessageBody(const std::string& body, bool isHTML);
    // `preview` is the picture the data was encoded from, shown as the attachment's thumbnail;
    // without it, a picture the data decodes to (PNG) is shown.
    void addAttachmentData(foundation::Data data, const std::string& mimeType, const std::string& fileName,
                           std::shared_ptr<ui::Image> preview = nullptr);
    const MailMessage& message() const { return m_message; }

    // Send is offered once the To field holds something; whether it is valid is told on Send.
    bool canSend() const override;

protected:
    std::optional<Refusal> refusal() const override;
    foundation::Result<std::string> composedText() const override;
    std::string outboxName() const override { return "Mail.eml"; }
    Refusal savedNotice(const std::filesystem::path& file) const override;
    void finished(bool sent, const std::string& error) override;
    std::string screenTitle() const override;
    void buildForm(ui::View& content) override;
    std::shared_ptr<ui::TextField> initialField() const override;

private:
    MailMessage m_message;
    std::shared_ptr<ui::Image> m_preview;
    std::weak_ptr<MailComposeDelegate> m_delegate;
    std::shared_ptr<ui::TextField> m_toField, m_subjectField;
    std::shared_ptr<ui::TextView> m_bodyView;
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

    // A text message needs a recipient and some text.
    bool canSend() const override;

protected:
    std::optional<Refusal> refusal() const override;
    foundation::Result<std::string> composedText() const override;
    std::string outboxName() const override { return "Message.txt"; }
    Refusal savedNotice(const std::filesystem::path& file) const override;
    void finished(bool sent, const std::string& error) override;
    std::string screenTitle() const override { return "New Message"; }
    void buildForm(ui::View& content) override;
    std::shared_ptr<ui::TextField> initialField() const override;

private:
    std::vector<std::string> m_recipients;
    std::string m_body;
    std::weak_ptr<MessageComposeDelegate> m_delegate;
    std::shared_ptr<ui::TextField> m_toField;
    std::shared_ptr<ui::TextView> m_bodyView;
};

// --- tweet --------------------------------------------------------------------------------------
enum class TweetComposeResult { Cancelled = 0, Done = 1 };

class TweetComposeViewController : public ComposeViewController {
public:
    static constexpr std::size_t kMaxLength = 280;  // characters
    TS_CLASS_NAME(TweetComposeViewController)
    static bool canSendTweet() { return systemOffersClass("TWRequest"); }

    // False (and nothing set) when the text is longer than a tweet may be.
    bool setInitialText(const std::string& text);
    const std::string& text() const { return m_text; }
    // Characters left before the limit; negative once the typed text is over it.
    long remainingCharacters() const;
    using CompletionHandler = std::function<void(TweetComposeResult)>;
    void setCompletionHandler(CompletionHandler handler) { m_completion = std::move(handler); }

    // Some text, and no more than a tweet may hold.
    bool canSend() const override;

protected:
    std::optional<Refusal> refusal() const override;
    foundation::Result<std::string> composedText() const override;
    std::string outboxName() const override { return "Tweet.txt"; }
    Refusal savedNotice(const std::filesystem::path& file) const override;
    void finished(bool sent, const std::string& error) override;
    std::string screenTitle() const override { return "Tweet"; }
    void buildForm(ui::View& content) override;
    std::shared_ptr<ui::TextField> initialField() const override;

private:
    void showCount();

    std::string m_text;
    CompletionHandler m_completion;
    std::shared_ptr<ui::TextView> m_bodyView;
    std::shared_ptr<ui::Label> m_countLabel;
};

}  // namespace outside

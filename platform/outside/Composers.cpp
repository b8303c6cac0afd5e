/*
 * Fills in three composer screens (mail, text message, tweet) on top of a common base class that
 * owns the navigation and the act of sending. In each, the data members are the model and the
 * fields only show it: setters write the model and then the field if it exists, buildForm copies
 * the model into new fields, and user edits flow back through onEdit. The base asks refusal
 * whether the message may go, takes its text from composedText, and reports the outcome through
 * finished, which translates it for a delegate or a completion handler.
 */
#include "platform/outside/Composers.h"

#include <glib.h>

#include "platform/outside/Settings.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

namespace outside {

namespace fs = std::filesystem;

namespace {
// Builds the text shown in a To field, so {"a", "b"} becomes "a, b"; splitRecipients takes it
// apart again when the user edits the field.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

// Puts " and " before the last item and commas between the earlier ones: a, b, c gives “a”, “b”
// and “c”. The first-item test comes first, so a single item gets no separator although it is also
// the last.
std::string quotedList(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + ("\u201C" + items[i] + "\u201D");
    return out;
}

// Only ASCII blanks, tabs and line ends count as invisible; an empty string finds nothing and
// gives false.
bool hasVisibleText(const std::string& s) { return s.find_first_not_of(" \t\r\n") != std::string::npos; }

// "<what> was saved as <file> in the folder <folder>." and how to send it on.
std::string outboxText(const std::string& what, const fs::path& file, const std::string& howToSend) {
    return "Tonesmith does not send it itself: " + what + " was saved as \u201C" + file.filename().string() +
           "\u201D in the folder " + file.parent_path().string() + ". " + howToSend;
}

// Adding 512 before the integer division rounds to the nearest KB: 1535 bytes gives 1 KB, 1536
// gives 2 KB.
std::string sizeText(std::size_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    return std::to_string((bytes + 512) / 1024) + " KB";
}
}  // namespace

// --- mail ---------------------------------------------------------------------------------------

ComposeViewController::Refusal MailComposeViewController::savedNotice(const fs::path& file) const {
    return {"Mail Saved", outboxText("your mail", file, "Open it with your mail program to send it.")};
}

bool MailComposeViewController::canSendMail() { return Settings::shared().boolForKey(settings::kCanSendMail, true); }

void MailComposeViewController::setToRecipients(std::vector<std::string> to) {
    m_message.to = std::move(to);
    // The field is null until buildForm has run; values set earlier reach the screen there, since
    // buildForm reads them from the model.
    if (m_toField) m_toField->setText(joined(m_message.to));
    contentChanged();
}

void MailComposeViewController::setSubject(const std::string& subject) {
    m_message.subject = subject;
    if (m_subjectField) m_subjectField->setText(subject);
    contentChanged();
}

void MailComposeViewController::setMessageBody(const std::string& body, bool isHTML) {
    m_message.body = body;
    m_message.bodyIsHTML = isHTML;
    if (m_bodyView) m_bodyView->setText(body);
    contentChanged();
}

void MailComposeViewController::addAttachmentData(foundation::Data data, const std::string& mimeType,
                                                  const std::string& fileName, std::shared_ptr<ui::Image> preview) {
    // The first image attachment to yield a picture supplies the thumbnail, and later ones leave
    // it alone. This must run before the push_back below, which moves the bytes out of data. A
    // picture that cannot be decoded leaves m_preview null, which buildForm allows for.
    if (mimeType.rfind("image/", 0) == 0 && !m_preview)
        m_preview = preview ? std::move(preview) : ui::Image::imageWithData(data);
    m_message.attachments.push_back({std::move(data), mimeType, fileName});
    // This refreshes the title and Send only. The attachment strip is laid out once, in buildForm,
    // so attachments have to be added before the screen loads to appear in it.
    contentChanged();
}

bool MailComposeViewController::canSend() const { return !m_message.to.empty(); }

// Checks every recipient before answering, so one alert names all the bad addresses at once; the
// wording then switches between singular and plural by how many were found.
std::optional<ComposeViewController::Refusal> MailComposeViewController::refusal() const {
    if (m_message.to.empty()) return Refusal{"No Recipients", "Enter at least one e-mail address in the To field."};
    std::vector<std::string> invalid;
    for (auto& r : m_message.to)
        if (!isValidMailAddress(r)) invalid.push_back(r);
    if (invalid.empty()) return std::nullopt;
    if (invalid.size() == 1) return Refusal{"Invalid Address", quotedList(invalid) + " is not a valid e-mail address."};
    return Refusal{"Invalid Addresses", quotedList(invalid) + " are not valid e-mail addresses."};
}

foundation::Result<std::string> MailComposeViewController::composedText() const { return renderMailMessage(m_message); }

void MailComposeViewController::finished(bool sent, const std::string& error) {
    // The sent flag wins over any error text; when nothing was sent, an empty error means the user
    // cancelled and a non-empty one means failure.
    auto result = sent ? MailComposeResult::Sent : error.empty() ? MailComposeResult::Cancelled : MailComposeResult::Failed;
    // Locking the weak delegate into d keeps it alive for the whole call; if it is already gone,
    // the result is dropped.
    if (auto d = mailComposeDelegate()) d->mailComposeControllerDidFinish(*this, result, error);
}

std::string MailComposeViewController::screenTitle() const {
    if (!hasVisibleText(m_message.subject)) return "New Message";
    // A bar shows a few words of it; laying out all of a long subject at every keystroke would
    // make typing slow down as the subject grows.
    constexpr size_t kTitleLength = 80;
    size_t at = 0, count = 0;
    const std::string& s = m_message.subject;
    // Steps over whole UTF-8 characters, so the cut never lands inside a multi-byte one, and stops
    // after 80 however long the subject is. With exactly 80 characters at reaches the end and the
    // subject is returned whole; with 81 the first 80 are followed by an ellipsis.
    while (at < s.size() && count < kTitleLength) {
        at = size_t(g_utf8_next_char(s.data() + at) - s.data());
        ++count;
    }
    return at >= s.size() ? s : s.substr(0, at) + "\u2026";
}

// Lays out two header rows at 0 and 44, the body from 88 down, and the attachment strip if there
// is one. The strip comes before the body because its height, foot, decides where the body ends.
void MailComposeViewController::buildForm(ui::View& content) {
    m_toField = addHeaderRow(content, 0, "To:", "mailTo", "name@example.com");
    m_toField->setText(joined(m_message.to));
    // Only the model is updated here. Writing the joined list back into the field would remove a
    // comma the user has just typed, as splitRecipients drops empty pieces.
    onEdit(m_toField, [this](const std::string& text) { m_message.to = splitRecipients(text); });
    m_subjectField = addHeaderRow(content, kRowHeight, "Subject:", "mailSubject", "");
    m_subjectField->setText(m_message.subject);
    onEdit(m_subjectField, [this](const std::string& text) { m_message.subject = text; });

    // The attachment sits in a strip at the foot, below the body.
    double foot = 0;
    if (!m_message.attachments.empty()) {
        // Name, type and size describe the first attachment; the others appear only as a number in
        // the detail line.
        const auto& attachment = m_message.attachments.front();
        ui::Rect b = content.bounds();
        foot = 76;
        auto strip = ui::View::create({0, b.height() - foot, b.width(), foot});
        strip->setBackgroundColor(ui::Color(0.95, 0.95, 0.96));
        // The flexible top margin keeps the strip at the foot when the content changes height.
        strip->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
        auto line = ui::View::create({0, 0, b.width(), 0.5});
        line->setBackgroundColor(ui::Color(0.78, 0.78, 0.8));
        line->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        strip->addSubview(line);
        double x = 12;
        if (m_preview) {
            auto thumb = ui::ImageView::withImage(m_preview);
            thumb->setContentMode(ui::ContentMode::ScaleAspectFit);
            thumb->setFrame({12, 8, 60, 60});
            thumb->setOutletName("mailAttachment");
            strip->addSubview(thumb);
            // The labels start after the 12 point margin, the 60 point thumbnail and a 12 point
            // gap; without a thumbnail they start at 12. In a 320 point wide screen with a
            // thumbnail they are 320 - 84 - 12 = 224 wide.
            x = 84;
        }
        auto name = ui::Label::create({x, 18, b.width() - x - 12, 20});
        name->setText(attachment.fileName);
        name->setFont(ui::Font::boldSystemFontOfSize(15));
        name->setOutletName("mailAttachmentName");
        name->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        auto detail = ui::Label::create({x, 40, b.width() - x - 12, 18});
        std::string kind = attachment.mimeType.rfind("image/", 0) == 0 ? "Picture" : "Attachment";
        if (attachment.mimeType == "image/jpg" || attachment.mimeType == "image/jpeg") kind = "JPEG picture";
        // Three attachments led by a 2048 byte JPEG read "JPEG picture, 2 KB (+2 more)".
        detail->setText(kind + ", " + sizeText(attachment.data.size()) +
                        (m_message.attachments.size() > 1 ? " (+" + std::to_string(m_message.attachments.size() - 1) + " more)" : ""));
        detail->setFont(ui::Font::systemFontOfSize(13));
        detail->setTextColor(ui::Color::grayColor());
        detail->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        strip->addSubview(name);
        strip->addSubview(detail);
        content.addSubview(strip);
    }
    m_bodyView = addBodyView(content, 2 * kRowHeight, foot, "mailBody");
    m_bodyView->setText(m_message.body);
    onEdit(m_bodyView, [this](const std::string& text) { m_message.body = text; });
    chainFields(m_toField, m_subjectField);
    chainFields(m_subjectField, m_bodyView);
}

// Typing starts at the first thing still needed: the To field when there is no recipient,
// otherwise the body, even if the subject is blank.
std::shared_ptr<ui::TextField> MailComposeViewController::initialField() const {
    if (m_message.to.empty()) return m_toField;
    return m_bodyView;
}

// --- text message -------------------------------------------------------------------------------

ComposeViewController::Refusal MessageComposeViewController::savedNotice(const fs::path& file) const {
    return {"Message Saved", outboxText("your message", file, "Send its text from your phone.")};
}

bool MessageComposeViewController::canSendText() { return Settings::shared().boolForKey(settings::kCanSendText, true); }

void MessageComposeViewController::setRecipients(std::vector<std::string> recipients) {
    m_recipients = std::move(recipients);
    if (m_toField) m_toField->setText(joined(m_recipients));
    contentChanged();
}

void MessageComposeViewController::setBody(const std::string& body) {
    m_body = body;
    if (m_bodyView) m_bodyView->setText(body);
    contentChanged();
}

// Has to agree with refusal below, which tests the same two conditions and puts them into words.
bool MessageComposeViewController::canSend() const { return !m_recipients.empty() && hasVisibleText(m_body); }

std::optional<ComposeViewController::Refusal> MessageComposeViewController::refusal() const {
    if (m_recipients.empty()) return Refusal{"No Recipients", "Enter at least one recipient in the To field."};
    if (!hasVisibleText(m_body)) return Refusal{"Empty Message", "Write something to send."};
    return std::nullopt;
}

foundation::Result<std::string> MessageComposeViewController::composedText() const {
    // A To line, a blank line, then the body: recipients a and b with body Hi give "To: a, b", an
    // empty line and "Hi".
    return "To: " + joined(m_recipients) + "\n\n" + m_body + "\n";
}

void MessageComposeViewController::finished(bool sent, const std::string& error) {
    auto result = sent ? MessageComposeResult::Sent : error.empty() ? MessageComposeResult::Cancelled : MessageComposeResult::Failed;
    // Unlike the mail delegate, this one gets only the result; the error text serves just to tell
    // Failed from Cancelled.
    if (auto d = messageComposeDelegate()) d->messageComposeViewControllerDidFinish(*this, result);
}

void MessageComposeViewController::buildForm(ui::View& content) {
    m_toField = addHeaderRow(content, 0, "To:", "messageTo", "Phone number or address");
    m_toField->setText(joined(m_recipients));
    onEdit(m_toField, [this](const std::string& text) { m_recipients = splitRecipients(text); });
    // With a single header row the body starts at 44, and a foot of 0 lets it run to the bottom.
    m_bodyView = addBodyView(content, kRowHeight, 0, "messageBody");
    m_bodyView->setText(m_body);
    onEdit(m_bodyView, [this](const std::string& text) { m_body = text; });
    chainFields(m_toField, m_bodyView);
}

std::shared_ptr<ui::TextField> MessageComposeViewController::initialField() const {
    if (m_recipients.empty()) return m_toField;
    return m_bodyView;
}

// --- tweet --------------------------------------------------------------------------------------

namespace {
// Counts Unicode code points, not bytes, so an é stored in two bytes counts as one. The explicit
// byte length bounds the scan; GLib takes a negative one to mean a NUL-terminated string.
long characterCount(const std::string& s) { return g_utf8_strlen(s.c_str(), glong(s.size())); }
}  // namespace

ComposeViewController::Refusal TweetComposeViewController::savedNotice(const fs::path& file) const {
    return {"Tweet Saved", outboxText("your tweet", file, "Post its text from your browser.")};
}

bool TweetComposeViewController::setInitialText(const std::string& text) {
    // Checked before anything is assigned, so a refused text leaves the old text, field and count
    // as they were. Exactly 280 characters are accepted.
    if (characterCount(text) > long(kMaxLength)) return false;
    m_text = text;
    if (m_bodyView) m_bodyView->setText(text);
    showCount();
    contentChanged();
    return true;
}

// kMaxLength is unsigned, so it is converted first; otherwise a text over the limit would wrap to
// a huge number instead of going negative. 285 characters give -5.
long TweetComposeViewController::remainingCharacters() const { return long(kMaxLength) - characterCount(m_text); }

bool TweetComposeViewController::canSend() const { return hasVisibleText(m_text) && remainingCharacters() >= 0; }

std::optional<ComposeViewController::Refusal> TweetComposeViewController::refusal() const {
    if (!hasVisibleText(m_text)) return Refusal{"Empty Tweet", "Write something to tweet."};
    // Turns the negative remainder into the number to remove: -5 remaining asks for 5 characters
    // fewer, and -1 uses the singular.
    if (long over = -remainingCharacters(); over > 0)
        return Refusal{"Tweet Too Long", "Shorten the tweet by " + std::to_string(over) +
                                             (over == 1 ? " character." : " characters.")};
    return std::nullopt;
}

foundation::Result<std::string> TweetComposeViewController::composedText() const { return m_text + "\n"; }

void TweetComposeViewController::finished(bool sent, const std::string&) {
    // Copied: the handler may release this composer.
    auto handler = m_completion;
    // The result type has no failure value, so a failed send reaches the handler as Cancelled.
    if (handler) handler(sent ? TweetComposeResult::Done : TweetComposeResult::Cancelled);
}

void TweetComposeViewController::buildForm(ui::View& content) {
    ui::Rect b = content.bounds();
    const double foot = 32;
    m_bodyView = addBodyView(content, 0, foot, "tweetBody");
    m_bodyView->setText(m_text);
    // m_text must be set before showCount, which works out the remainder from it.
    onEdit(m_bodyView, [this](const std::string& text) {
        m_text = text;
        showCount();
    });
    m_countLabel = ui::Label::create({b.width() - 92, b.height() - foot, 80, foot - 6});
    m_countLabel->setFont(ui::Font::systemFontOfSize(15));
    m_countLabel->setTextAlignment(ui::TextAlignment::Right);
    m_countLabel->setOutletName("tweetCount");
    m_countLabel->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleTopMargin);
    content.addSubview(m_countLabel);
    showCount();
}

void TweetComposeViewController::showCount() {
    // setInitialText may run before the form exists; buildForm calls this again once the label is
    // there.
    if (!m_countLabel) return;
    long left = remainingCharacters();
    m_countLabel->setText(std::to_string(left));
    // Red starts at -1; with 0 left the tweet still fits and the count stays grey.
    m_countLabel->setTextColor(left < 0 ? ui::Color(0.85, 0.1, 0.1) : ui::Color::grayColor());
}

std::shared_ptr<ui::TextField> TweetComposeViewController::initialField() const { return m_bodyView; }

}  // namespace outside

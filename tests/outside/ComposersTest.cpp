// The composers: what Send and Cancel report and write, and where availability comes from.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/Container.h"
#include "platform/outside/Composers.h"
#include "platform/outside/Settings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextView.h"
#include "tests/support/Env.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Platform.h"
#include "tests/support/Tools.h"

namespace {

// Collects the results in order, so a test can tell a missing report from a repeated one.
class Mail : public outside::MailComposeDelegate {
public:
    std::vector<outside::MailComposeResult> results;
    void mailComposeControllerDidFinish(outside::MailComposeViewController&, outside::MailComposeResult r,
                                        const std::string&) override {
        results.push_back(r);
    }
};

class Composers : public testsupport::PlatformTest {
protected:
    // The clock does not run by itself, so composers that send one after the other do so at the
    // same time.
    testsupport::ManualMainLoop loop{100};
};

// Reads in binary so the comparison is byte for byte. A file that cannot be opened reads as "".
std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The view filling `outlet` on the composer's screen.
template <class T = ui::View>
std::shared_ptr<T> outlet(outside::ComposeViewController& composer, const std::string& name) {
    // Searches depth first and returns the first view with that name. It is a std::function
    // because a lambda held in auto could not call itself here.
    std::function<ui::ViewPtr(const ui::ViewPtr&)> find = [&](const ui::ViewPtr& v) -> ui::ViewPtr {
        if (v->outletName() == name) return v;
        for (auto& sub : v->subviews())
            if (auto found = find(sub)) return found;
        return nullptr;
    };
    auto screen = composer.composeScreen();
    // Gives null when there is no screen, no such outlet, or a view of another type than T, so
    // callers must check before use.
    return screen ? std::dynamic_pointer_cast<T>(find(screen->view())) : nullptr;
}

// Types as the keyboard does: one character at a time, Return for a line break.
void type(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
    // ASSERT needs a function returning void, and leaves this helper only: the calling test goes
    // on after the failure.
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\n') {
            field->handleKey(ui::EditingKey::Return);
            ++i;
            continue;
        }
        // Takes a whole UTF-8 character: bytes of the form 10xxxxxx continue the one before. For
        // "ü", bytes C3 BC, n grows to 2, so the field never receives half a letter.
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        field->insertText(text.substr(i, n));
        i += n;
    }
}

void erase(const std::shared_ptr<ui::TextField>& field) {
    ASSERT_TRUE(field->becomeFirstResponder());
    // Backspace removes what stands before the caret, so the caret goes to the end first;
    // otherwise text behind it would stay and the loop would not finish.
    field->handleKey(ui::EditingKey::End);
    while (!field->text().empty()) field->handleKey(ui::EditingKey::Backspace);
}

// Reads the state of the right bar button, which is what the user sees. Calling send() goes past
// this button, so the tests check the two separately.
bool sendOffered(outside::ComposeViewController& composer) {
    return composer.composeScreen()->navigationItem()->rightBarButtonItem()->isEnabled();
}

// Title and message of the alert on screen ("" when none), dismissed after reading.
std::string takeAlert() {
    // Takes the last alert in the list and dismisses it, so the next call cannot read the same one
    // again. Tests also use the "" result to show that no alert came up.
    auto alerts = ui::Application::sharedApplication().visibleAlerts();
    if (alerts.empty()) return "";
    auto alert = alerts.back();
    alert->dismissWithClickedButtonIndex(0, false);
    return alert->title() + ": " + alert->message();
}

}  // namespace

TEST_F(Composers, SendWritesIntoTheOutboxAndCancelWritesNothing) {
    auto delegate = std::make_shared<Mail>();
    auto cancelled = std::make_shared<outside::MailComposeViewController>();
    cancelled->setMailComposeDelegate(delegate);
    cancelled->view();
    cancelled->cancel();
    cancelled->send();  // a finished composer does nothing more
    // One Cancelled and nothing else shows that the later send() neither reported nor wrote; the
    // outbox folder is not even created.
    EXPECT_EQ(delegate->results, (std::vector{outside::MailComposeResult::Cancelled}));
    EXPECT_FALSE(std::filesystem::exists(outside::outboxFolder()));

    std::vector<std::filesystem::path> sent;
    // Two messages are sent without moving the clock, so file names made from the time alone would
    // collide and the second would replace the first.
    for (int i = 0; i < 2; ++i) {
        auto text = std::make_shared<outside::MessageComposeViewController>();
        text->setBody("Try");
        text->view();
        // A preset body is not enough to offer Send; a recipient is needed too.
        EXPECT_FALSE(sendOffered(*text));  // no recipient yet
        type(outlet<ui::TextField>(*text, "messageTo"), "+49 170 1234567");
        // Typing goes on behind the preset text, so "Try" becomes "Try Tonesmith" in the file.
        type(outlet<ui::TextView>(*text, "messageBody"), " Tonesmith");
        EXPECT_TRUE(sendOffered(*text));
        text->send();
        sent.push_back(text->sentFile());
    }
    ASSERT_NE(sent[0], sent[1]);  // the same second, two files
    EXPECT_EQ(read(sent[1]), "To: +49 170 1234567\n\nTry Tonesmith\n");
    for (auto& e : std::filesystem::directory_iterator(outside::outboxFolder()))
        EXPECT_NE(e.path().extension(), ".part");  // nothing half-written stays
}

TEST_F(Composers, ATweetOverTheLimitCannotBeSentUntilItIsShortened) {
    auto tweet = std::make_shared<outside::TweetComposeViewController>();
    EXPECT_TRUE(tweet->setInitialText(std::string(280, 'a')));
    // One character over the limit is refused as a whole: the text set before stays, and nothing
    // is cut to fit.
    EXPECT_FALSE(tweet->setInitialText(std::string(281, 'a')));
    EXPECT_EQ(tweet->text(), std::string(280, 'a'));
    // Characters, not bytes.
    std::string umlauts;
    // 270 letters take 540 bytes in UTF-8. Counted as characters they fit and leave 280 - 270 =
    // 10, which the count label must show below.
    for (int i = 0; i < 270; ++i) umlauts += "ü";
    ASSERT_TRUE(tweet->setInitialText(umlauts));

    std::vector<outside::TweetComposeResult> results;
    tweet->setCompletionHandler([&](outside::TweetComposeResult r) { results.push_back(r); });
    tweet->view();
    auto body = outlet<ui::TextView>(*tweet, "tweetBody");
    auto count = outlet<ui::Label>(*tweet, "tweetCount");
    ASSERT_TRUE(body && count);
    EXPECT_EQ(body->text(), umlauts);
    EXPECT_EQ(count->text(), "10");
    type(body, " #ringtone");  // exactly at the limit
    EXPECT_EQ(count->text(), "0");
    EXPECT_TRUE(sendOffered(*tweet));
    // Typing past the limit is allowed and the count goes negative: 280 characters plus 2 gives
    // -2. Only sending is held back, so the user can edit the text down.
    type(body, "s!");
    EXPECT_EQ(count->text(), "-2");
    EXPECT_EQ(tweet->remainingCharacters(), -2);
    EXPECT_FALSE(sendOffered(*tweet));
    // send() must check the limit itself and not rely on the disabled button. The refusal shows an
    // alert, reports no result and writes no file, so the composer stays open.
    tweet->send();  // as a script or a stale tap would
    EXPECT_EQ(takeAlert(), "Tweet Too Long: Shorten the tweet by 2 characters.");
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(std::filesystem::exists(outside::outboxFolder()));

    // Two deletions bring the text back to exactly 280 characters, where Send is offered again.
    body->handleKey(ui::EditingKey::Backspace);
    body->handleKey(ui::EditingKey::Backspace);
    EXPECT_TRUE(sendOffered(*tweet));
    tweet->send();
    EXPECT_EQ(results, (std::vector{outside::TweetComposeResult::Done}));
    // rfind with position 0 matches at the start only, so this tests the alert's title and leaves
    // its message open.
    EXPECT_EQ(takeAlert().rfind("Tweet Saved: ", 0), 0u);
    EXPECT_EQ(read(tweet->sentFile()), umlauts + " #ringtone\n");

    // An emptied tweet is not offered either.
    auto blank = std::make_shared<outside::TweetComposeViewController>();
    blank->view();
    // Spaces alone count as an empty tweet.
    type(outlet<ui::TextView>(*blank, "tweetBody"), "  ");
    EXPECT_FALSE(sendOffered(*blank));
}

TEST_F(Composers, AvailabilityComesFromTheSettings) {
    EXPECT_TRUE(outside::MailComposeViewController::canSendMail());
    EXPECT_TRUE(outside::MessageComposeViewController::canSendText());
    EXPECT_TRUE(outside::TweetComposeViewController::canSendTweet());
    EXPECT_FALSE(outside::systemOffersClass("SLComposeViewController"));
    // The same calls answer differently once the variables are set, so availability has to be
    // looked up at the time of the call and not remembered from the first one.
    testsupport::ScopedEnv mail("TONESMITH_CANSENDMAIL", "false");
    testsupport::ScopedEnv text("TONESMITH_CANSENDTEXT", "false");
    testsupport::ScopedEnv tweet("TONESMITH_TWEETSERVICE", "false");
    EXPECT_FALSE(outside::MailComposeViewController::canSendMail());
    EXPECT_FALSE(outside::MessageComposeViewController::canSendText());
    EXPECT_FALSE(outside::TweetComposeViewController::canSendTweet());
}

// JPEG has no transparency, so the encoder has to put the picture on a background first. The left
// half is red and the right half transparent, which shows in one picture that colours survive and
// that the background is white, not black.
TEST_F(Composers, JPEGKeepsThePicturesColoursOverWhite) {
    auto picture = ui::Image::blank(16, 8);
    {
        ui::GraphicsContext c(picture);
        c.setFillColor(ui::Color(1, 0, 0, 1));
        c.fillRect({0, 0, 8, 8});  // the right half stays transparent
    }
    auto jpeg = outside::jpegRepresentation(*picture, 0.8);
    ASSERT_TRUE(jpeg);
    ASSERT_GT(jpeg->size(), 100u);
    // FF D8 is the marker that opens every JPEG stream.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    auto path = dir() / "p.jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    // Decodes with a separate program to bare RGB bytes, so a mistake in the encoder cannot be
    // hidden by a matching one in a decoder of our own. The size must be 16 * 8 * 3 = 384 bytes.
    auto r = testsupport::runTool({"ffmpeg", "-v", "error", "-i", path.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), 16u * 8 * 3);
    // Rows follow one another without padding, three bytes to a pixel: at(13, 4, 1) reads byte (4
    // * 16 + 13) * 3 + 1 = 232. The cast matters because a plain char may be negative above 127.
    auto at = [&](int x, int y, int c) { return static_cast<unsigned char>(r.out[(y * 16 + x) * 3 + c]); };
    // JPEG is lossy, so the limits are wide and the samples lie well away from the edge between
    // the halves at x = 8.
    EXPECT_GT(at(2, 4, 0), 200);
    EXPECT_LT(at(2, 4, 1), 60);
    // Green is the channel that tells white from both red and black.
    EXPECT_GT(at(13, 4, 1), 200);  // transparent became white
    // An image that is drawn on demand holds no bitmap, so encoding it must fail and not produce
    // an empty file.
    auto onDemand = ui::Image::drawnOnDemand({4, 4}, 1, [](ui::GraphicsContext&, const ui::Rect&) {});
    ASSERT_TRUE(onDemand);
    EXPECT_FALSE(outside::jpegRepresentation(*onDemand, 0.8));  // no pixels to encode
}

TEST_F(Composers, RecipientsAreSplitAndCheckedAsGMimeReadsThem) {
    using V = std::vector<std::string>;
    // Commas and semicolons both separate, spaces around an entry are trimmed and empty entries
    // are dropped.
    EXPECT_EQ(outside::splitRecipients(" a@example.org,b@example.org ; ,  "), (V{"a@example.org", "b@example.org"}));
    // A comma inside quotes or angle brackets belongs to the entry, so this gives two recipients
    // and not four.
    EXPECT_EQ(outside::splitRecipients("\"Doe, Jane\" <jane@example.org>, <x,y@example.org>"),
              (V{"\"Doe, Jane\" <jane@example.org>", "<x,y@example.org>"}));
    EXPECT_EQ(outside::splitRecipients("  "), V{});
    // The whole text must be one mailbox with a domain. Names and domains with non-ASCII letters
    // pass; lists, groups and incomplete addresses do not.
    const std::pair<const char*, bool> cases[] = {
        {"a@example.org", true},
        {"Jürgen <juergen@example.org>", true},
        {"\"Doe, Jane\" <jane@example.org>", true},
        {"jürgen@bücher.de", true},
        {"a", false},                       // a bare word is a local mailbox to GMime: nowhere to send
        {"a b@example.org", false},
        {"a@", false},
        {"@example.org", false},
        {"a@b..org", false},
        {"not an address <", false},
        {"friends: a@example.org;", false},  // a group is not one recipient
        {"a@example.org;b@example.org", false},
        {"", false},
    };
    for (auto& [text, valid] : cases) EXPECT_EQ(outside::isValidMailAddress(text), valid) << text;
}

TEST_F(Composers, MailIsRefusedWithoutAValidRecipientAndTheAlertNamesTheBadOnes) {
    auto delegate = std::make_shared<Mail>();
    auto mail = std::make_shared<outside::MailComposeViewController>();
    mail->setMailComposeDelegate(delegate);
    mail->setSubject("Hi");
    mail->view();
    auto to = outlet<ui::TextField>(*mail, "mailTo");
    ASSERT_TRUE(to);
    EXPECT_FALSE(sendOffered(*mail));
    // Called past the disabled button, so send() has to refuse by itself and say why.
    mail->send();
    EXPECT_EQ(takeAlert(), "No Recipients: Enter at least one e-mail address in the To field.");

    struct Case {
        const char* typed;
        bool offered;
        std::string alert;
    };
    const Case cases[] = {
        {" , ", false, "No Recipients: Enter at least one e-mail address in the To field."},
        {"friend", true, "Invalid Address: \u201Cfriend\u201D is not a valid e-mail address."},
        {"a@example.org, bob at example.org; c@", true,
         "Invalid Addresses: \u201Cbob at example.org\u201D and \u201C""c@\u201D are not valid e-mail addresses."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The same composer is used for every case, so the text of the previous round has to go
        // first.
        erase(to);
        type(to, c.typed);
        EXPECT_EQ(sendOffered(*mail), c.offered);
        mail->send();
        EXPECT_EQ(takeAlert(), c.alert);
        EXPECT_TRUE(delegate->results.empty());  // still open, nothing written
        EXPECT_FALSE(std::filesystem::exists(outside::outboxFolder()));
    }
    erase(to);
    type(to, "a@example.org, Bob <bob@example.org>");
    mail->send();
    // A single Sent shows that the refused attempts before it reported nothing and that the
    // composer was still usable after them.
    EXPECT_EQ(delegate->results, (std::vector{outside::MailComposeResult::Sent}));
    // Nothing leaves the machine: the user is told which file the mail went to.
    EXPECT_EQ(takeAlert(), "Mail Saved: Tonesmith does not send it itself: your mail was saved as \u201C" +
                               mail->sentFile().filename().string() + "\u201D in the folder " +
                               outside::outboxFolder().string() + ". Open it with your mail program to send it.");
    EXPECT_NE(read(mail->sentFile()).find("To: a@example.org, Bob <bob@example.org>"), std::string::npos);

    // Underneath, a message is never written without its recipient.
    EXPECT_FALSE(outside::renderMailMessage({}));
    outside::MailMessage dropped;
    dropped.to = {"x@example.org;y@example.org"};  // GMime would keep only the first
    EXPECT_FALSE(outside::renderMailMessage(dropped));
}

// Takes a mail from preset values and typed text to the file, then reads it with Python's email
// package, so the format is judged by a parser other than the one that wrote it.
TEST_F(Composers, ATypedMailReadsBackWithItsRecipientSubjectBodyAndAttachment) {
    auto picture = ui::Image::blank(40, 30);
    {
        ui::GraphicsContext c(picture);
        c.setFillColor(ui::Color(0, 0.5, 1, 1));
        c.fillRect({0, 0, 40, 30});
    }
    auto jpeg = outside::jpegRepresentation(*picture, 0.8);
    ASSERT_TRUE(jpeg);
    auto mail = std::make_shared<outside::MailComposeViewController>();
    mail->setSubject("Make your own");
    mail->setMessageBody("Hi!", false);
    // The picture is handed over beside the encoded bytes; the thumbnail is checked to be this
    // same object, not one decoded from the JPEG.
    mail->addAttachmentData(*jpeg, "image/jpg", "AttachedImage", picture);
    mail->view();

    // The attachment shows as the picture it was made from, with its name.
    auto thumb = outlet<ui::ImageView>(*mail, "mailAttachment");
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->image(), picture);
    ASSERT_TRUE(outlet<ui::Label>(*mail, "mailAttachmentName"));
    EXPECT_EQ(outlet<ui::Label>(*mail, "mailAttachmentName")->text(), "AttachedImage");
    EXPECT_EQ(outlet<ui::TextView>(*mail, "mailBody")->text(), "Hi!");

    type(outlet<ui::TextField>(*mail, "mailTo"), "Zoë <zoe@example.org>, sam@example.net");
    auto subject = outlet<ui::TextField>(*mail, "mailSubject");
    // Added behind the preset subject. The screen's title must follow the field, not the value
    // given at the start.
    type(subject, " – Klingeltöne");
    EXPECT_EQ(mail->composeScreen()->title(), "Make your own – Klingeltöne");
    auto body = outlet<ui::TextView>(*mail, "mailBody");
    // The line breaks go in as Return keys, which a text view must take as new lines in the body.
    type(body, "\nSee you,\nZoë");
    mail->send();
    ASSERT_TRUE(std::filesystem::exists(mail->sentFile()));

    // The script prints four lines: recipients, subject, body and a summary of the attachments.
    // repr() writes the body's line breaks as \n, which keeps a body of several lines on one line
    // of output.
    auto script = dir() / "read.py";
    std::ofstream(script) << R"(import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
print(m['To'])
print(m['Subject'])
print(repr(m.get_body(preferencelist=('plain',)).get_content()))
att = list(m.iter_attachments())
print(len(att), att[0].get_filename(), att[0].get_content_type(), len(att[0].get_content()))
)";
    auto r = testsupport::runTool({"python3", script.string(), mail->sentFile().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], "Zoë <zoe@example.org>, sam@example.net");
    EXPECT_EQ(lines[1], "Make your own – Klingeltöne");
    EXPECT_EQ(lines[2], "'Hi!\\nSee you,\\nZoë'");
    // The type comes back as it was given, "image/jpg", and the decoded length must equal the
    // JPEG's, so no byte was lost or added in transfer encoding.
    EXPECT_EQ(lines[3], "1 AttachedImage image/jpg " + std::to_string(jpeg->size()));
}

// Text of the form =?charset?encoding?data?= is an encoded word in a mail header. Written as it
// stands, a reader would decode it and show something else, so such a subject has to be encoded
// itself.
TEST_F(Composers, ASubjectThatLooksEncodedReadsBackAsTyped) {
    const std::vector<std::string> subjects = {
        "=?utf-8?q?a=0D=0Ab?=",
        "Re: =?UTF-8?B?YQ0KYg==?= and more",
        // Long enough to take several encoded words, with two-byte letters across their borders.
        "=?x?q?y?= " + std::string(30, 'a') + "öööööööööööööööööööööööööööööö" + std::string(40, 'z'),
    };
    auto script = dir() / "subject.py";
    std::ofstream(script) << R"(import sys, email, email.policy
for name in sys.argv[1:]:
    print(repr(str(email.message_from_binary_file(open(name, 'rb'), policy=email.policy.default)['Subject'])))
)";
    std::vector<std::string> args = {"python3", script.string()};
    // Writes one file per subject and passes the names in the same order, so the script's output
    // lines match the subjects one to one.
    for (size_t i = 0; i < subjects.size(); ++i) {
        outside::MailMessage m;
        m.to = {"a@example.org"};
        m.subject = subjects[i];
        auto text = outside::renderMailMessage(m);
        ASSERT_TRUE(text) << text.message();
        auto file = dir() / ("subject" + std::to_string(i) + ".eml");
        std::ofstream(file, std::ios::binary) << *text;
        args.push_back(file.string());
    }
    auto r = testsupport::runTool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    for (const auto& subject : subjects) {
        std::string line;
        ASSERT_TRUE(std::getline(in, line)) << r.out;
        // repr() adds the single quotes. The subjects hold no quotes or backslashes, so nothing
        // else in them is escaped.
        EXPECT_EQ(line, "'" + subject + "'");
    }
}

TEST_F(Composers, ALongSubjectShowsItsBeginningAsTheTitle) {
    // The bar shows a few words; the title is not the whole subject laid out again at every key.
    auto mail = std::make_shared<outside::MailComposeViewController>();
    mail->view();
    auto subject = outlet<ui::TextField>(*mail, "mailSubject");
    type(subject, std::string(300, 's'));
    // The limit applies to the title alone: the field keeps all 300 characters, while the title
    // shows the first 80 and an ellipsis.
    EXPECT_EQ(subject->text().size(), 300u);
    EXPECT_EQ(mail->composeScreen()->title(), std::string(80, 's') + "\u2026");
}

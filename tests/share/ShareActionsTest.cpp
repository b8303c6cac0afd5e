// Row actions and the module's screens: notifications, tracking, the offline alert, closing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "chrome/Screens.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Container.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/WebView.h"
#include "share/SMAction.h"
#include "share/SMMainViewController.h"
#include "share/SMShareViewController.h"
#include "share/SMWebViewController.h"
#include "tests/share/ShareTestSupport.h"
#include "tests/support/SilentServer.h"
#include "tests/support/Tools.h"

using namespace sharetest;

namespace {

// Records the action notifications and the class of the screen each carries.
struct NotificationLog {
    // One entry for each notification, in the order posted: the name, followed by a space and the
    // class of the screen if it carries one.
    std::vector<std::string> lines;
    // Keeps the latest screen alive after the post, so a test can go on using it. A notification
    // without a screen leaves it unchanged.
    std::shared_ptr<ui::ViewController> last;
    std::vector<foundation::Observation> observations;
    // The observers capture this, so a log has to stay in place and must not be copied while they
    // are registered.
    NotificationLog() {
        for (const char* name : {SMPresentModalVC, SMDismissModalVC, SMPushVC})
            observations.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const foundation::Notification& n) {
                    auto vc = SMViewControllerOf(n);
                    if (vc) last = vc;
                    lines.push_back(n.name + (vc ? " " + vc->className() : ""));
                }));
    }
};

// Builds a complete mail row. The subject, body and picture are given as keys and looked up by the
// action; "SM_Email_Subject", for one, becomes "Make your own ringtones". The first tracking key
// belongs to the tap and the second to the sent mail.
foundation::Value emailRow(const char* address = "friend@example.org") {
    return row({{"Type", "Email"}, {"IsVisible", true}, {"Address", address}, {"Subject", "SM_Email_Subject"},
                {"Body", "SM_Email_Body"}, {"AttachedImage", "SM_Email_Picture"}, {"TrackingKey", "Mail tapped"},
                {"TrackingKeyDone", "Mail sent"}});
}

}  // namespace

TEST_F(ShareTest, TheMailActionPresentsAComposerAndReportsOnlyASentMail) {
    for (bool send : {true, false}) {
        SCOPED_TRACE(send ? "send" : "cancel");
        // Fresh doubles in each pass, so the second one does not see the events of the first.
        doubles.install();
        NotificationLog log;
        auto action = SMActionEmail::actionWithDictionary(emailRow());
        EXPECT_TRUE(action->perform());
        // The action does not present anything itself. It posts the composer in a notification,
        // and here the log is what receives it.
        ASSERT_EQ(log.lines, (std::vector<std::string>{"SMPresentModalVC MailComposeViewController"}));
        auto composer = std::dynamic_pointer_cast<outside::MailComposeViewController>(log.last);
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->message().to, (std::vector<std::string>{"friend@example.org"}));
        EXPECT_EQ(composer->message().subject, "Make your own ringtones");
        ASSERT_EQ(composer->message().attachments.size(), 1u);
        EXPECT_EQ(composer->message().attachments[0].fileName, "AttachedImage.jpg");
        EXPECT_EQ(composer->message().attachments[0].mimeType, "image/jpeg");
        // Nothing presents the composer in this test, so its view is loaded by hand before a
        // button is used.
        composer->view();
        if (send) composer->send();
        else composer->cancel();
        // The dismissal is posted after sending and after cancelling alike; the tracking and the
        // written file are what tell the two apart.
        EXPECT_EQ(log.lines.back(), "SMDismissModalVC");
        EXPECT_EQ(events(), send ? (std::vector<std::string>{"Mail tapped", "Mail sent"})
                                 : (std::vector<std::string>{"Mail tapped"}));
        EXPECT_EQ(composer->sentFile().empty(), !send);
    }
}

// Each row of the table is turned into an action and performed, then compared on three points: the
// screens posted, the events tracked and the addresses opened. A screen that comes out is then
// used further, according to its kind.
TEST_F(ShareTest, ActionsReportTheirTrackingKeysAndPostTheirScreens) {
    // An empty program name keeps the test from starting a browser; the addresses are read from
    // the application's own record.
    ui::Application::sharedApplication().setURLOpenerProgram("");
    outside::Reachability::setForcedAnswer(true);
    struct Case {
        const char* name;
        foundation::Value row;
        std::vector<std::string> notifications;
        std::vector<std::string> events;
        std::vector<std::string> opened;
    };
    // Some rows expect nothing on purpose. An empty or absent tracking key reports no event, and
    // the link with the javascript scheme opens no address although its action still returns true.
    // The social page falls back to its web address when the matching application is not there.
    const Case cases[] = {
        {"mail without an address", row({{"Type", "Email"}, {"Address", ""}, {"TrackingKey", ""}}),
         {"SMPresentModalVC MailComposeViewController"}, {}, {}},
        {"text message", row({{"Type", "ShareText"}, {"Body", "SM_Text_Body"}, {"TrackingKey", "Text tapped"}}),
         {"SMPresentModalVC MessageComposeViewController"}, {"Text tapped"}, {}},
        {"tweet", row({{"Type", "ShareTwitter"}, {"Body", "SM_Tweet_Body"}, {"TrackingKey", "Tweet tapped"}}),
         {"SMPresentModalVC TweetComposeViewController"}, {"Tweet tapped"}, {}},
        {"link", row({{"Type", "Link"}, {"URL", "https://example.org/a"}, {"TrackingKey", "Link tapped"}}), {},
         {"Link tapped"}, {"https://example.org/a"}},
        {"link to another scheme", row({{"Type", "Link"}, {"URL", "javascript:alert(1)"}}), {}, {}, {}},
        {"social page without its application", row({{"Type", "LikeFacebook"}, {"URL", "https://social.example.com/p"},
                                                     {"AppID", "42"}, {"TrackingKey", "Like tapped"}}),
         {}, {"Like tapped"}, {"https://social.example.com/p"}},
        {"instructions", row({{"Type", "Instructions"}, {"URL", "SM_Instructions_Page"}, {"Title", "SM_Instructions_Title"}}),
         {"SMPushVC SMWebViewController"}, {}, {}},
        {"video", row({{"Type", "YoutubeVideo"}, {"VideoId", "abc 1"}, {"Title", "SM_Video_Title"}, {"TrackingKey", "Video"}}),
         {"SMPushVC SMWebViewController"}, {"Video"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doubles.install();
        // The forced answer and the opener are set again in each pass, after the doubles and
        // before the action runs, so a row does not depend on what the previous one left.
        outside::Reachability::setForcedAnswer(true);
        ui::Application::sharedApplication().reset();
        ui::Application::sharedApplication().setURLOpenerProgram("");
        NotificationLog log;
        foundation::Dictionary d = c.row.asDictionary();
        // The rows in the table leave visibility out; it is added here because the item is built
        // through SMSectionItem and has to come out with an action.
        d["IsVisible"] = true;
        auto item = SMSectionItem::itemWithDictionary(foundation::Value(d));
        ASSERT_TRUE(item && item->action());
        EXPECT_TRUE(item->action()->perform());
        EXPECT_EQ(log.lines, c.notifications);
        EXPECT_EQ(events(), c.events);
        std::vector<std::string> opened;
        for (auto& u : ui::Application::sharedApplication().openedURLs()) opened.push_back(u.absoluteString());
        EXPECT_EQ(opened, c.opened);
        if (auto page = std::dynamic_pointer_cast<SMWebViewController>(log.last)) {
            // The page needs the loop to run before its title and content can be read.
            runLoop(0.1);
            bool video = std::string(c.name) == "video";
            EXPECT_EQ(page->allowLandscape(), video);
            // 26 is 2 + 8 + 16: the value of the upright pages plus two further bits for
            // landscape, which the video page allows.
            EXPECT_EQ(page->supportedInterfaceOrientations(), video ? 26u : 2u);
            // The space in the video id "abc 1" must arrive escaped as %20. The closing quote is
            // part of the search, so nothing may follow the id.
            if (video) EXPECT_NE(page->webView()->loadedHTML().find("/embed/abc%201\""), std::string::npos);
            else EXPECT_EQ(page->webView()->title(), "How to make a ringtone");
        }
        if (auto composer = std::dynamic_pointer_cast<outside::ComposeViewController>(log.last)) {
            // As in the mail test, nobody presents the composer, so its view is loaded here before
            // sending.
            composer->view();
            // Neither the mail nor the text message goes without a recipient.
            if (auto mail = std::dynamic_pointer_cast<outside::MailComposeViewController>(composer))
                mail->setToRecipients({"friend@example.org"});
            // The two casts select by the real class, so the tweet composer passes through both
            // untouched.
            if (auto text = std::dynamic_pointer_cast<outside::MessageComposeViewController>(composer))
                text->setRecipients({"+1 555 0100"});
            composer->send();
            // The tweet's dismissal carries its composer; the others carry none.
            bool tweet = std::string(c.name) == "tweet";
            EXPECT_EQ(log.lines.back(), tweet ? "SMDismissModalVC TweetComposeViewController" : "SMDismissModalVC");
        }
    }
}

// Four kinds of row need the network. When it is known to be missing they report the tap, show one
// alert and stop, which perform() signals with false.
TEST_F(ShareTest, OfflineTheOnlineRowsShowTheAlertAndDoNothingElse) {
    outside::Reachability::setForcedAnswer(false);
    ui::Application::sharedApplication().setURLOpenerProgram("");
    NotificationLog log;
    for (const char* type : {"Link", "ShareTwitter", "YoutubeVideo", "LikeFacebook"}) {
        SCOPED_TRACE(type);
        auto item = SMSectionItem::itemWithDictionary(
            row({{"Type", type}, {"IsVisible", true}, {"URL", "https://example.org/"}, {"TrackingKey", "Tapped"}}));
        EXPECT_FALSE(item->action()->perform());
        auto& alerts = ui::Application::sharedApplication().visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "No Internet Connection");
        EXPECT_EQ(alerts[0]->buttonTitles(), (std::vector<std::string>{"OK"}));
        // The alert is closed before the next type is tried; otherwise the next pass would find
        // two.
        alerts[0]->tapButtonAtIndex(0);
    }
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(ui::Application::sharedApplication().openedURLs().empty());
    // The event is reported before the check.
    EXPECT_EQ(events(), std::vector<std::string>(4, "Tapped"));
    // The instruction pages are part of the application: they open offline without an alert.
    auto instructions = SMSectionItem::itemWithDictionary(
        row({{"Type", "Instructions"}, {"IsVisible", true}, {"URL", "SM_Instructions_Page"}}));
    // The page is posted just as it would be online, and it is the first entry in the log, since
    // the four rows before it added none.
    EXPECT_TRUE(instructions->action()->perform());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"SMPushVC SMWebViewController"}));
    EXPECT_TRUE(ui::Application::sharedApplication().visibleAlerts().empty());
}

TEST_F(ShareTest, AnUnansweredCheckIsWaitedForAndASecondTapAddsNothing) {
    // Without a forced answer the action really has to ask. The cache is emptied too, because a
    // remembered answer would decide the matter at once and there would be no waiting to observe.
    outside::Reachability::setForcedAnswer(std::nullopt);
    outside::Reachability::resetCache();
    testsupport::SilentServer up;
    // Nothing listens on this port, so the second pass takes the unreachable path.
    const std::string down = "http://127.0.0.1:" + std::to_string(testsupport::closedPort());
    for (const std::string& server : {up.address("/"), down}) {
        SCOPED_TRACE(server);
        // The setting is in place before the action is made and performed, so the check goes to
        // this pass's server.
        testsupport::ScopedEnv video("TONESMITH_VIDEOSERVER", server);
        NotificationLog log;
        // Cast to the base class, because isWaitingForNetwork() is asked for through it.
        auto action = std::dynamic_pointer_cast<SMOnlineAction>(
            SMActionYoutubeVideo::actionWithDictionary(row({{"VideoId", "x"}, {"TrackingKey", "Video"}})));
        // Nobody has asked about the server yet: neither the page nor the alert comes at once.
        EXPECT_TRUE(action->perform());
        // The second tap finds a check already under way. It is accepted with true but starts no
        // second page or alert, as the counts below show.
        EXPECT_TRUE(action->perform());
        EXPECT_TRUE(action->isWaitingForNetwork());
        EXPECT_TRUE(log.lines.empty());
        EXPECT_TRUE(ui::Application::sharedApplication().visibleAlerts().empty());
        // Lets the check finish and its result be handled; up to here the outcome was open.
        ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(10));
        EXPECT_FALSE(action->isWaitingForNetwork());
        const bool reachable = server != down;
        // One page for two taps if the server was reached, otherwise no page and a single alert.
        EXPECT_EQ(log.lines, reachable ? std::vector<std::string>{"SMPushVC SMWebViewController"} : std::vector<std::string>{});
        auto& alerts = ui::Application::sharedApplication().visibleAlerts();
        ASSERT_EQ(alerts.size(), reachable ? 0u : 1u);
        if (!reachable) {
            EXPECT_EQ(alerts[0]->title(), "No Internet Connection");
            alerts[0]->tapButtonAtIndex(0);
        }
    }
    EXPECT_EQ(events(), std::vector<std::string>(4, "Video"));  // every tap is reported
}

namespace {

// Opens the share module over the fixture's root screen, so that taps go through the real screens
// and the notifications are acted on, not just logged.
class ModuleTest : public ShareTest {
protected:
    // Without a row the module comes from the screen slot, the way other screens obtain it. With a
    // row it is built directly and told which entry to start with. It is presented without
    // animation, and the short run of the loop lets it finish appearing.
    std::shared_ptr<SMShareViewController> open(std::optional<ui::IndexPath> start = std::nullopt) {
        auto module = start ? SMShareViewController::initWithParentViewController(root, *start, "Help Button - Selected")
                            : std::dynamic_pointer_cast<SMShareViewController>(screenSlots().shareModule());
        root->presentViewController(module, false);
        runLoop(0.1);
        return module;
    }
    // The list is the bottom screen of the stack, so this finds it even while a page lies on top.
    // The result is null if the bottom screen is of another class.
    std::shared_ptr<SMMainViewController> list(const std::shared_ptr<SMShareViewController>& module) {
        return std::dynamic_pointer_cast<SMMainViewController>(module->viewControllers().front());
    }
};

}  // namespace

// Goes through three rows in one session: a composer that is cancelled, a row without effect and a
// page. Each step relies on the module still being open after the one before.
TEST_F(ModuleTest, RowsPresentComposersAndPushPagesOnTheModulesStack) {
    auto module = open();
    ASSERT_TRUE(module);
    EXPECT_EQ(events(), (std::vector<std::string>{"Help Button - Selected"}));
    auto screen = list(module);
    ASSERT_TRUE(screen);
    EXPECT_EQ(module->navigationBar()->topItem()->rightBarButtonItem()->title(), "Close");

    screen->didSelectRowAtIndexPath(*screen->tableView(), {1, 0});  // e-mail
    // The loop runs after each tap so that presenting, pushing or dismissing is complete before
    // the stack is examined.
    runLoop();
    auto composer = std::dynamic_pointer_cast<outside::MailComposeViewController>(module->presentedViewController());
    ASSERT_TRUE(composer);
    composer->cancel();
    runLoop();
    EXPECT_EQ(module->presentedViewController(), nullptr);
    EXPECT_EQ(root->presentedViewController(), module);  // only the composer went

    screen->didSelectRowAtIndexPath(*screen->tableView(), {2, 2});  // newsletter: nothing
    runLoop();
    EXPECT_EQ(module->viewControllers().size(), 1u);
    // A row that does nothing must also give up its selection, or it would stay highlighted.
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());

    screen->didSelectRowAtIndexPath(*screen->tableView(), {0, 0});  // instructions
    runLoop();
    auto page = std::dynamic_pointer_cast<SMWebViewController>(module->topViewController());
    ASSERT_TRUE(page);
    // The module answers with the orientations of the page on top, here the upright value 2.
    EXPECT_EQ(module->supportedInterfaceOrientations(), 2u);
    // Close on the page closes the whole module, not only the page.
    page->navigationItem()->rightBarButtonItem()->sendAction();
    runLoop();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Closing from a page is reported like closing from the list, as the last event.
    EXPECT_EQ(events().back(), "Help Screen: Done Button - Selected");
}

TEST_F(ModuleTest, ANotificationFromAnywhereClosesTheModule) {
    auto module = open();
    ASSERT_EQ(root->presentedViewController(), module);
    // The post names neither a sender nor the module; an open module listens for it by name alone.
    foundation::NotificationCenter::defaultCenter().post(NotifiedDismissShareView);
    runLoop();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Posted again with nothing shown, it does nothing.
    foundation::NotificationCenter::defaultCenter().post(NotifiedDismissShareView);
}

// The list is still underneath: two screens on the stack, with the instruction page on top, so
// going back leads to the list.
TEST_F(ModuleTest, OpeningWithARowRunsItsActionAtOnce) {
    auto module = open(ui::IndexPath{0, 0});
    EXPECT_EQ(module->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SMWebViewController>(module->topViewController()));
}

// Writes a mail and lets Python's email package read it, so an encoding error that writer and
// reader could share inside this program would still be noticed.
TEST_F(ShareTest, TheSentMailReadsBackWithAnIndependentParser) {
    auto composer = std::make_shared<outside::MailComposeViewController>();
    // The name, the subject and the body hold characters outside ASCII, which mail headers and
    // bodies have to encode. Reading them back unchanged shows that the encoding and its labels
    // agree.
    composer->setToRecipients({"Jürgen <juergen@example.org>"});
    composer->setSubject("Klingeltöne – selbst gemacht ✓");
    // The second line is longer than 78 characters, so the writer may have to break it; the reader
    // must still get it back as one line.
    std::string body = "Grüße!\nA line that is rather long, longer than the seventy-eight characters a mail line should hold.\n";
    composer->setMessageBody(body, false);
    auto picture = ui::Image::imageWithContentsOfFile((bundle / "HelpMarkers@2x.png").string());
    ASSERT_TRUE(picture);
    // The JPEG bytes are kept, because their exact number is compared with what the parser
    // extracts.
    auto jpeg = outside::jpegRepresentation(*picture, 0.8);
    ASSERT_TRUE(jpeg);
    composer->addAttachmentData(*jpeg, SMActionEmail::kAttachmentType, SMActionEmail::kAttachmentName);
    composer->view();
    composer->send();
    ASSERT_TRUE(std::filesystem::exists(composer->sentFile()));
    EXPECT_EQ(composer->sentFile().parent_path(), foundation::Container::library() / "Outbox");
    EXPECT_EQ(composer->sentFile().extension(), ".eml");

    auto script = dir() / "read.py";
    // The script prints six lines for the checks below and writes the decoded attachment to its
    // second argument. The body is printed with repr, which turns its line breaks into visible \n
    // and so keeps it on one output line.
    std::ofstream(script) << R"(import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
print(m['Subject'])
print(m['To'])
print(m.get_content_type())
body = m.get_body(preferencelist=('plain',))
print(repr(body.get_content()))
att = [p for p in m.iter_attachments()]
print(len(att), att[0].get_filename(), att[0].get_content_type())
data = att[0].get_content()
print(len(data), data[:3].hex())
open(sys.argv[2], 'wb').write(data)
)";
    auto out = dir() / "attachment.jpg";
    auto r = testsupport::runTool({"python3", script.string(), composer->sentFile().string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Stops on a different number of lines, since each is then compared by its index.
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "Klingeltöne – selbst gemacht ✓");
    EXPECT_EQ(lines[1], "Jürgen <juergen@example.org>");
    EXPECT_EQ(lines[2], "multipart/mixed");
    // The expected text contains a backslash and an n, not a line break, because it is compared
    // with Python's repr output, quotes included.
    EXPECT_EQ(lines[3], "'Grüße!\\nA line that is rather long, longer than the seventy-eight characters a mail line should hold.\\n'");
    EXPECT_EQ(lines[4], "1 AttachedImage.jpg image/jpeg");
    // The same byte count as the encoded picture, and the bytes ff d8 ff with which a JPEG begins,
    // so decoding has neither lost nor added anything.
    EXPECT_EQ(lines[5], std::to_string(jpeg->size()) + " ffd8ff");
    // The attachment is the picture itself: ffprobe sees a JPEG of its size.
    auto probed = testsupport::runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=codec_name,width", "-of", "default=nw=1", out.string()});
    // ffprobe names the codec of a still JPEG mjpeg. The width is taken from the source picture,
    // so a replacement of the file does not break the test.
    EXPECT_EQ(probed.out, "codec_name=mjpeg\nwidth=" + std::to_string(picture->pixelWidth()) + "\n");
}

// The composers: what Send and Cancel report and write, and where availability comes from.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/Container.h"
#include "platform/outside/Composers.h"
#include "platform/outside/Settings.h"
#include "platform/ui/GraphicsContext.h"
#include "tests/support/Env.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Platform.h"
#include "tests/support/Tools.h"

namespace {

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
    testsupport::ManualMainLoop loop{100};
};

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

TEST_F(Composers, SendWritesIntoTheOutboxAndCancelWritesNothing) {
    auto delegate = std::make_shared<Mail>();
    auto cancelled = std::make_shared<outside::MailComposeViewController>();
    cancelled->setMailComposeDelegate(delegate);
    cancelled->view();
    cancelled->cancel();
    cancelled->send();  // a finished composer does nothing more
    EXPECT_EQ(delegate->results, (std::vector{outside::MailComposeResult::Cancelled}));
    EXPECT_FALSE(std::filesystem::exists(outside::outboxFolder()));

    std::vector<std::filesystem::path> sent;
    for (int i = 0; i < 2; ++i) {
        auto text = std::make_shared<outside::MessageComposeViewController>();
        text->setRecipients({"+49 170 1234567"});
        text->setBody("Try Tonesmith");
        text->view();
        text->send();
        sent.push_back(text->sentFile());
    }
    ASSERT_NE(sent[0], sent[1]);  // the same second, two files
    EXPECT_EQ(read(sent[1]), "To: +49 170 1234567\n\nTry Tonesmith\n");
    for (auto& e : std::filesystem::directory_iterator(outside::outboxFolder()))
        EXPECT_NE(e.path().extension(), ".part");  // nothing half-written stays

    auto mail = std::make_shared<outside::MailComposeViewController>();
    mail->setMailComposeDelegate(delegate);
    mail->setToRecipients({"not an address <"});
    mail->view();
    mail->send();
    EXPECT_EQ(delegate->results.back(), outside::MailComposeResult::Failed);
}

TEST_F(Composers, ATweetLongerThanATweetMayBeIsRefused) {
    outside::TweetComposeViewController tweet;
    EXPECT_TRUE(tweet.setInitialText(std::string(140, 'a')));
    EXPECT_FALSE(tweet.setInitialText(std::string(141, 'a')));
    EXPECT_EQ(tweet.text(), std::string(140, 'a'));
    // Characters, not bytes.
    std::string umlauts;
    for (int i = 0; i < 140; ++i) umlauts += "ü";
    EXPECT_TRUE(tweet.setInitialText(umlauts));
}

TEST_F(Composers, AvailabilityComesFromTheSettings) {
    EXPECT_TRUE(outside::MailComposeViewController::canSendMail());
    EXPECT_TRUE(outside::MessageComposeViewController::canSendText());
    EXPECT_TRUE(outside::TweetComposeViewController::canSendTweet());
    EXPECT_FALSE(outside::systemOffersClass("SLComposeViewController"));
    testsupport::ScopedEnv mail("TONESMITH_CANSENDMAIL", "false");
    testsupport::ScopedEnv text("TONESMITH_CANSENDTEXT", "false");
    testsupport::ScopedEnv tweet("TONESMITH_TWEETSERVICE", "false");
    EXPECT_FALSE(outside::MailComposeViewController::canSendMail());
    EXPECT_FALSE(outside::MessageComposeViewController::canSendText());
    EXPECT_FALSE(outside::TweetComposeViewController::canSendTweet());
}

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
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    auto path = dir() / "p.jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    auto r = testsupport::runTool({"ffmpeg", "-v", "error", "-i", path.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), 16u * 8 * 3);
    auto at = [&](int x, int y, int c) { return static_cast<unsigned char>(r.out[(y * 16 + x) * 3 + c]); };
    EXPECT_GT(at(2, 4, 0), 200);
    EXPECT_LT(at(2, 4, 1), 60);
    EXPECT_GT(at(13, 4, 1), 200);  // transparent became white
    auto onDemand = ui::Image::drawnOnDemand({4, 4}, 1, [](ui::GraphicsContext&, const ui::Rect&) {});
    ASSERT_TRUE(onDemand);
    EXPECT_FALSE(outside::jpegRepresentation(*onDemand, 0.8));  // no pixels to encode
}

/*
 * Checks how WebView turns HTML into plain text and how it loads files and strings. The text
 * conversion is a static call that needs no view or loop; loading is tested with a manual main
 * loop, which must run once before a requested page is there. Delegate lists the load events, so
 * the whole sequence is compared at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/WebView.h"
#include "tests/support/TempDir.h"
#include "views_support.h"

using namespace ui;

namespace {
// A finished load is logged with loadedURL(), which is empty for a string load.
class Delegate : public WebViewDelegate {
public:
    std::vector<std::string> events;
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView& w) override { events.push_back("finish " + w.loadedURL()); }
    void didFailLoadWithError(WebView&, const std::string&) override { events.push_back("fail"); }
};
}  // namespace

TEST(ViewsWebView, PlainTextFromHTML) {
    std::string title;
    // The script holds a paragraph tag in a string that must not count as text. Runs of blanks
    // become one space, a br breaks the line, the nbsp and number 33 entities are decoded, and the
    // last two, an unknown name and a malformed number, stay as written.
    std::string text = WebView::plainTextFromHTML(
        "<html><head><title> How  to </title><style>p{color:red}</style><script>var a='<p>';</script></head>"
        "<body><h1>Set a ringtone</h1><p>Open   Settings &amp; tap <b>Sounds</b>.<br>Then&nbsp;pick&#33;"
        "</p><!-- hidden --><iframe class=\"youtube-player\" src=\"http://www.example.com/embed/abc\"></iframe>"
        "&unknown; &#xZZ;</body></html>",
        &title);
    EXPECT_EQ(title, "How to");
    EXPECT_EQ(text, "Set a ringtone\nOpen Settings & tap Sounds.\nThen pick!\n[http://www.example.com/embed/abc]\n"
                    "&unknown; &#xZZ;");
}

TEST(ViewsWebView, LoadsFilesAndStringsAndReportsFailures) {
    testsupport::ManualMainLoop loop{100};
    testsupport::TempDir dir{"views-web"};
    auto page = dir / "Help.html";
    { std::ofstream(page) << "<p>Hello page</p>"; }

    auto web = WebView::create({0, 0, 320, 400});
    auto delegate = std::make_shared<Delegate>();
    web->setDelegate(delegate);
    auto url = foundation::URL::fileURL(page.string());
    web->loadRequest(url);
    EXPECT_TRUE(web->isLoading());
    loop.loop()->runOnce();
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->text(), "Hello page");
    EXPECT_EQ(web->loadedURL(), url.absoluteString());
    // The source is kept unchanged beside the text made from it.
    EXPECT_EQ(web->loadedHTML(), "<p>Hello page</p>");

    web->loadHTMLString("<div>video</div>");
    loop.loop()->runOnce();
    EXPECT_EQ(web->loadedURL(), "");
    EXPECT_EQ(web->text(), "video");

    web->loadRequest(foundation::URL::fileURL((dir / "Missing.html").string()));
    // Replaces the request above before the loop has run.
    web->loadRequest(*foundation::URL::fromString("http://example.com/page"));
    loop.loop()->runOnce();
    // The first request was superseded by the second; only the second reports, as a failure.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "finish " + url.absoluteString(), "start",
                                                          "finish ", "start", "start", "fail"}));
    EXPECT_EQ(web->text(), "video");  // a failed load keeps the page shown
}

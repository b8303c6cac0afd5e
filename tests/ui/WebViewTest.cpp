/*
 * Exercises a WebView against real pages on disk: loading, layout, drawing, link hit tests, taps
 * and scrolling. The fixture writes a small site into a folder, then puts the view into a window
 * with a delegate that records its callbacks. A request only starts a load; the result arrives
 * when the manual main loop runs, so the tests follow the order request, runOnce, inspect. Sizes
 * in the stylesheet and positions in the checks belong together, so a change to one must be
 * carried into the other.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ViewSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "tests/support/Platform.h"

using namespace ui;

namespace {

// Appends callbacks to one list in the order they arrive, so a test can compare the whole sequence
// at once. The finish entry reads loadedURL() during the callback, which also pins that the
// address is already current by then.
class PageDelegate : public WebViewDelegate {
public:
    std::vector<std::string> events;
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView& w) override { events.push_back("finish " + w.loadedURL()); }
    // The error text is dropped, so tests depend on a failure being reported and not on its
    // wording.
    void didFailLoadWithError(WebView&, const std::string&) override { events.push_back("fail"); }
};

// Parent folders are made first because an ofstream does not create them. The stream is a
// temporary, so the file is flushed and closed before the function returns and can be loaded
// straight away.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A page with a stylesheet, a picture, a coloured box at a known place and links of every kind.
class WebViewPage : public testsupport::PlatformTest {
protected:
    // The site sits one level below dir(), which leaves room for a file that exists but lies
    // outside the page's folder.
    void SetUp() override {
        PlatformTest::SetUp();
        site = dir() / "site";
        // The tests compute with these heights: the heading covers y 0 to 40, the box y 40 to 60
        // and x 0 to 50, and a paragraph of one line takes 20.
        write(site / "style.css",
              "body { margin: 0; font-family: sans-serif; font-size: 16px; }\n"
              "h1 { margin: 0; height: 40px; font-size: 20px; }\n"
              ".box { background-color: #ff0000; width: 50px; height: 20px; }\n"
              "p { margin: 0; line-height: 20px; }\n");
        auto green = Image::blank(30, 10);
        {
            // The block ends the context before the picture is saved below.
            GraphicsContext c(green);
            c.setFillColor(Color(0, 1, 0, 1));
            c.fillRect({0, 0, 30, 10});
        }
        // write() makes folders only for the text files; the picture is saved by writePNG, so its
        // folder is made here.
        std::filesystem::create_directories(site / "pics");
        // A fatal failure here ends SetUp, and the test body is then not run, so no test meets the
        // null window and web pointers.
        ASSERT_TRUE(green->writePNG((site / "pics" / "green.png").string()));
        write(site / "page.html",
              "<html><head><title> Help  page </title><link rel=\"stylesheet\" href=\"style.css\"></head><body>"
              "<h1>Set a ringtone</h1>"
              "<div class=\"box\"></div>"
              "<img src=\"pics/green.png\" width=\"30\" height=\"10\">"
              "<p>Open Settings &amp; tap <b>Sounds</b>.</p>"
              "<p><a href=\"second.html\">Next page</a></p>"
              "<p><a href=\"http://example.com/more\">On the web</a></p>"
              "<p><a href=\"../secret.html\">Outside</a></p>"
              "<p><a href=\"javascript:alert(1)\">Script</a></p>"
              "</body></html>");
        write(site / "second.html", "<html><body><p>Second page</p></body></html>");
        // The target of the page's "../secret.html" link really exists, so a refusal to show it
        // cannot be mistaken for a missing file.
        write(dir() / "secret.html", "<p>secret</p>");
        window = Window::create({0, 0, 320, 480});
        web = WebView::create({0, 0, 320, 480});
        window->addSubview(web);
        web->setDelegate(delegate);
    }

    // Loads a file of the site to completion and lays it out, so that link rectangles and the
    // content size can be read on return. It asserts nothing itself; the name is relative to the
    // site folder.
    void load(const std::string& name) {
        web->loadRequest(foundation::URL::fileURL((site / name).string()));
        loop.loop()->runOnce();
        web->layoutIfNeeded();
    }

    // Declared before the views, so it is constructed ahead of them and outlives the fixture's
    // pointers to them.
    testsupport::ManualMainLoop loop{100};
    std::filesystem::path site;
    std::shared_ptr<Window> window;
    std::shared_ptr<WebView> web;
    std::shared_ptr<PageDelegate> delegate = std::make_shared<PageDelegate>();
};

}  // namespace

// The delegate's list is never cleared, so the final comparison covers all four requests: two that
// finish, one superseded and one that fails, seven entries in total.
TEST_F(WebViewPage, LoadsFilesAndStringsAndReportsFailures) {
    auto url = foundation::URL::fileURL((site / "second.html").string());
    web->loadRequest(url);
    // Nothing has run the loop yet, so the load must still be pending here.
    EXPECT_TRUE(web->isLoading());
    loop.loop()->runOnce();
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->text(), "Second page");
    EXPECT_EQ(web->loadedURL(), url.absoluteString());

    web->loadHTMLString("<div>video <iframe src=\"http://example.com/embed/abc\" width=\"320\" height=\"290\"></iframe></div>");
    loop.loop()->runOnce();
    // A page given as a string has no address, which is why its entry in the event list is "finish
    // " with nothing after the space.
    EXPECT_EQ(web->loadedURL(), "");
    EXPECT_EQ(web->text(), "video\n[http://example.com/embed/abc]");
    // The frame keeps the size its attributes give, and a tap on it follows its address.
    ASSERT_EQ(web->links().size(), 1u);
    ASSERT_EQ(web->links()[0].rects.size(), 1u);
    EXPECT_EQ(web->links()[0].rects[0].size, (Size{320, 290}));

    // Both requests are made before the loop runs, so two starts are recorded back to back.
    web->loadRequest(foundation::URL::fileURL((site / "Missing.html").string()));
    web->loadRequest(*foundation::URL::fromString("http://example.com/page"));
    loop.loop()->runOnce();
    // The first request was superseded by the second; only the second reports, as a failure.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "finish " + url.absoluteString(), "start",
                                                          "finish ", "start", "start", "fail"}));
    EXPECT_EQ(web->text(), "video\n[http://example.com/embed/abc]");  // a failed load keeps the page shown
}

TEST_F(WebViewPage, LaysOutTheStyledPageAndDrawsItsBoxesAndPictures) {
    load("page.html");
    EXPECT_EQ(web->title(), "Help page");
    EXPECT_EQ(web->text(),
              "Set a ringtone\nOpen Settings & tap Sounds.\nNext page\nOn the web\nOutside\nScript");
    // The stylesheet's heights: heading 40, box 20, picture line, then five 20-point paragraphs.
    EXPECT_GE(web->documentHeight(), 40 + 20 + 10 + 5 * 20);
    // The picture is 10 high but shares its line with font metrics, so the line may take 10 to
    // just under 30; the total must lie from 170 up to, but not including, 190.
    EXPECT_LT(web->documentHeight(), 40 + 20 + 30 + 5 * 20);
    EXPECT_EQ(web->contentSize().height, web->documentHeight());

    // The context matches the view's size at scale 1, so the coordinates sampled below are layout
    // points.
    GraphicsContext c({320, 480}, 1);
    web->drawRect(c, web->bounds());
    auto image = c.imageFromContext();
    EXPECT_EQ(image->colorAt(10, 50), Color(1, 0, 0, 1));   // the red box below the heading
    EXPECT_EQ(image->colorAt(70, 50).alpha(), 0);            // the box is 50 points wide
    // The picture from the page's folder sits on the line below the box.
    int greenRows = 0;
    // The picture's exact row depends on its line's baseline, so 30 rows below the box are scanned
    // at x 5, inside its 30-point width, and exactly its 10 rows must be pure green.
    for (int y = 60; y < 90; ++y) greenRows += image->colorAt(5, y) == Color(0, 1, 0, 1);
    EXPECT_EQ(greenRows, 10);
}

TEST_F(WebViewPage, HitTestsLinksWhereTheyAreLaidOut) {
    load("page.html");
    auto next = web->linkWithText("Next page");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->href, "second.html");
    ASSERT_FALSE(next->rects.empty());
    Rect r = next->rects.front();
    EXPECT_GT(r.y(), 70);   // below the heading, the box and the picture
    EXPECT_LT(r.x(), 5);
    EXPECT_EQ(web->linkAtPoint(r.center()), std::optional<std::string>("second.html"));
    double right = 0;
    // A link can have several rectangles, so its right edge is the largest maxX among them.
    for (auto& box : next->rects) right = std::max(right, box.maxX());
    EXPECT_EQ(web->linkAtPoint({right - 2, r.midY()}), std::optional<std::string>("second.html"));
    EXPECT_EQ(web->linkAtPoint({right + 10, r.midY()}), std::nullopt);  // beside the link's text
    EXPECT_EQ(web->linkAtPoint({10, 20}), std::nullopt);                   // the heading
    auto web2 = web->linkWithText("On the web");
    ASSERT_TRUE(web2);
    // Half a point of slack allows for fractional line positions.
    EXPECT_GE(web2->rects.front().y(), r.maxY() - 0.5);
}

TEST_F(WebViewPage, FollowsTappedLinksOnlyWhereTheyMayGo) {
    struct Case {
        const char* text;
        std::string expectedURL;  // the page shown afterwards
        std::vector<std::string> opened;
    };
    const std::string page = foundation::URL::fileURL((site / "page.html").string()).absoluteString();
    // One case per outcome: a file in the page's folder replaces the page, a web address goes to
    // the application's opener while the page stays, and the last two do neither.
    const Case cases[] = {
        {"Next page", foundation::URL::fileURL((site / "second.html").string()).absoluteString(), {}},
        {"On the web", page, {"http://example.com/more"}},
        {"Outside", page, {}},
        {"Script", page, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The application is shared between cases; without a reset the address opened by the
        // second case would still be listed when the third expects none.
        Application::sharedApplication().reset();
        Application::sharedApplication().setURLOpenerProgram("");
        load("page.html");
        auto link = web->linkWithText(c.text);
        ASSERT_TRUE(link);
        // The tap is given to the window, so the link's centre is first converted out of the
        // view's own coordinates.
        window->tap(web->convertPointToView(link->rects.front().center(), nullptr));
        loop.loop()->runOnce();
        EXPECT_EQ(web->loadedURL(), c.expectedURL);
        std::vector<std::string> opened;
        for (auto& u : Application::sharedApplication().openedURLs()) opened.push_back(u.absoluteString());
        EXPECT_EQ(opened, c.opened);
    }
    EXPECT_TRUE(logged("lies outside the page's folder"));
}

TEST_F(WebViewPage, ScrollsALongPageAndTapsLinksWhereTheyAreShown) {
    // Sixty lines of 20 make 1200, and the link's paragraph comes on top, hence a content height
    // above 1200.
    std::string html = "<html><body style=\"margin:0\">";
    for (int i = 0; i < 60; ++i) html += "<p style=\"margin:0;height:20px\">Line " + std::to_string(i) + "</p>";
    html += "<p><a href=\"second.html\">Bottom link</a></p></body></html>";
    write(site / "long.html", html);
    load("long.html");
    EXPECT_GT(web->contentSize().height, 1200);
    EXPECT_TRUE(web->canScrollVertically());
    // Content height less the view's 480 is the furthest offset, which brings the last paragraph
    // to the bottom of the view.
    web->setContentOffset({0, web->contentSize().height - 480});
    auto link = web->linkWithText("Bottom link");
    ASSERT_TRUE(link);
    // Content coordinates are the bounds', so the link's place on screen moves with the offset.
    window->tap(web->convertPointToView(link->rects.front().center(), nullptr));
    loop.loop()->runOnce();
    EXPECT_EQ(web->text(), "Second page");
}

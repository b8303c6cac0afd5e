#pragma once
// A web view: lays out and draws real HTML and CSS pages (litehtml through our cairo/pango
// container), scrolls them vertically and follows the links tapped in them. Pages come from file
// URLs or HTML strings; pictures and stylesheets are read only from the page's own folder tree.
// A tapped link to another local page loads in this view; an http/https link goes to the
// application's URL opening; every other scheme is ignored.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class WebView;
class HtmlDocument;

enum class WebViewNavigationType { LinkClicked = 0, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// Every method is optional. Load results are delivered on the main run loop after the load call.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoadWithRequest(WebView& webView, const foundation::URL& url,
                                            WebViewNavigationType type) {
        (void)webView;
        (void)url;
        (void)type;
        return true;
    }
    virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
    virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
    virtual void didFailLoadWithError(WebView& webView, const std::string& error) {
        (void)webView;
        (void)error;
    }
};

// A link of the shown page: where it goes, its text and where it lies (content coordinates).
struct WebLink {
    std::string href;
    std::string text;
    std::vector<Rect> rects;
};

class WebView : public ScrollView {
public:
    // Pages larger than this are refused (a help page is a few kilobytes).
    static constexpr std::size_t kMaxPageSize = 4u << 20;

    WebView();
    explicit WebView(const Rect& frame);
    ~WebView() override;
    static std::shared_ptr<WebView> create(const Rect& frame = {}) { return std::make_shared<WebView>(frame); }
    TS_CLASS_NAME(WebView)

    // Not retained.
    std::shared_ptr<WebViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // Loads a page. File URLs are read from disk; other schemes fail the load (this view shows
    // local pages only; outside addresses go to the application's URL opening).
    void loadRequest(const foundation::URL& url);
    // Shows an HTML string; relative references resolve against `baseURL` (a file URL), and
    // without one nothing relative is read.
    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    void stopLoading();
    void reload();
    bool isLoading() const { return m_loading; }

    // What was loaded last: the URL (empty for an HTML string) and the HTML text.
    const std::string& loadedURL() const { return m_loadedURL; }
    const std::string& loadedHTML() const { return m_loadedHTML; }
    // The page's visible text, one line per block, and its title.
    const std::string& text() const { return m_text; }
    const std::string& title() const { return m_title; }
    // The page's links (anchors with an address, embedded frames) as laid out now.
    const std::vector<WebLink>& links() const { return m_links; }
    // The first link whose text is `text`, if any.
    std::optional<WebLink> linkWithText(const std::string& text) const;
    // The address of the link at a point in content coordinates, if any.
    std::optional<std::string> linkAtPoint(Point contentPoint) const;
    // Follows a link as a tap does: resolves `href` against the page and loads or opens it.
    // False when it leads nowhere this view may go.
    bool followLink(const std::string& href);
    // The height of the laid-out page in points.
    double documentHeight() const;

    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool on) { m_scalesPageToFit = on; }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    // Keys: scalesPageToFit. Plus the ScrollView keys.
    bool setNibProperty(const std::string& key, const foundation::Value& value) override;

private:
    void finishLoad(const std::string& url, const std::string& html, const std::string& baseURL,
                    const std::string& error);
    void layoutDocument();
    std::weak_ptr<WebViewDelegate> m_delegate;
    std::string m_loadedURL;
    std::string m_loadedHTML;
    std::string m_baseURL;
    std::string m_text;
    std::string m_title;
    std::vector<WebLink> m_links;
    std::unique_ptr<HtmlDocument> m_document;
    double m_laidOutWidth = -1;
    bool m_loading = false;
    bool m_scalesPageToFit = false;
    unsigned m_loadGeneration = 0;
    // A touch that has not moved far enough to scroll is a tap.
    bool m_tapCandidate = false;
    Point m_tapStart;
};

}  // namespace ui

#pragma once
// A web view that shows a page's text: it loads a file URL or an HTML string, keeps what it
// loaded, and draws the page's text as plain wrapped text (tags dropped, entities decoded).
#include <memory>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace ui {

class WebView;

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

class WebView : public View {
public:
    WebView();
    explicit WebView(const Rect& frame);
    ~WebView() override;
    static std::shared_ptr<WebView> create(const Rect& frame = {}) { return std::make_shared<WebView>(frame); }
    TS_CLASS_NAME(WebView)

    // Not retained.
    std::shared_ptr<WebViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // Loads a page. File URLs are read from disk; other schemes are recorded as loaded but their
    // content is not fetched (the page shows the address). A missing file fails the load.
    void loadRequest(const foundation::URL& url);
    // Shows an HTML string; relative links would resolve against `baseURL`.
    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    void stopLoading();
    void reload();
    bool isLoading() const { return m_loading; }

    // What was loaded last: the URL (empty for an HTML string) and the HTML text.
    const std::string& loadedURL() const { return m_loadedURL; }
    const std::string& loadedHTML() const { return m_loadedHTML; }
    // The page's visible text (also the document title is left out).
    const std::string& text() const { return m_text; }
    const std::string& title() const { return m_title; }
    // The text of an HTML document: tags dropped, block elements as line breaks, entities decoded,
    // script and style content left out, runs of white space collapsed.
    static std::string plainTextFromHTML(const std::string& html, std::string* title = nullptr);

    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool on) { m_scalesPageToFit = on; }
    const Font& font() const { return m_font; }
    void setFont(const Font& font) { m_font = font; setNeedsDisplay(); }

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    // Keys: scalesPageToFit. Plus the View keys.
    bool setNibProperty(const std::string& key, const foundation::Value& value) override;

private:
    void finishLoad(const std::string& url, const std::string& html, const std::string& error);
    std::weak_ptr<WebViewDelegate> m_delegate;
    std::string m_loadedURL;
    std::string m_loadedHTML;
    std::string m_text;
    std::string m_title;
    bool m_loading = false;
    bool m_scalesPageToFit = false;
    unsigned m_loadGeneration = 0;
    Font m_font = Font::systemFontOfSize(14);
};

}  // namespace ui

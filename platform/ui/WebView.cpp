/*
 * Shows a local HTML page, or one given as a string, as the scrolling content of a scroll view.
 * Both kinds of load take a new number from m_loadGeneration and post their result to the main
 * thread, where finishLoad turns it into a document if the number is still current. Layout then
 * sets the scroll view's content size and the link rectangles, which drawing and tapping rely on.
 * A tap on a link either hands a web address to the application or loads another local page
 * through the same path.
 */
#include "platform/ui/WebView.h"

#include <cmath>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/HtmlDocument.h"

namespace ui {

namespace fs = std::filesystem;

namespace {

// Where a page may read from: the bundle when the page lies in it, else the page's own folder.
fs::path readableRootFor(const fs::path& page) {
    // Compared by path text alone, so both sides are normalized first. With the bundle at
    // /app/res, a page in /app/res/help gives "help" and may read the whole bundle; one in
    // /app/other gives "../other" and is kept to its own folder. A page directly in the bundle
    // gives ".", which also counts as inside.
    fs::path folder = page.parent_path().lexically_normal();
    fs::path bundle = fs::absolute(foundation::Bundle::mainBundle().bundlePath()).lexically_normal();
    auto rel = folder.lexically_relative(bundle);
    if (!rel.empty() && *rel.begin() != "..") return bundle;
    return folder;
}

bool isWebScheme(const std::string& href) {
    auto url = foundation::URL::fromString(href);
    if (!url) return false;
    auto scheme = url->scheme();
    return scheme == "http" || scheme == "https";
}

}  // namespace

WebView::WebView() : WebView(Rect{}) {}

WebView::WebView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
    setShowsHorizontalScrollIndicator(false);
    setAlwaysBounceVertical(true);
    setClipsToBounds(true);
}

WebView::~WebView() = default;

void WebView::finishLoad(const std::string& url, const std::string& html, const std::string& baseURL,
                         const std::string& error) {
    // Cleared before any delegate call, so a delegate that starts another load from its callback
    // does not have the flag wiped afterwards.
    m_loading = false;
    if (!error.empty()) {
        // The document, its links and the remembered address stay as they were, so the previous
        // page remains on show.
        if (auto d = delegate()) d->didFailLoadWithError(*this, error);
        return;
    }
    m_loadedURL = url;
    m_loadedHTML = html;
    m_baseURL = baseURL;
    // Both stay empty when the base is not a file URL.
    fs::path folder, root;
    if (auto base = foundation::URL::fromString(baseURL); base && base->isFileURL()) {
        fs::path page = fs::absolute(base->path()).lexically_normal();
        folder = page.parent_path();
        root = readableRootFor(page);
    }
    auto document = HtmlDocument::make(html, folder, root);
    if (!document) {
        if (auto d = delegate()) d->didFailLoadWithError(*this, document.message());
        return;
    }
    m_document = std::move(*document);
    m_title = m_document->title();
    m_text = m_document->text();
    // No real width is -1, so the new document is laid out even when the view is as wide as it was
    // for the last one.
    m_laidOutWidth = -1;
    layoutDocument();
    setContentOffset({0, 0});
    setNeedsDisplay();
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::layoutDocument() {
    if (!m_document) {
        m_links.clear();
        return;
    }
    double width = bounds().width();
    // Only the width triggers a new layout: going from 320x480 to 320x400 keeps the current one.
    // finishLoad resets the stored width to get past this test.
    if (width == m_laidOutWidth) return;
    m_laidOutWidth = width;
    double height = m_document->layout(width, bounds().height());
    setContentSize({width, height});
    m_links = m_document->links();
    setNeedsDisplay();
}

void WebView::layoutSubviews() {
    ScrollView::layoutSubviews();
    layoutDocument();
}

double WebView::documentHeight() const { return m_document ? m_document->height() : 0; }

void WebView::loadRequest(const foundation::URL& url) {
    // Asked before the generation changes, so a refused request leaves a load already under way
    // untouched.
    if (auto d = delegate())
        if (!d->shouldStartLoadWithRequest(*this, url, WebViewNavigationType::Other)) return;
    // If one load takes number 1 and a second takes 2 before the first is delivered, the first
    // finds 2 instead of 1 and drops its result.
    unsigned gen = ++m_loadGeneration;
    m_loading = true;
    std::string html, error;
    if (url.isFileURL()) {
        std::error_code ec;
        // The size is checked before reading, so an oversized file is never brought into memory,
        // and again on the bytes read, since the file can grow in between.
        auto size = fs::file_size(url.path(), ec);
        auto bytes = ec || size > kMaxPageSize ? foundation::Result<std::string>::failure("") : foundation::readFile(url.path());
        if (!ec && size > kMaxPageSize) {
            error = "The page is too large to show: " + url.path();
        } else if (!bytes || bytes->size() > kMaxPageSize) {
            error = "The file could not be opened: " + url.path();
        } else {
            html = std::move(*bytes);
        }
    } else {
        error = "Only local pages can be shown: " + url.absoluteString();
    }
    std::string address = url.absoluteString();
    std::weak_ptr<WebView> w = std::static_pointer_cast<WebView>(weak_from_this().lock());
    // The delegate may stop or replace the load here; the number captured below then no longer
    // matches. Errors found above are also delivered by the posted call, not from here.
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    foundation::postToMainIfAlive(w, [gen, address, html, error](WebView& self) {
        // The address serves as the base too, so relative links start from the page's folder.
        if (self.m_loadGeneration != gen) return;  // superseded or stopped
        self.finishLoad(address, html, address, error);
    });
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    unsigned gen = ++m_loadGeneration;
    m_loading = true;
    std::weak_ptr<WebView> w = std::static_pointer_cast<WebView>(weak_from_this().lock());
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    foundation::postToMainIfAlive(w, [gen, html, baseURL](WebView& self) {
        if (self.m_loadGeneration != gen) return;
        // The empty address makes reload fall back to the kept HTML.
        self.finishLoad("", html, baseURL, "");
    });
}

void WebView::stopLoading() {
    // A result already posted cannot be withdrawn; changing the number makes it ignored on
    // arrival.
    ++m_loadGeneration;
    m_loading = false;
}

void WebView::reload() {
    // A page with an address is read from its file again, so edits show up. These fields change
    // only on a load that delivered its text, so after a failed read this reloads the earlier
    // page.
    if (!m_loadedURL.empty()) {
        if (auto url = foundation::URL::fromString(m_loadedURL)) return loadRequest(*url);
    }
    if (!m_loadedHTML.empty()) loadHTMLString(m_loadedHTML, m_baseURL);
}

std::optional<WebLink> WebView::linkWithText(const std::string& text) const {
    // A link without rectangles has no place on the page to tap, so the search goes on to a later
    // one with the same text.
    for (auto& link : m_links)
        if (link.text == text && !link.rects.empty()) return link;
    return std::nullopt;
}

std::optional<std::string> WebView::linkAtPoint(Point p) const {
    for (auto& link : m_links)
        for (auto& r : link.rects)
            if (r.contains(p)) return link.href;
    return std::nullopt;
}

// True for a local page means that loading was requested, not that it succeeded; a failure comes
// later through finishLoad.
bool WebView::followLink(const std::string& href) {
    if (href.empty() || href[0] == '#') return false;
    if (isWebScheme(href)) {
        // isWebScheme has already parsed this same string, so the result can be dereferenced
        // unchecked.
        auto url = foundation::URL::fromString(href);
        if (auto d = delegate())
            if (!d->shouldStartLoadWithRequest(*this, *url, WebViewNavigationType::LinkClicked)) return false;
        return Application::sharedApplication().openURL(*url);
    }
    if (!m_document) return false;
    auto path = m_document->resolveLocal(href);
    if (!path) {
        foundation::LogString("web view: the link " + href + " leads nowhere this view may go");
        return false;
    }
    auto url = foundation::URL::fileURL(path->string());
    if (auto d = delegate())
        if (!d->shouldStartLoadWithRequest(*this, url, WebViewNavigationType::LinkClicked)) return false;
    // The delegate has been asked already; load without asking again.
    auto delegateNow = m_delegate;
    m_delegate.reset();
    loadRequest(url);
    m_delegate = delegateNow;
    return true;
}

void WebView::drawRect(GraphicsContext& context, const Rect& rect) {
    if (!m_document) return;
    // Catches a width change that no layout pass has handled yet; at an unchanged width it returns
    // at once.
    layoutDocument();
    context.saveGState();
    context.clipToRect(rect);
    m_document->draw(context.cairo(), rect);
    context.restoreGState();
}

void WebView::touchesBegan(const TouchSet& touches) {
    m_tapCandidate = touches.size() == 1;
    if (m_tapCandidate) m_tapStart = touches.front()->locationInView(this);
    ScrollView::touchesBegan(touches);
}

void WebView::touchesMoved(const TouchSet& touches) {
    ScrollView::touchesMoved(touches);
    // A finger that scrolled the page did not tap a link.
    if (isDragging() || touches.size() != 1) m_tapCandidate = false;
}

void WebView::touchesEnded(const TouchSet& touches) {
    // The dragging state and the finger's position are taken before the scroll view handles the
    // end of the touch, which may change them. The link is followed last, once scrolling has
    // finished with the touch.
    bool tap = m_tapCandidate && !isDragging() && touches.size() == 1;
    Point at = tap ? touches.front()->locationInView(this) : Point{};
    m_tapCandidate = false;
    ScrollView::touchesEnded(touches);
    if (!tap) return;
    if (auto href = linkAtPoint(at)) followLink(*href);
}

bool WebView::setNibProperty(const std::string& key, const foundation::Value& value) {
    if (key == "scalesPageToFit") {
        setScalesPageToFit(value.asBool());
        return true;
    }
    return ScrollView::setNibProperty(key, value);
}

}  // namespace ui

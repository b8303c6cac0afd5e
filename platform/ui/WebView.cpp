#include "platform/ui/WebView.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/GraphicsContext.h"

namespace ui {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void appendUtf8(std::string& out, unsigned long cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes one entity starting at s[i] == '&'; advances i past it. Unknown entities stay as text.
void decodeEntity(const std::string& s, size_t& i, std::string& out) {
    size_t semi = s.find(';', i);
    if (semi == std::string::npos || semi - i > 10) {
        out += '&';
        ++i;
        return;
    }
    std::string name = s.substr(i + 1, semi - i - 1);
    static const std::pair<const char*, unsigned long> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0},
        {"copy", 0xA9}, {"reg", 0xAE}, {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
    };
    if (!name.empty() && name[0] == '#') {
        char* end = nullptr;
        unsigned long cp = name.size() > 1 && (name[1] == 'x' || name[1] == 'X') ? std::strtoul(name.c_str() + 2, &end, 16)
                                                                                 : std::strtoul(name.c_str() + 1, &end, 10);
        if (end && *end == '\0' && name.size() > 1) {
            appendUtf8(out, cp == 0xA0 ? ' ' : cp);
            i = semi + 1;
            return;
        }
    }
    for (auto& [n, cp] : named) {
        if (name == n) {
            appendUtf8(out, cp == 0xA0 ? ' ' : cp);
            i = semi + 1;
            return;
        }
    }
    out += '&';
    ++i;
}

std::string attribute(const std::string& tag, const std::string& name) {
    std::string l = lower(tag);
    size_t p = l.find(name + "=");
    if (p == std::string::npos) return {};
    p += name.size() + 1;
    if (p >= tag.size()) return {};
    char q = tag[p];
    if (q == '"' || q == '\'') {
        size_t e = tag.find(q, p + 1);
        return tag.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
    }
    size_t e = tag.find_first_of(" \t\r\n>", p);
    return tag.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

}  // namespace

std::string WebView::plainTextFromHTML(const std::string& html, std::string* title) {
    static const char* blocks[] = {"p", "div", "br", "h1", "h2", "h3", "h4", "h5", "h6", "li", "tr", "ul", "ol",
                                   "table", "section", "header", "footer", "article", "blockquote", "pre", "hr",
                                   "dt", "dd", "center", "iframe"};
    std::string raw;
    std::string titleText;
    bool inTitle = false;
    size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            if (html.compare(i, 4, "<!--") == 0) {
                size_t e = html.find("-->", i + 4);
                i = e == std::string::npos ? html.size() : e + 3;
                continue;
            }
            size_t e = html.find('>', i);
            if (e == std::string::npos) break;
            std::string tag = html.substr(i + 1, e - i - 1);
            i = e + 1;
            bool closing = !tag.empty() && tag[0] == '/';
            std::string name = lower(tag.substr(closing ? 1 : 0));
            name = name.substr(0, name.find_first_of(" \t\r\n/"));
            if (!closing && (name == "script" || name == "style")) {
                size_t end = lower(html).find("</" + name, i);
                i = end == std::string::npos ? html.size() : end;
                continue;
            }
            if (name == "title") {
                inTitle = !closing;
                continue;
            }
            if (std::find(std::begin(blocks), std::end(blocks), name) != std::end(blocks)) raw += '\n';
            if (!closing && name == "iframe") {
                std::string src = attribute(tag, "src");
                if (!src.empty()) raw += "[" + src + "]\n";
            }
            continue;
        }
        std::string& target = inTitle ? titleText : raw;
        if (c == '&') {
            decodeEntity(html, i, target);
            continue;
        }
        target += c;
        ++i;
    }
    // Collapse white space inside lines; drop empty lines.
    std::istringstream lines(raw);
    std::string line, out;
    while (std::getline(lines, line, '\n')) {
        std::string collapsed;
        bool space = false;
        for (char ch : line) {
            if (std::isspace(static_cast<unsigned char>(ch))) {
                space = !collapsed.empty();
                continue;
            }
            if (space) collapsed += ' ';
            space = false;
            collapsed += ch;
        }
        if (collapsed.empty()) continue;
        if (!out.empty()) out += '\n';
        out += collapsed;
    }
    if (title) {
        std::string t;
        bool space = false;
        for (char ch : titleText) {
            if (std::isspace(static_cast<unsigned char>(ch))) {
                space = !t.empty();
                continue;
            }
            if (space) t += ' ';
            space = false;
            t += ch;
        }
        *title = t;
    }
    return out;
}

WebView::WebView() { setBackgroundColor(Color::whiteColor()); }
WebView::WebView(const Rect& frame) : View(frame) { setBackgroundColor(Color::whiteColor()); }
WebView::~WebView() = default;

void WebView::finishLoad(const std::string& url, const std::string& html, const std::string& error) {
    m_loading = false;
    m_loadedURL = url;
    if (error.empty()) {
        m_loadedHTML = html;
        m_text = plainTextFromHTML(html, &m_title);
    }
    setNeedsDisplay();
    if (auto d = delegate()) {
        if (error.empty())
            d->webViewDidFinishLoad(*this);
        else
            d->didFailLoadWithError(*this, error);
    }
}

void WebView::loadRequest(const foundation::URL& url) {
    if (auto d = delegate())
        if (!d->shouldStartLoadWithRequest(*this, url, WebViewNavigationType::Other)) return;
    unsigned gen = ++m_loadGeneration;
    m_loading = true;
    std::string html, error;
    if (url.isFileURL()) {
        std::ifstream in(url.path(), std::ios::binary);
        if (!in) {
            error = "The file could not be opened: " + url.path();
        } else {
            std::ostringstream ss;
            ss << in.rdbuf();
            html = ss.str();
        }
    } else {
        error = "Only local pages can be shown: " + url.absoluteString();
    }
    std::string address = url.absoluteString();
    auto weak = std::static_pointer_cast<WebView>(weak_from_this().lock());
    std::weak_ptr<WebView> w = weak;
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    foundation::RunLoop::main().post([w, gen, address, html, error] {
        auto self = w.lock();
        if (!self || self->m_loadGeneration != gen) return;  // superseded or stopped
        self->finishLoad(address, html, error);
    });
}

void WebView::loadHTMLString(const std::string& html, const std::string&) {
    unsigned gen = ++m_loadGeneration;
    m_loading = true;
    std::weak_ptr<WebView> w = std::static_pointer_cast<WebView>(weak_from_this().lock());
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    foundation::RunLoop::main().post([w, gen, html] {
        auto self = w.lock();
        if (!self || self->m_loadGeneration != gen) return;
        self->finishLoad("", html, "");
    });
}

void WebView::stopLoading() {
    ++m_loadGeneration;
    m_loading = false;
}

void WebView::reload() {
    if (!m_loadedURL.empty()) {
        if (auto url = foundation::URL::fromString(m_loadedURL)) return loadRequest(*url);
    }
    if (!m_loadedHTML.empty()) loadHTMLString(m_loadedHTML);
}

void WebView::drawRect(GraphicsContext& context, const Rect&) {
    if (m_text.empty()) return;
    Rect b = bounds().insetBy(8, 8);
    context.clipToRect(bounds());
    context.drawText(m_text, b, m_font, Color::blackColor(), TextAlignment::Left, 0, LineBreakMode::WordWrap);
}

bool WebView::setNibProperty(const std::string& key, const foundation::Value& value) {
    if (key == "scalesPageToFit") {
        setScalesPageToFit(value.asBool());
        return true;
    }
    return View::setNibProperty(key, value);
}

}  // namespace ui

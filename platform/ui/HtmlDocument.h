#pragma once
// One HTML page laid out by litehtml and drawn through cairo and pango: the document container
// behind the web view. Pictures and stylesheets the page names are read only from inside its
// readable folder; nothing is fetched from the network.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

typedef struct _cairo cairo_t;

namespace ui {

struct WebLink;

class HtmlDocument {
public:
    // `pageFolder` is where relative references start (empty: none resolve); `readableRoot` is the
    // folder no read may leave.
    HtmlDocument(const std::string& html, std::filesystem::path pageFolder, std::filesystem::path readableRoot);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    // Lays the page out for a viewport of that size (points); returns the page's height.
    double layout(double width, double viewportHeight);
    double height() const;
    // Draws the part `clip` (page coordinates) with the page's origin at cairo's origin.
    void draw(cairo_t* cr, const Rect& clip);

    const std::string& title() const;
    // The visible text, one line per block, white space collapsed.
    std::string text() const;
    // Anchors with an address and embedded frames, with where they lie now.
    std::vector<WebLink> links() const;

    // `href` resolved against the page folder when it names a file inside the readable root.
    std::optional<std::filesystem::path> resolveLocal(const std::string& href) const;

    // The user-agent stylesheet every page starts from.
    static const char* defaultStylesheet();

private:
    class Container;
    std::unique_ptr<Container> m_container;
};

}  // namespace ui

#pragma once
// One HTML page laid out and drawn through cairo and pango: the document behind the web view.
// Pictures and stylesheets the page names are read only from inside its readable folder; nothing
// is fetched from the network. The layout engine lives in the html module, loaded on first use.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/ui/Geometry.h"

typedef struct _cairo cairo_t;

namespace ui {

struct WebLink;

class HtmlDocument {
public:
    // `pageFolder` is where relative references start (empty: none resolve); `readableRoot` is the
    // folder no read may leave. An error when the HTML engine cannot be loaded.
    static foundation::Result<std::unique_ptr<HtmlDocument>> make(const std::string& html,
                                                                 std::filesystem::path pageFolder,
                                                                 std::filesystem::path readableRoot);
    virtual ~HtmlDocument() = default;
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    // Lays the page out for a viewport of that size (points); returns the page's height.
    virtual double layout(double width, double viewportHeight) = 0;
    virtual double height() const = 0;
    // Draws the part `clip` (page coordinates) with the page's origin at cairo's origin.
    virtual void draw(cairo_t* cr, const Rect& clip) = 0;

    virtual const std::string& title() const = 0;
    // The visible text, one line per block, white space collapsed.
    virtual std::string text() const = 0;
    // Anchors with an address and embedded frames, with where they lie now.
    virtual std::vector<WebLink> links() const = 0;

    // `href` resolved against the page folder when it names a file inside the readable root.
    virtual std::optional<std::filesystem::path> resolveLocal(const std::string& href) const = 0;

    // The user-agent stylesheet every page starts from.
    static const char* defaultStylesheet();

protected:
    HtmlDocument() = default;
};

}  // namespace ui

/*
 * Turns HTML text into a laid-out page without containing any layout code: the factory asks the
 * module loader for the engine interface and passes the text and both folders on to it. What comes
 * back is an abstract document, so callers work through its virtual methods and need no header
 * from the engine's side. The built-in stylesheet is kept here as plain text and handed out
 * through a static accessor, which works whether or not the engine has been loaded.
 */
#include "platform/ui/HtmlDocument.h"

#include <tuple>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Module.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Font.h"
#include "platform/ui/HtmlEngine.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

namespace ui {

namespace {

// What a user agent gives every page before the page's own styles.
const char* const kDefaultStylesheet = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4,
h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, section, article, nav,
aside, main, figure, figcaption { display: block; }
head, script, style, title, link, meta { display: none; }
html { color: black; }
body { margin: 8px; line-height: 1.2; }
li { display: list-item; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4, p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1.12em 0; }
h4 { font-weight: bold; }
h5 { font-size: .83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: .75em; margin: 1.67em 0; font-weight: bold; }
blockquote { margin-left: 40px; margin-right: 40px; }
b, strong { font-weight: bold; }
i, cite, em, var, address { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
big { font-size: 1.17em; }
small, sub, sup { font-size: .83em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
s, strike, del { text-decoration: line-through; }
u, ins { text-decoration: underline; }
hr { border: 1px inset; margin: .5em auto; }
ol, ul, dir, menu, dd { margin-left: 0; padding-left: 40px; }
ol { list-style-type: decimal; }
ul { list-style-type: disc; }
ol ul, ul ol, ul ul, ol ol { margin-top: 0; margin-bottom: 0; }
center { text-align: center; }
a:link, a { color: #0645ad; text-decoration: underline; }
img { display: inline-block; }
iframe { display: block; background-color: black; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
tr { display: table-row; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
td, th { display: table-cell; padding: 1px; }
th { font-weight: bold; text-align: center; }
br { display: block; }
)css";

// The module takes these from the process: naming them here links them into every executable
// that can load it.
[[gnu::used]] const auto kModuleImports =
    std::make_tuple(&foundation::URL::fromString, &foundation::URL::percentDecode, &foundation::URL::path,
                    &foundation::LogString, &foundation::readFile, &Font::systemFontFamily, &text::fontOptions, &text::measuringContext,
                    &Image::imageWithContentsOfFile, &Image::pixelWidth, &Image::pixelHeight, &Image::size);

}  // namespace

// The page text is passed on by reference, while the two folders are taken by value and moved
// along, so the engine can keep them without another copy.
foundation::Result<std::unique_ptr<HtmlDocument>> HtmlDocument::make(const std::string& html,
                                                                    std::filesystem::path pageFolder,
                                                                    std::filesystem::path readableRoot) {
    // A loader failure goes back to the caller unchanged and no document is made. On success the
    // engine is only borrowed: HtmlEngine's destructor is protected, so it cannot be deleted
    // through this pointer. The caller owns just the document.
    auto engine = foundation::moduleInterface<HtmlEngine>("html");
    if (!engine) return engine.error();
    return (*engine)->makeDocument(html, std::move(pageFolder), std::move(readableRoot));
}

// Points at a string literal, so the text lasts as long as the program and must not be freed or
// modified.
const char* HtmlDocument::defaultStylesheet() { return kDefaultStylesheet; }

}  // namespace ui

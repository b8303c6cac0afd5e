#pragma once
// The html module's interface (libtonesmith-html.so, entry point tonesmith_module_html).
#include <filesystem>
#include <memory>
#include <string>

namespace ui {

class HtmlDocument;

class HtmlEngine {
public:
    virtual std::unique_ptr<HtmlDocument> makeDocument(const std::string& html, std::filesystem::path pageFolder,
                                                       std::filesystem::path readableRoot) = 0;

protected:
    ~HtmlEngine() = default;
};

}  // namespace ui

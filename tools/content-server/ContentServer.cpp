#include "tools/content-server/ContentServer.h"

#include <httplib.h>

#include <cctype>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace fs = std::filesystem;

namespace contentserver {

bool isPlainName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.size() > 200) return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '@')) return false;
    return name.find("..") == std::string::npos;
}

std::optional<fs::path> chooseList(const fs::path& contentDir, const std::string& aid, const std::string& lid,
                                   const std::string& rid) {
    std::vector<std::string> languages{lid};
    if (auto dash = lid.find_first_of("-_"); dash != std::string::npos) languages.push_back(lid.substr(0, dash));
    std::vector<std::string> candidates;
    for (const auto& l : languages) {
        candidates.push_back(aid + "-" + l + "-" + rid);
        candidates.push_back(aid + "-" + l);
    }
    for (const auto& l : languages) {
        candidates.push_back(l + "-" + rid);
        candidates.push_back(l);
    }
    candidates.push_back(aid);
    candidates.push_back("default");
    for (const auto& name : candidates) {
        // Outside input never forms a path: a candidate with anything but a plain name is skipped.
        if (!isPlainName(name)) continue;
        fs::path file = contentDir / "lists" / (name + ".plist");
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) return file;
    }
    return std::nullopt;
}

std::optional<std::string> contentBody(const fs::path& contentDir, const std::string& aid, const std::string& lid,
                                       const std::string& rid, int scaleFactor) {
    auto file = chooseList(contentDir, aid, lid, rid);
    if (!file) return std::nullopt;
    auto plist = foundation::readPropertyList(*file);
    if (!plist || !plist->isDictionary()) return std::nullopt;
    foundation::Value content = *plist;
    if (scaleFactor >= 2 && content["ImageLinks"].isArray()) {
        for (auto& entry : content.mutableDictionary()["ImageLinks"].mutableArray()) {
            if (!entry.isDictionary()) continue;
            const std::string name = entry["Filename"].asString();
            if (!isPlainName(name)) continue;
            fs::path p(name);
            std::string hiRes = p.stem().string() + "@2x" + p.extension().string();
            std::error_code ec;
            if (fs::is_regular_file(contentDir / "media" / hiRes, ec)) entry.mutableDictionary()["Filename"] = hiRes;
        }
    }
    return foundation::toXMLPropertyList(content);
}

namespace {

void serveFile(const fs::path& file, const char* type, httplib::Response& res) {
    auto bytes = foundation::readFile(file);
    if (!bytes) {
        res.status = 404;
        return;
    }
    res.set_content(std::move(*bytes), type);
}

std::string contentType(const std::string& name) {
    auto ext = fs::path(name).extension().string();
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

}  // namespace

void installHandlers(httplib::Server& server, const fs::path& contentDir) {
    server.Get("/newinfos/output/data.php", [contentDir](const httplib::Request& req, httplib::Response& res) {
        int scale = 1;
        try {
            scale = std::stoi(req.get_param_value("scaleFactor"));
        } catch (...) {
        }
        auto body = contentBody(contentDir, req.get_param_value("aid"), req.get_param_value("lid"),
                                req.get_param_value("rid"), scale);
        if (!body) {
            res.status = 404;
            return;
        }
        res.set_content(*body, "application/x-plist");
    });
    server.Get(R"(/newinfos/media/([^/]+))", [contentDir](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        if (!isPlainName(name)) {
            res.status = 404;
            return;
        }
        serveFile(contentDir / "media" / name, contentType(name).c_str(), res);
    });
    // The instruction video's address: a small page that stands in for the player.
    server.Get(R"(/embed/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
        std::string id;
        for (char c : std::string(req.matches[1])) {
            if (c == '<') id += "&lt;";
            else if (c == '>') id += "&gt;";
            else if (c == '&') id += "&amp;";
            else if (c == '"') id += "&quot;";
            else id += c;
        }
        res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + id +
                            "</title></head>\n<body style=\"margin:0;background:#000;color:#fff;font-family:sans-serif\">"
                            "<p style=\"text-align:center;margin-top:40%\">Video \u201C" + id +
                            "\u201D (development content server)</p></body></html>\n",
                        "text/html; charset=utf-8");
    });
    server.Get("/ads/banner", [contentDir](const httplib::Request&, httplib::Response& res) {
        auto descriptor = foundation::readPropertyList(contentDir / "ads" / "banner.plist");
        if (!descriptor || !descriptor->isDictionary()) {
            res.status = 404;
            return;
        }
        res.set_content(foundation::toXMLPropertyList(*descriptor), "application/x-plist");
    });
}

}  // namespace contentserver

#include "platform/ui/Image.h"

#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {

std::mutex g_lookupMutex;
Image::NamedLookup g_lookup;
std::map<std::string, std::shared_ptr<Image>> g_cache;

double scaleFromFileName(const std::string& path) {
    std::string stem = std::filesystem::path(path).stem().string();
    auto at = stem.rfind('@');
    if (at == std::string::npos || at + 2 > stem.size()) return 1.0;
    if (stem.compare(at, 3, "@2x") == 0) return 2.0;
    if (stem.compare(at, 3, "@3x") == 0) return 3.0;
    return 1.0;
}

cairo_surface_t* toARGB(cairo_surface_t* s) {
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) return cairo_surface_reference(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return out;
}

std::shared_ptr<Image> adopt(cairo_surface_t* s, double scale, const std::string& name) {
    if (!s) return nullptr;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    auto img = std::make_shared<Image>(s, scale);
    cairo_surface_destroy(s);
    img->setName(name);
    return img;
}

struct ReadState {
    const foundation::Data* data;
    size_t pos;
};

cairo_status_t readFromData(void* closure, unsigned char* out, unsigned int length) {
    auto* st = static_cast<ReadState*>(closure);
    if (st->pos + length > st->data->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, st->data->data() + st->pos, length);
    st->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeToData(void* closure, const unsigned char* in, unsigned int length) {
    auto* out = static_cast<foundation::Data*>(closure);
    out->insert(out->end(), in, in + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Image::Image(cairo_surface_t* surface, double scale) : m_surface(toARGB(surface)), m_scale(scale > 0 ? scale : 1.0) {}

Image::~Image() {
    if (m_surface) cairo_surface_destroy(m_surface);
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    return adopt(cairo_image_surface_create_from_png(path.c_str()), scaleFromFileName(path),
                 std::filesystem::path(path).filename().string());
}

std::shared_ptr<Image> Image::imageWithData(const foundation::Data& png, double scale) {
    if (png.size() < 8) return nullptr;
    ReadState st{&png, 0};
    return adopt(cairo_image_surface_create_from_png_stream(readFromData, &st), scale, "");
}

std::shared_ptr<Image> Image::fromSurface(cairo_surface_t* surface, double scale) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    return std::make_shared<Image>(surface, scale);
}

std::shared_ptr<Image> Image::blank(int pixelWidth, int pixelHeight, double scale) {
    if (pixelWidth <= 0 || pixelHeight <= 0) return nullptr;
    return adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight), scale, "");
}

void Image::setNamedLookup(NamedLookup lookup) {
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    g_lookup = std::move(lookup);
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
    NamedLookup lookup;
    {
        std::lock_guard<std::mutex> lock(g_lookupMutex);
        lookup = g_lookup;
    }
    if (lookup) return lookup(name);
    return systemImageNamed(name);
}

std::shared_ptr<Image> Image::systemImageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    double screenScale = Screen::mainScreen().scale();
    std::string key = name + "|" + std::to_string(screenScale);
    {
        std::lock_guard<std::mutex> lock(g_lookupMutex);
        if (auto it = g_cache.find(key); it != g_cache.end()) return it->second;
    }
    std::filesystem::path p(name);
    std::string stem = p.stem().string();
    std::string ext = p.has_extension() ? p.extension().string() : ".png";
    std::string parent = p.has_parent_path() ? p.parent_path().string() + "/" : "";
    std::vector<std::string> candidates;
    if (screenScale >= 2 && stem.find('@') == std::string::npos) candidates.push_back(parent + stem + "@2x" + ext);
    candidates.push_back(parent + stem + ext);
    auto& bundle = foundation::Bundle::mainBundle();
    for (const auto& c : candidates) {
        auto path = bundle.pathForResource(c);
        if (!path) continue;
        auto img = imageWithContentsOfFile(path->string());
        if (!img) continue;
        std::lock_guard<std::mutex> lock(g_lookupMutex);
        g_cache[key] = img;
        return img;
    }
    return nullptr;
}

void Image::clearCache() {
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    g_cache.clear();
}

Size Image::size() const { return {pixelWidth() / m_scale, pixelHeight() / m_scale}; }
int Image::pixelWidth() const { return cairo_image_surface_get_width(m_surface); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(m_surface); }

foundation::Status Image::writePNG(const std::string& path) const {
    auto data = pngData();
    if (!data) return foundation::Status::failure(data.message());
    // Written beside the target and renamed, so a reader never sees half a file.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return foundation::Status::failure("cannot write " + path);
        out.write(reinterpret_cast<const char*>(data->data()), std::streamsize(data->size()));
        if (!out) return foundation::Status::failure("cannot write " + path);
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return foundation::Status::failure("cannot write " + path);
    }
    return {};
}

foundation::Result<foundation::Data> Image::pngData() const {
    foundation::Data out;
    cairo_surface_flush(m_surface);
    cairo_status_t st = cairo_surface_write_to_png_stream(m_surface, writeToData, &out);
    if (st != CAIRO_STATUS_SUCCESS) return foundation::Result<foundation::Data>::failure(cairo_status_to_string(st));
    return out;
}

std::uint32_t Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
    cairo_surface_flush(m_surface);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    std::uint32_t v;
    std::memcpy(&v, data + y * stride + x * 4, 4);
    return v;
}

Color Image::colorAt(int x, int y) const {
    std::uint32_t v = pixelAt(x, y);
    double a = double(v >> 24) / 255.0;
    if (a == 0) return Color();
    auto comp = [&](int shift) { return double((v >> shift) & 255) / 255.0 / a; };
    return Color(comp(16), comp(8), comp(0), a);
}

}  // namespace ui

/*
 * Holds pictures in two forms behind one class: a cairo ARGB32 surface, or a pixel size with a
 * handler that draws just the part asked for. Files and data go through a header check before
 * cairo decodes them, and adopt then turns the surface into an Image. Code that needs pixels from
 * an on-demand picture renders them through bitmapOfPart, which draws into a GraphicsContext by
 * way of drawPart. Sizes are stored in pixels and given out in points, divided by the scale. Named
 * pictures go through a replaceable lookup or a cached bundle search, which share one mutex.
 */
#include "platform/ui/Image.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/PictureCache.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {

// Guards the lookup and the cache below. It is held only while they are read or changed, not while
// a picture loads or the lookup runs.
std::mutex g_lookupMutex;
Image::NamedLookup g_lookup;
// Keyed by name and screen scale. The entries own their pictures until clearCache.
std::map<std::string, std::shared_ptr<Image>> g_cache;

double scaleFromFileName(const std::string& path) {
    std::string stem = std::filesystem::path(path).stem().string();
    auto at = stem.rfind('@');
    if (at == std::string::npos || at + 2 > stem.size()) return 1.0;
    if (stem.compare(at, 3, "@2x") == 0) return 2.0;
    if (stem.compare(at, 3, "@3x") == 0) return 3.0;
    return 1.0;
}

// Either way the result is a reference the caller must release, and the argument's own reference
// stays untouched. The pixel reading further down counts on four bytes a pixel, which this
// conversion ensures.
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

// Takes over the caller's reference and releases it on every path. Cairo reports failure through a
// surface with an error status rather than null, hence the status test. The Image takes its own
// reference before this one is dropped, so the pixels survive.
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
    // Cairo expects exactly the length it asked for, so data that ends early is an error and not a
    // short read.
    if (st->pos + length > st->data->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, st->data->data() + st->pos, length);
    st->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// A PNG's size from its header (signature, then the IHDR chunk), read before decoding.
bool pngDimensions(const unsigned char* bytes, size_t size, long long& w, long long& h) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 24 bytes reach just past the height: width is read from offset 16 and height from offset 20,
    // four bytes each.
    if (size < 24 || std::memcmp(bytes, signature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
    auto be32 = [&](size_t at) {
        // Most significant byte first, so 00 00 01 40 is 320. Widening before the shift keeps a
        // top byte of 0x80 or more from turning the number negative.
        return (long long)bytes[at] << 24 | (long long)bytes[at + 1] << 16 | (long long)bytes[at + 2] << 8 | bytes[at + 3];
    };
    w = be32(16);
    h = be32(20);
    return true;
}

// Refuses, with a message naming the picture, what should not be decoded.
bool decodable(const unsigned char* bytes, size_t size, const std::string& what) {
    long long w = 0, h = 0;
    if (!pngDimensions(bytes, size, w, h)) return true;  // not a PNG: cairo reports it
    // The sides are tested before the product: header values can be near 2^32, and multiplying two
    // of those would overflow.
    if (w > Image::kMaxBitmapSide || h > Image::kMaxBitmapSide || w * h > Image::kMaxDecodedPixels) {
        foundation::Log("Image: refusing to decode %s of %lld x %lld pixels (at most %lld pixels, %d a side)",
                        what.c_str(), w, h, Image::kMaxDecodedPixels, Image::kMaxBitmapSide);
        return false;
    }
    return true;
}

// Both paths are made canonical first, so links and ".." are resolved before the comparison. It
// goes by path component, which keeps "/app/data2" from counting as inside "/app/data". An error
// means no, which here only means the cache is not used.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    const auto file = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    const auto root = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    auto [end, ignored] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return end == root.end();
}

// Cairo calls this repeatedly with successive pieces, so each one is appended.
cairo_status_t writeToData(void* closure, const unsigned char* in, unsigned int length) {
    auto* out = static_cast<foundation::Data*>(closure);
    out->insert(out->end(), in, in + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Takes its own reference through toARGB, so the caller still has to release the one passed in. A
// scale of 0 or less becomes 1, since size() divides by it.
Image::Image(cairo_surface_t* surface, double scale) : m_surface(toARGB(surface)), m_scale(scale > 0 ? scale : 1.0) {}

Image::~Image() {
    if (m_surface) cairo_surface_destroy(m_surface);
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path) {
    std::error_code ec;
    // Keeps folders and pipes from being opened as pictures.
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    {
        unsigned char header[24] = {};
        auto fd = foundation::openRegularFile(path);
        if (!fd) return nullptr;
        const ssize_t got = ::read(*fd, header, sizeof header);
        ::close(*fd);
        // A failed read counts as no bytes, which passes the check as "not a PNG" and leaves the
        // refusal to cairo.
        if (!decodable(header, got > 0 ? size_t(got) : 0, std::filesystem::path(path).filename().string())) return nullptr;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    // The bundle's pictures never change under a running installation: their pixels are cached.
    const bool inBundle = isInside(path, foundation::Bundle::mainBundle().bundlePath());
    // Comes after the header check, so the size limits hold for cached pictures too. Pictures from
    // outside the bundle are decoded on each call.
    if (inBundle)
        if (cairo_surface_t* cached = picturecache::load(path)) return adopt(cached, scaleFromFileName(path), name);
    auto image = adopt(cairo_image_surface_create_from_png(path.c_str()), scaleFromFileName(path), name);
    if (image && inBundle) picturecache::store(path, image->surface());
    return image;
}

std::shared_ptr<Image> Image::imageWithData(const foundation::Data& png, double scale) {
    if (png.size() < 8) return nullptr;
    if (!decodable(png.data(), png.size(), "a picture from data")) return nullptr;
    // Can live on the stack because cairo reads the whole stream before the call returns.
    ReadState st{&png, 0};
    return adopt(cairo_image_surface_create_from_png_stream(readFromData, &st), scale, "");
}

// Shrinks and does not enlarge. 4000 x 3000 pixels within 1000 x 1000 take the smaller ratio,
// 0.25, and become 1000 x 750. A picture that fits already, an on-demand one and null come back as
// they are, so the result may be the very object passed in.
std::shared_ptr<Image> Image::fittedWithin(const std::shared_ptr<Image>& image, int maxPixelWidth, int maxPixelHeight) {
    if (!image || !image->m_surface) return image;
    const int w = image->pixelWidth(), h = image->pixelHeight();
    const double factor = std::min({1.0, double(std::max(1, maxPixelWidth)) / w, double(std::max(1, maxPixelHeight)) / h});
    if (factor >= 1) return image;
    // At least one pixel a side: 10000 x 1 within 100 x 100 would otherwise round to a height of
    // 0.
    const int fw = std::max(1, int(std::lround(w * factor))), fh = std::max(1, int(std::lround(h * factor)));
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, fw, fh);
    cairo_t* cr = cairo_create(out);
    // Each axis has its own factor, as rounding to whole pixels can make the two differ slightly;
    // this way the source fills the target to its edges.
    cairo_scale(cr, double(fw) / w, double(fh) / h);
    cairo_set_source_surface(cr, image->m_surface, 0, 0);
    // A filter that averages every source pixel, so a large reduction keeps the picture's look.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The scale shrinks with the pixels, so the size in points stays: 4000 pixels at scale 2 and
    // 1000 at 0.5 are both 2000 points wide.
    auto fitted = adopt(out, image->m_scale * double(fw) / w, image->m_name);
    return fitted ? fitted : nullptr;
}

// Unlike adopt, leaves the caller's reference alone. An ARGB32 surface is shared, so later drawing
// on it shows in the image; other formats are copied.
std::shared_ptr<Image> Image::fromSurface(cairo_surface_t* surface, double scale) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    return std::make_shared<Image>(surface, scale);
}

bool Image::canAllocateBitmap(long long w, long long h) {
    // The side limits come before the product, which keeps w * h from overflowing.
    return w > 0 && h > 0 && w <= kMaxBitmapSide && h <= kMaxBitmapSide && w * h <= kMaxBitmapPixels;
}

std::shared_ptr<Image> Image::blank(int pixelWidth, int pixelHeight, double scale) {
    if (pixelWidth <= 0 || pixelHeight <= 0) return nullptr;
    if (!canAllocateBitmap(pixelWidth, pixelHeight)) {
        foundation::Log("Image: refusing a bitmap of %d x %d pixels (at most %d a side and %lld pixels)", pixelWidth,
                        pixelHeight, kMaxBitmapSide, kMaxBitmapPixels);
        return nullptr;
    }
    return adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight), scale, "");
}

// Clamped before the cast to int, where a larger value would not fit. Rounding to whole pixels can
// shift the size: 320.25 points at scale 2 become 641 pixels, which size() reports as 320.5.
Image::Image(Size size, double scale, DrawHandler draw) : m_scale(scale > 0 ? scale : 1.0), m_draw(std::move(draw)) {
    // Sizes are kept in pixels like a bitmap's; a picture too long for an int is not a picture.
    m_pixelWidth = int(std::clamp(std::lround(size.width * m_scale), 0L, long(INT32_MAX)));
    m_pixelHeight = int(std::clamp(std::lround(size.height * m_scale), 0L, long(INT32_MAX)));
}

std::shared_ptr<Image> Image::drawnOnDemand(Size size, double scale, DrawHandler draw) {
    // The negated comparisons also refuse NaN.
    if (!draw || !(size.width > 0) || !(size.height > 0)) return nullptr;
    return std::shared_ptr<Image>(new Image(size, scale, std::move(draw)));
}

// Fills r with copies of the tile on a grid that starts at the coordinate origin, not at r's
// corner, so parts drawn separately line up.
void Image::drawTiled(GraphicsContext& context, const Image& tile, const Rect& r) {
    cairo_t* cr = context.cairo();
    const Size t = tile.size();
    if (!cr || !tile.isBitmap() || !(t.width > 0) || !(t.height > 0) || r.isEmpty()) return;
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(tile.surface());
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    // Anchored at the whole tile nearest the part: pixman's fixed-point transforms cannot
    // reach pattern coordinates hundreds of thousands of pixels out.
    double x0 = std::floor(r.x() / t.width) * t.width, y0 = std::floor(r.y() / t.height) * t.height;
    cairo_matrix_t m;
    // Maps drawing coordinates to tile pixels, the shift applied first. With a tile 50 points wide
    // at scale 2, a part at x = 1020 gets x0 = 1000 and starts at tile pixel 40.
    cairo_matrix_init_scale(&m, tile.scale(), tile.scale());
    cairo_matrix_translate(&m, -x0, -y0);
    cairo_pattern_set_matrix(pat, &m);
    cairo_save(cr);
    cairo_set_source(cr, pat);
    // cairo_save does not cover the path, so one left over from earlier drawing would be filled as
    // well.
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pat);
}

// The picture is one tile high and repeats sideways only. It holds no pixels beyond the tile's,
// however wide it is.
std::shared_ptr<Image> Image::tiled(std::shared_ptr<Image> tile, double width) {
    if (!tile || !tile->isBitmap() || !(width > 0)) return nullptr;
    Size t = tile->size();
    if (!(t.width > 0) || !(t.height > 0)) return nullptr;
    // The picture owns its tile (m_tile), so the drawing may refer to it.
    const Image* source = tile.get();
    auto image = std::shared_ptr<Image>(new Image(Size{width, t.height}, tile->scale(),
                                                  [source](GraphicsContext& c, const Rect& r) { drawTiled(c, *source, r); }));
    // Moving the pointer leaves the tile at the same address, so the one captured above stays
    // valid.
    image->m_tile = std::move(tile);
    return image;
}

// The rectangle is in points, with the picture's top left at the context's origin. A bitmap is
// drawn whole and leaves the cutting to the context's clip.
void Image::drawPart(GraphicsContext& context, const Rect& rect) const {
    Size s = size();
    Rect part = rect.intersection({0, 0, s.width, s.height});
    if (part.isEmpty()) return;
    if (m_surface) {
        context.drawImage(*this, Rect{0, 0, s.width, s.height});
        return;
    }
    // The clip holds back whatever the handler draws beyond the part, and the restore undoes its
    // changes to the graphics state.
    context.saveGState();
    context.clipToRect(part);
    m_draw(context, part);
    context.restoreGState();
}

std::shared_ptr<Image> Image::bitmapOfPart(const Rect& rect) const {
    Size s = size();
    Rect part = rect.intersection({0, 0, s.width, s.height});
    if (part.isEmpty()) return nullptr;
    // A part thinner than half a pixel would round to 0, so each side gets at least one pixel.
    long long w = std::max(1L, std::lround(part.width() * m_scale));
    long long h = std::max(1L, std::lround(part.height() * m_scale));
    if (!canAllocateBitmap(w, h)) {
        foundation::Log("Image: refusing a bitmap of %lld x %lld pixels (at most %d a side and %lld pixels)", w, h,
                        kMaxBitmapSide, kMaxBitmapPixels);
        return nullptr;
    }
    // The context multiplies by the scale again, so the rounded pixel counts are turned back into
    // points.
    GraphicsContext c(Size{w / m_scale, h / m_scale}, m_scale);
    if (!c.isValid()) return nullptr;
    // Brings the part's corner to the bitmap's origin: with a part at x = 100, the picture's x =
    // 100 lands at 0.
    c.translateCTM(-part.x(), -part.y());
    drawPart(c, part);
    return c.targetImage();
}

// Replaces the lookup for the whole process; an empty function brings back the bundle search.
void Image::setNamedLookup(NamedLookup lookup) {
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    g_lookup = std::move(lookup);
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
    NamedLookup lookup;
    {
        std::lock_guard<std::mutex> lock(g_lookupMutex);
        // Copied so that it can run without the lock. A lookup that falls back on systemImageNamed
        // would otherwise wait on a mutex its own thread holds.
        lookup = g_lookup;
    }
    if (lookup) return lookup(name);
    return systemImageNamed(name);
}

// Tries the bundle for each candidate and caches the first that decodes. A name that finds nothing
// is not remembered, so the next call searches again.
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
        // The lock was free during loading, so two threads may both have decoded the picture; the
        // later one replaces the earlier in the cache, and both stay usable.
        std::lock_guard<std::mutex> lock(g_lookupMutex);
        g_cache[key] = img;
        return img;
    }
    return nullptr;
}

// Pictures still in use live on through their other owners.
void Image::clearCache() {
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    g_cache.clear();
}

Size Image::size() const { return {pixelWidth() / m_scale, pixelHeight() / m_scale}; }
int Image::pixelWidth() const { return m_surface ? cairo_image_surface_get_width(m_surface) : m_pixelWidth; }
int Image::pixelHeight() const { return m_surface ? cairo_image_surface_get_height(m_surface) : m_pixelHeight; }

foundation::Status Image::writePNG(const std::string& path) const {
    // Encoded before the disk is touched, so a picture that cannot be encoded leaves an existing
    // file as it was.
    auto data = pngData();
    if (!data) return foundation::Status::failure(data.message());
    // A picture goes into an existing folder only: a mistyped path should fail, not make folders.
    std::error_code ec;
    auto folder = std::filesystem::path(path).parent_path();
    // A bare file name has no parent folder and skips this test.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) return foundation::Status::failure("cannot write " + path);
    // Written beside the target and renamed, so a reader never sees half a file.
    auto written = foundation::writeFileAtomically(path, std::string(data->begin(), data->end()));
    if (!written) return foundation::Status::failure("cannot write " + written.message());
    return {};
}

foundation::Result<foundation::Data> Image::pngData() const {
    if (!m_surface) {
        // An on-demand picture is rendered whole first. The result has a surface, so the call
        // below goes only one level deep.
        auto whole = bitmapOfPart({0, 0, size().width, size().height});
        if (!whole) return foundation::Result<foundation::Data>::failure("the picture is too large for one bitmap");
        return whole->pngData();
    }
    foundation::Data out;
    cairo_surface_flush(m_surface);
    cairo_status_t st = cairo_surface_write_to_png_stream(m_surface, writeToData, &out);
    if (st != CAIRO_STATUS_SUCCESS) return foundation::Result<foundation::Data>::failure(cairo_status_to_string(st));
    return out;
}

// Gives alpha in the top byte, then red, green and blue, with the colours premultiplied. Outside
// the picture it gives 0, the same as a transparent pixel. An on-demand picture renders a
// one-pixel bitmap on each call, so scanning one this way is slow.
std::uint32_t Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
    if (!m_surface) {
        auto one = bitmapOfPart({x / m_scale, y / m_scale, 1 / m_scale, 1 / m_scale});
        return one ? one->pixelAt(0, 0) : 0;
    }
    // Cairo requires a flush before its pixel memory is read directly.
    cairo_surface_flush(m_surface);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    std::uint32_t v;
    // Rows are stride bytes apart, which can be more than four times the width.
    std::memcpy(&v, data + y * stride + x * 4, 4);
    return v;
}

Color Image::colorAt(int x, int y) const {
    std::uint32_t v = pixelAt(x, y);
    double a = double(v >> 24) / 255.0;
    // Returns before the division by alpha below.
    if (a == 0) return Color();
    // Undoes the premultiplication: for 0x80400000, alpha is 128/255 and red is 64/255 divided by
    // it, which is 0.5.
    auto comp = [&](int shift) { return double((v >> shift) & 255) / 255.0 / a; };
    return Color(comp(16), comp(8), comp(0), a);
}

}  // namespace ui

#pragma once
// A bitmap image: an ARGB32 premultiplied cairo surface with a scale (pixels per point). A file
// named "Name@2x.png" loads with scale 2; the image's size in points is its pixels / scale.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class GraphicsContext;

// An image: a bitmap, or a picture longer than a bitmap allows that is drawn on demand (a repeated
// tile, or a callback), which behaves as one image of its full size but never holds its pixels.
class Image {
public:
    // Bitmaps are refused, with a logged message, beyond cairo's side limit or this many pixels.
    static constexpr int kMaxBitmapSide = 32767;
    static constexpr long long kMaxBitmapPixels = 64LL * 1024 * 1024;
    // Pictures decoded from data (downloads) are refused beyond this many pixels.
    static constexpr long long kMaxDecodedPixels = 16LL * 1024 * 1024;

    // Takes a new reference to `surface` (converted to ARGB32 when it is another format).
    Image(cairo_surface_t* surface, double scale = 1.0);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // PNG file; nullptr when missing, unreadable or too large to decode (logged). The scale comes
    // from an "@2x"/"@3x" marker in the file name.
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path);
    // PNG data; nullptr when not a PNG or (logged) when it has more than kMaxDecodedPixels or a
    // side beyond kMaxBitmapSide: the header is checked before anything is decoded.
    static std::shared_ptr<Image> imageWithData(const foundation::Data& png, double scale = 1.0);
    // `image` with at most this many pixels a side, its aspect and its size in points kept (only its
    // detail drops); `image` itself when it fits or is not a bitmap.
    static std::shared_ptr<Image> fittedWithin(const std::shared_ptr<Image>& image, int maxPixelWidth, int maxPixelHeight);
    // Shares `surface` (a new reference).
    static std::shared_ptr<Image> fromSurface(cairo_surface_t* surface, double scale = 1.0);
    // A transparent image of the given pixel size; nullptr (logged) when no bitmap that large can
    // be made.
    static std::shared_ptr<Image> blank(int pixelWidth, int pixelHeight, double scale = 1.0);
    // Whether a bitmap of that many pixels can be made.
    static bool canAllocateBitmap(long long pixelWidth, long long pixelHeight);

    // Draws the part `rect` (image points) of an on-demand picture; the context's CTM is at the
    // image's own point coordinates and its clip holds `rect`.
    using DrawHandler = std::function<void(GraphicsContext& context, const Rect& rect)>;
    // A picture of `size` points at `scale` drawn by `draw` whenever a part of it is shown.
    static std::shared_ptr<Image> drawnOnDemand(Size size, double scale, DrawHandler draw);
    // `tile` repeated side by side from the left edge to `width` points (the last copy cut off),
    // as tall as the tile and at its scale. nullptr without a bitmap tile or a positive width.
    static std::shared_ptr<Image> tiled(std::shared_ptr<Image> tile, double width);
    // Fills `rect` (points) with the bitmap `tile` repeated from the origin, as a tiled picture
    // draws: the cost follows the rectangle, however far out it lies.
    static void drawTiled(GraphicsContext& context, const Image& tile, const Rect& rect);
    // False for on-demand pictures: they have no surface (surface() is null).
    bool isBitmap() const { return m_surface != nullptr; }
    // The repeated tile of a tiled picture (nullptr otherwise).
    const std::shared_ptr<Image>& tile() const { return m_tile; }
    // Draws the part `rect` (image points) of this image into `context` at the image's own
    // coordinates (bitmaps and on-demand pictures alike).
    void drawPart(GraphicsContext& context, const Rect& rect) const;
    // The part `rect` (image points) as a new bitmap at the image's scale; nullptr when empty or
    // too large.
    std::shared_ptr<Image> bitmapOfPart(const Rect& rect) const;

    // Named lookup: goes through the installed lookup when there is one (the application puts
    // its device-sensitive naming rules there), else systemImageNamed.
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    using NamedLookup = std::function<std::shared_ptr<Image>(const std::string& name)>;
    static void setNamedLookup(NamedLookup lookup);
    // The platform's own lookup in the main bundle, cached: on a double-resolution screen it
    // prefers "Name@2x.png"; a name without extension means ".png". nullptr when absent.
    static std::shared_ptr<Image> systemImageNamed(const std::string& name);
    static void clearCache();

    // Size in points.
    Size size() const;
    double scale() const { return m_scale; }
    int pixelWidth() const;
    int pixelHeight() const;
    cairo_surface_t* surface() const { return m_surface; }

    // Where the image came from (file name such as "Back@2x.png"; empty when made in code).
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    foundation::Status writePNG(const std::string& path) const;
    foundation::Result<foundation::Data> pngData() const;

    // Pixel access for tests and tools: premultiplied 0xAARRGGBB, and the un-premultiplied colour.
    std::uint32_t pixelAt(int x, int y) const;
    Color colorAt(int x, int y) const;

private:
    Image(Size size, double scale, DrawHandler draw);
    cairo_surface_t* m_surface = nullptr;
    double m_scale = 1.0;
    std::string m_name;
    int m_pixelWidth = 0, m_pixelHeight = 0;  // on-demand pictures
    DrawHandler m_draw;
    std::shared_ptr<Image> m_tile;
};

using ImagePtr = std::shared_ptr<Image>;

}  // namespace ui

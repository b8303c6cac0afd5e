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

class Image {
public:
    // Takes a new reference to `surface` (converted to ARGB32 when it is another format).
    Image(cairo_surface_t* surface, double scale = 1.0);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // PNG file; nullptr when missing or unreadable. The scale comes from an "@2x"/"@3x" marker
    // in the file name.
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path);
    static std::shared_ptr<Image> imageWithData(const foundation::Data& png, double scale = 1.0);
    // Shares `surface` (a new reference).
    static std::shared_ptr<Image> fromSurface(cairo_surface_t* surface, double scale = 1.0);
    // A transparent image of the given pixel size.
    static std::shared_ptr<Image> blank(int pixelWidth, int pixelHeight, double scale = 1.0);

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
    cairo_surface_t* m_surface = nullptr;
    double m_scale = 1.0;
    std::string m_name;
};

using ImagePtr = std::shared_ptr<Image>;

}  // namespace ui

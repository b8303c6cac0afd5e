#pragma once
// A bitmap graphics context on cairo (ARGB32 premultiplied). Coordinates are in points with the
// origin at the top left; the context's scale maps points to pixels.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace ui {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class BlendMode { Normal, Clear, Copy, Multiply };

class GraphicsContext {
public:
    // A new bitmap of size.width * scale by size.height * scale pixels, transparent (or opaque
    // black when `opaque`). A size no bitmap can have is refused with a logged message: the
    // context is then not valid, drawing into it does nothing and it yields no image.
    GraphicsContext(Size sizeInPoints, double scale = 1.0, bool opaque = false);
    // Draws onto an existing image's pixels (shared), at the image's scale.
    explicit GraphicsContext(const std::shared_ptr<Image>& target);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    bool isValid() const { return m_valid; }
    Size size() const { return m_size; }
    double scale() const { return m_scale; }
    int pixelWidth() const;
    int pixelHeight() const;
    cairo_t* cairo() const { return m_cr; }

    void saveGState();
    void restoreGState();

    // Fill and stroke colours may be patterns (Color::withPatternImage).
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setLineDash(const std::vector<double>& lengths, double phase = 0);
    // Global alpha applied to every following fill, stroke, image and text.
    void setAlpha(double alpha);
    double alpha() const;
    void setBlendMode(BlendMode mode);
    void setShouldAntialias(bool on);
    // Pattern colours repeat from the origin of the current coordinate space from now on (the
    // renderer anchors them at each view's and layer's own origin, as separate backing stores
    // would). Saved and restored with the graphics state.
    void setPatternOrigin();

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    // Makes the rectangle transparent.
    void clearRect(const Rect& r);
    void fillEllipseInRect(const Rect& r);
    void strokeEllipseInRect(const Rect& r);
    void strokeLine(Point from, Point to);

    // Path building (the current path is consumed by fillPath / strokePath / clip).
    void beginPath();
    void moveTo(Point p);
    void addLineTo(Point p);
    void addCurveTo(Point cp1, Point cp2, Point end);
    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radius);
    void addEllipseInRect(const Rect& r);
    // Angles in radians, clockwise on screen (y down).
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise = true);
    void closePath();
    void fillPath();
    void strokePath();
    void fillAndStrokePath();

    void clipToRect(const Rect& r);
    // Clips to the current path.
    void clip();
    Rect clipBoundingBox() const;

    void translateCTM(double tx, double ty);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double radians);
    void concatCTM(const AffineTransform& t);
    // The point-space transform (without the pixel scale).
    AffineTransform getCTM() const;

    // Draws the image stretched into `rect` (points). Of an on-demand picture only the part
    // inside the clip is drawn.
    void drawImage(const Image& image, const Rect& rect);
    // At its own size in points.
    void drawImage(const Image& image, Point origin);
    // Repeats the image from `rect`'s origin to fill `rect`.
    void drawTiledImage(const Image& image, const Rect& rect);

    // Text laid out in `rect`'s width (wrapping by `mode`, at most `maxLines`, 0 = no limit),
    // starting at its top; returns the size used.
    Size drawText(const std::string& text, const Rect& rect, const Font& font, const Color& color,
                  TextAlignment alignment = TextAlignment::Left, int maxLines = 0,
                  LineBreakMode mode = LineBreakMode::WordWrap);
    // One unwrapped line with its top left at `origin`.
    Size drawText(const std::string& text, Point origin, const Font& font, const Color& color);

    // Groups the following drawing and composites it with `alpha` at the matching end call.
    void beginTransparencyLayer(double alpha);
    void endTransparencyLayer();

    // A copy of the pixels as an image at the context's scale (nullptr when not valid).
    std::shared_ptr<Image> imageFromContext() const;
    // The image drawn into (shared with the context, not a copy; null when not valid).
    const std::shared_ptr<Image>& targetImage() const;

private:
    void applySource(const Color& color);
    void fillCurrentPath(bool preserve);
    void strokeCurrentPath(bool preserve);
    std::shared_ptr<Image> m_target;
    bool m_valid = true;
    cairo_t* m_cr = nullptr;
    Size m_size;
    double m_scale = 1;
    Color m_fill = Color::blackColor();
    Color m_stroke = Color::blackColor();
    struct State {
        double alpha;
        Color fill, stroke;
        double patternBase[6];
    };
    std::vector<State> m_stack;
    double m_alpha = 1;
    double m_patternBase[6] = {1, 0, 0, 1, 0, 0};  // cairo_matrix_t fields: user-to-device at anchor
    PangoContext* m_pango = nullptr;
    PangoLayout* m_layout = nullptr;  // the one being drawn, owned by m_layouts
    struct LayoutEntry {
        std::string key;
        PangoLayout* layout;
        unsigned serial;
        Size used;
    };
    std::vector<LayoutEntry> m_layouts;
    static constexpr size_t kLayoutCacheSize = 64;
    std::vector<double> m_layerAlphas;
};

// The platform's image-context stack: begin, draw into currentContext(), take the image, end.
void beginImageContext(Size size, bool opaque = false, double scale = 1.0);
GraphicsContext* currentContext();
std::shared_ptr<Image> imageFromCurrentImageContext();
void endImageContext();

}  // namespace ui

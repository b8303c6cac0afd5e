#pragma once
// Draws a view tree into an image: per view its background, drawRect, its layer's sublayers, its
// subviews (clipped when clipsToBounds), then drawOverSubviews; hidden views are skipped, alpha and
// transforms applied. What is shown during an animation is its in-flight value. Views that lie
// outside the area being drawn are skipped, and draw calls get the part of their bounds to draw.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

// A rectangle of device pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

class Renderer {
public:
    // Draws `view` and its subviews into a new image of its bounds size at `scale`. Lays the
    // tree out first (layoutIfNeeded). nullptr when no bitmap of that size can be made.
    static std::shared_ptr<Image> renderView(View& view, double scale);
    static foundation::Status renderToPNG(View& view, double scale, const std::string& path);
    // Draws `view` into `context` whose CTM is at the view's superview's coordinates.
    static void drawView(View& view, GraphicsContext& context);
    // Draws only the content of `view` (background, drawRect, layers) in its bounds coordinates.
    static void drawViewContent(View& view, GraphicsContext& context);

    // A renderer that keeps its bitmap between frames (the window host and benchmarks).
    Renderer() = default;
    // Brings the kept bitmap up to date and returns it; the image is overwritten by the next
    // call. For a window only its invalid region is repainted (everything after the bitmap was
    // made or resized); other views are repainted whole.
    const std::shared_ptr<Image>& render(View& view, double scale);
    // The pixels the last render call changed (empty when nothing changed).
    const std::vector<PixelRect>& changedPixels() const { return m_changed; }
    // How many views the last render call drew (tests and benchmarks).
    int drawnViewCount() const { return m_drawn; }

private:
    // The root is drawn at its own bounds (its frame and transform place it on the screen, not
    // in the image).
    static void drawRoot(View& view, GraphicsContext& context);
    std::unique_ptr<GraphicsContext> m_context;
    std::vector<PixelRect> m_changed;
    int m_drawn = 0;
};

}  // namespace ui

#pragma once
// Draws a view tree into an image: per view its background, drawRect, its layer's sublayers, then
// its subviews (clipped when clipsToBounds), with hidden views skipped, alpha and transforms
// applied. What is shown during an animation is its in-flight value.
#include <memory>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class Renderer {
public:
    // Draws `view` and its subviews into a new image of its bounds size at `scale`. Lays the
    // tree out first (layoutIfNeeded).
    static std::shared_ptr<Image> renderView(View& view, double scale);
    static foundation::Status renderToPNG(View& view, double scale, const std::string& path);
    // Draws `view` into `context` whose CTM is at the view's superview's coordinates.
    static void drawView(View& view, GraphicsContext& context);
    // Draws only the content of `view` (background, drawRect, layers) in its bounds coordinates.
    static void drawViewContent(View& view, GraphicsContext& context);

    // A renderer that keeps its bitmap between frames (the window host and benchmarks).
    Renderer() = default;
    // Renders into the kept bitmap (reallocated when the size or scale changes) and returns it;
    // the image is overwritten by the next call.
    const std::shared_ptr<Image>& render(View& view, double scale);

private:
    // The root is drawn at its own bounds (its frame and transform place it on the screen, not
    // in the image).
    static void drawRoot(View& view, GraphicsContext& context);
    std::unique_ptr<GraphicsContext> m_context;
};

}  // namespace ui

/*
 * Shows one of two pictures inside a view, placed by the view's content mode. The setters only
 * store their value and ask for a redraw; the choice between the pictures and the placement are
 * worked out afresh at each draw. Neither setter for a picture resizes the view, so only
 * construction from an image sets a frame from its size.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"

namespace ui {

ImageView::ImageView() { setUserInteractionEnabled(false); }
ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }
ImageView::ImageView(std::shared_ptr<Image> image) : m_image(std::move(image)) {
    setUserInteractionEnabled(false);
    // Reads m_image because the parameter has been moved from. Without an image the frame keeps
    // its default.
    if (m_image) setFrame({0, 0, m_image->size().width, m_image->size().height});
}
ImageView::~ImageView() = default;

void ImageView::setImage(std::shared_ptr<Image> image) {
    m_image = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(std::shared_ptr<Image> image) {
    m_highlightedImage = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    setNeedsDisplay();
}

// Returns a reference to a member, so it follows later setter calls and must not outlive the view.
const std::shared_ptr<Image>& ImageView::displayedImage() const {
    return m_highlighted && m_highlightedImage ? m_highlightedImage : m_image;
}

// The offered size is ignored, and the normal image is measured even while highlighted.
Size ImageView::sizeThatFits(Size) const {
    return m_image ? m_image->size() : Size{};
}

Rect ImageView::imageRect(const Image& image, const Rect& b, ContentMode mode) {
    Size s = image.size();
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            if (s.width <= 0 || s.height <= 0) return b;
            double fx = b.width() / s.width, fy = b.height() / s.height;
            // For a 100 x 50 image in 200 x 200 bounds the ratios are 2 and 4. Fit takes 2, giving
            // 200 x 100 with 50 free above and below; fill takes 4, giving 400 x 200 that starts
            // at x = -100.
            double f = mode == ContentMode::ScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
            double w = s.width * f, h = s.height * f;
            return {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
        }
        default: break;
    }
    // The remaining modes keep the image's own size. Both axes start centred and the switch below
    // moves only those the mode names, so Right puts a 40-wide image at x = 60 in 100-wide bounds
    // and leaves it centred vertically.
    double x = b.x() + (b.width() - s.width) / 2, y = b.y() + (b.height() - s.height) / 2;
    switch (mode) {
        case ContentMode::Top: y = b.y(); break;
        case ContentMode::Bottom: y = b.maxY() - s.height; break;
        case ContentMode::Left: x = b.x(); break;
        case ContentMode::Right: x = b.maxX() - s.width; break;
        case ContentMode::TopLeft: x = b.x(), y = b.y(); break;
        case ContentMode::TopRight: x = b.maxX() - s.width, y = b.y(); break;
        case ContentMode::BottomLeft: x = b.x(), y = b.maxY() - s.height; break;
        case ContentMode::BottomRight: x = b.maxX() - s.width, y = b.maxY() - s.height; break;
        default: break;
    }
    return {x, y, s.width, s.height};
}

void ImageView::drawRect(GraphicsContext& context, const Rect&) {
    const auto& img = displayedImage();
    if (!img) return;
    Rect b = bounds();
    // Like the platform, content outside the bounds shows unless the view clips to its bounds.
    context.drawImage(*img, imageRect(*img, b, contentMode()));
}

bool ImageView::setNibProperty(const std::string& key, const foundation::Value& value) {
    if (key == "image" || key == "highlightedImage") {
        std::string name = value.asString();
        auto img = name.empty() ? nullptr : Image::imageNamed(name);
        if (key == "image")
            setImage(img);
        else
            setHighlightedImage(img);
        // An empty name clears the picture and counts as success. A name that finds nothing also
        // clears it, but returns false.
        return img != nullptr || name.empty();
    }
    if (key == "highlighted") {
        setHighlighted(value.asBool());
        return true;
    }
    return View::setNibProperty(key, value);
}

}  // namespace ui

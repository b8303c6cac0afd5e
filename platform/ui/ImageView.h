#pragma once
// An image view: shows an image (or its highlighted image while highlighted) by its content mode.
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const Rect& frame);
    // Sized to the image, at the origin.
    explicit ImageView(std::shared_ptr<Image> image);
    ~ImageView() override;
    static std::shared_ptr<ImageView> create(const Rect& frame = {}) { return std::make_shared<ImageView>(frame); }
    static std::shared_ptr<ImageView> withImage(std::shared_ptr<Image> image) {
        return std::make_shared<ImageView>(std::move(image));
    }
    TS_CLASS_NAME(ImageView)

    const std::shared_ptr<Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<Image> image);
    const std::shared_ptr<Image>& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(std::shared_ptr<Image> image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    // What is shown now: the highlighted image while highlighted (when there is one), else image.
    const std::shared_ptr<Image>& displayedImage() const;

    // The image's size (zero without an image).
    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    // Where `image` lands in `bounds` for the content mode.
    static Rect imageRect(const Image& image, const Rect& bounds, ContentMode mode);

    // Keys: image and highlightedImage (names, through Image::imageNamed), highlighted.
    bool setNibProperty(const std::string& key, const foundation::Value& value) override;

private:
    std::shared_ptr<Image> m_image;
    std::shared_ptr<Image> m_highlightedImage;
    bool m_highlighted = false;
};

}  // namespace ui

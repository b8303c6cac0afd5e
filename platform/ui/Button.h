#pragma once
// A button: a control with a title, title colour, image and background image per state.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

enum class ButtonType { Custom = 0, RoundedRect, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class Button : public Control {
public:
    Button();
    explicit Button(const Rect& frame);
    explicit Button(ButtonType type);
    ~Button() override;
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    static std::shared_ptr<Button> create(const Rect& frame = {}) { return std::make_shared<Button>(frame); }
    TS_CLASS_NAME(Button)

    ButtonType buttonType() const { return m_type; }

    // Per-state values. A state without its own value shows the normal state's (the
    // highlighted-and-selected combination falls back to selected, then normal).
    void setTitle(const std::string& title, ControlStateFlags state = ControlState::Normal);
    std::string titleForState(ControlStateFlags state) const;
    std::string currentTitle() const { return titleForState(state()); }
    void setTitleColor(const Color& color, ControlStateFlags state = ControlState::Normal);
    Color titleColorForState(ControlStateFlags state) const;
    Color currentTitleColor() const { return titleColorForState(state()); }
    void setTitleShadowColor(const Color& color, ControlStateFlags state = ControlState::Normal);
    Color titleShadowColorForState(ControlStateFlags state) const;
    void setImage(std::shared_ptr<Image> image, ControlStateFlags state = ControlState::Normal);
    std::shared_ptr<Image> imageForState(ControlStateFlags state) const;
    std::shared_ptr<Image> currentImage() const { return imageForState(state()); }
    void setBackgroundImage(std::shared_ptr<Image> image, ControlStateFlags state = ControlState::Normal);
    std::shared_ptr<Image> backgroundImageForState(ControlStateFlags state) const;
    std::shared_ptr<Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

    // The label and image view that show the current title and image (created with the button).
    const std::shared_ptr<Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<ImageView>& imageView() const { return m_imageView; }

    EdgeInsets contentEdgeInsets() const { return m_contentEdgeInsets; }
    void setContentEdgeInsets(const EdgeInsets& insets);
    EdgeInsets titleEdgeInsets() const { return m_titleEdgeInsets; }
    void setTitleEdgeInsets(const EdgeInsets& insets);
    EdgeInsets imageEdgeInsets() const { return m_imageEdgeInsets; }
    void setImageEdgeInsets(const EdgeInsets& insets);
    // A custom button without a highlighted image darkens its image while highlighted.
    bool adjustsImageWhenHighlighted() const { return m_adjustsImageWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { m_adjustsImageWhenHighlighted = adjusts; }
    bool adjustsImageWhenDisabled() const { return m_adjustsImageWhenDisabled; }
    void setAdjustsImageWhenDisabled(bool adjusts) { m_adjustsImageWhenDisabled = adjusts; }

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

    // Keys: buttonType, title, titleColor, image, backgroundImage (names), with state variants
    // "highlightedTitle", "selectedImage", "disabledBackgroundImage"... ("<state><Key>"), or a
    // dictionary {state: value}; font; contentEdgeInsets, titleEdgeInsets, imageEdgeInsets;
    // adjustsImageWhenHighlighted. Plus the Control and View keys.
    bool setNibProperty(const std::string& key, const foundation::Value& value) override;

protected:
    void stateDidChange() override;

private:
    template <class T>
    struct PerState {
        std::map<ControlStateFlags, T> values;
        std::optional<T> lookup(ControlStateFlags state) const;
    };
    void init();
    void refreshContent();
    ButtonType m_type = ButtonType::Custom;
    PerState<std::string> m_titles;
    PerState<Color> m_titleColors;
    PerState<Color> m_titleShadowColors;
    PerState<std::shared_ptr<Image>> m_images;
    PerState<std::shared_ptr<Image>> m_backgroundImages;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    EdgeInsets m_contentEdgeInsets;
    EdgeInsets m_titleEdgeInsets;
    EdgeInsets m_imageEdgeInsets;
    bool m_adjustsImageWhenHighlighted = true;
    bool m_adjustsImageWhenDisabled = true;
    std::shared_ptr<Image> m_darkenedSource;
    std::shared_ptr<Image> m_darkenedImage;
};

}  // namespace ui

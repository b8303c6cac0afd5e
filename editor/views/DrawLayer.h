#pragma once
// Draws the wave view's selection: a light wash between the two markers' centres with a line at
// each edge, and keeps the edge shadows and the fade button riding on the markers.
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"

class DrawLayer : public ui::LayerDelegate {
public:
    static constexpr const char* kFillingImageName = "Nav_Wave_Back_Light.png";
    static constexpr const char* kEndImageName = "Nav_Wave_Back_Light_End.png";

    // The canvas height follows the device family at creation.
    DrawLayer();

    // The markers' centre x in the wave view; also moves the shadows and the fade button.
    void setFirstBtnX(float first, float second);
    float xPosFirstBtn() const { return m_xPosFirstBtn; }
    float xPosSecondBtn() const { return m_xPosSecondBtn; }

    void drawLayer(ui::Layer& layer, ui::GraphicsContext& context) override;

    const std::shared_ptr<ui::Button>& fadeBtn() const { return m_fadeBtn; }
    void setFadeBtn(std::shared_ptr<ui::Button> button) { m_fadeBtn = std::move(button); }
    const std::shared_ptr<ui::ImageView>& shadowLeftImg() const { return m_shadowLeftImg; }
    void setShadowLeftImg(std::shared_ptr<ui::ImageView> view) { m_shadowLeftImg = std::move(view); }
    const std::shared_ptr<ui::ImageView>& shadowRightImg() const { return m_shadowRightImg; }
    void setShadowRightImg(std::shared_ptr<ui::ImageView> view) { m_shadowRightImg = std::move(view); }

    int canvasHeight() const { return m_canvasHeight; }
    // Whether the pattern colours are (re)loaded before the next draw.
    bool changeColor() const { return m_changeColor; }
    void setChangeColor(bool change) { m_changeColor = change; }

private:
    // Shadows and fade button follow the marker positions.
    void placeRiders();

    float m_xPosFirstBtn = 0;
    float m_xPosSecondBtn = 0;
    std::shared_ptr<ui::Button> m_fadeBtn;
    std::shared_ptr<ui::ImageView> m_shadowLeftImg;
    std::shared_ptr<ui::ImageView> m_shadowRightImg;
    ui::Color m_fillingColor;
    ui::Color m_endColor;
    bool m_changeColor = true;
    int m_canvasHeight = 157;
};

#pragma once
// The progress ring over the save button while a tone is written: a circle of dots that lights up
// one step at a time, 27 steps timed from the length of the segment, then clears itself.
#include <memory>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

// Every message is optional: the default bodies do nothing.
class KTAnimationButtonDelegate {
public:
    virtual ~KTAnimationButtonDelegate() = default;
    virtual void animationStarted() {}
    virtual void animationEnded() {}
};

// A layer delegate kept with the ring; it draws nothing.
class KTAnimationButtonLayer : public ui::LayerDelegate {
public:
    int progressCount() const { return m_progressCount; }
    void setProgressCount(int count) { m_progressCount = count; }
    void drawLayer(ui::Layer& layer, ui::GraphicsContext& context) override;

private:
    int m_progressCount = 0;
};

class KTAnimationButton : public foundation::Object {
public:
    static constexpr const char* kDimDotImageName = "BG_Bat_Save_G_On_Point.png";
    static constexpr const char* kBrightDotImageName = "BG_Bat_Save_G_On_Point_Light.png";
    // Steps 0 ... kLastStep; the ring stops after the last one.
    static constexpr int kLastStep = 26;

    // initWithButton:andDelegate:. The delegate is not retained (the screen owns the ring).
    KTAnimationButton(std::shared_ptr<ui::Button> button, std::weak_ptr<KTAnimationButtonDelegate> delegate);
    ~KTAnimationButton() override;
    static std::shared_ptr<KTAnimationButton> initWithButton(std::shared_ptr<ui::Button> button,
                                                             std::weak_ptr<KTAnimationButtonDelegate> delegate) {
        return std::make_shared<KTAnimationButton>(std::move(button), std::move(delegate));
    }
    TS_CLASS_NAME(KTAnimationButton)

    void defaultInitNumbers();
    // Shows the ring in `view` and steps it every (length / 8000) / 25 seconds; length in ms.
    void startAnimationInView(const ui::ViewPtr& view, double length);
    // One step of the ring.
    void changeProgress();
    // Removes the ring at once; the timer cancels itself at its next tick.
    void stopAnimation();
    std::shared_ptr<ui::ImageView> getDimImage() const;
    std::shared_ptr<ui::ImageView> getLuminescentImage() const;
    void removeTimer();

    const std::shared_ptr<ui::Button>& button() const { return m_button; }
    void setButton(std::shared_ptr<ui::Button> button) { m_button = std::move(button); }
    std::shared_ptr<KTAnimationButtonDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<KTAnimationButtonDelegate> delegate) { m_delegate = std::move(delegate); }

    // State, for the screen and for tests.
    bool animationStarted() const { return m_animationStarted; }
    const std::shared_ptr<ui::View>& animationView() const { return m_animationView; }
    const std::shared_ptr<KTAnimationButtonLayer>& drawLayerObj() const { return m_drawLayerObj; }
    int activeCountElement() const { return m_activeCountElement; }
    float rotationAngle() const { return m_rotationAngle; }
    float deltaRotation() const { return m_deltaRotation; }
    ui::Point center() const { return m_center; }
    float radius() const { return m_radius; }
    // The step interval of the running (or last) timer in seconds; 0 before any start.
    double stepInterval() const { return m_stepInterval; }
    bool hasTimer() const { return m_timer.isValid(); }

private:
    std::shared_ptr<ui::Button> m_button;
    std::shared_ptr<ui::View> m_animationView;
    std::weak_ptr<KTAnimationButtonDelegate> m_delegate;
    std::shared_ptr<KTAnimationButtonLayer> m_drawLayerObj;
    foundation::ScopedTimer m_timer;
    int m_activeCountElement = -1;
    float m_rotationAngle = -90.0f;
    float m_deltaRotation = 14.0f;
    ui::Point m_center;
    float m_radius = 24.0f;
    bool m_animationStarted = false;
    double m_stepInterval = 0;
    // The bright dot placed last, removed by the next step.
    std::shared_ptr<ui::ImageView> m_previousBrightDot;
};

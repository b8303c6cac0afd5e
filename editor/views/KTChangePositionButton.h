#pragma once
// The draggable segment marker. It never moves itself: a finger's horizontal movement becomes a
// requested displacement that the delegate (the wave view) checks against its limits and then
// applies with addedToXPosition.
#include <memory>

#include "platform/ui/Button.h"

class KTChangePositionButton;

// Every message is optional: the default bodies do nothing.
class KTChangePositionButtonDelegate {
public:
    virtual ~KTChangePositionButtonDelegate() = default;
    // point.x is the requested horizontal move in points, point.y the marker's frame y.
    virtual void wantChangePosition(const std::shared_ptr<KTChangePositionButton>& button, ui::Point point) {
        (void)button;
        (void)point;
    }
    virtual void buttonToucheBegan(const std::shared_ptr<KTChangePositionButton>& button) { (void)button; }
    virtual void buttonToucheEnd(const std::shared_ptr<KTChangePositionButton>& button) { (void)button; }
};

class KTChangePositionButton : public ui::Button {
public:
    // Pictures the art generator draws for markers (normal and highlighted), for nibs to name.
    static constexpr const char* kMarkerImageName = "Wave_Marker.png";
    static constexpr const char* kMarkerHighlightedImageName = "Wave_Marker_On.png";

    KTChangePositionButton();
    explicit KTChangePositionButton(const ui::Rect& frame);
    ~KTChangePositionButton() override;
    static std::shared_ptr<KTChangePositionButton> create(const ui::Rect& frame = {}) {
        return std::make_shared<KTChangePositionButton>(frame);
    }
    TS_CLASS_NAME(KTChangePositionButton)

    // Not retained: the wave view that asks for it owns the marker.
    std::shared_ptr<KTChangePositionButtonDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<KTChangePositionButtonDelegate> delegate) { m_delegate = std::move(delegate); }

    // Frame x moved by dx / set to x; y, width and height unchanged.
    void addedToXPosition(float dx);
    void setToXPosition(float x);

    void touchesBegan(const ui::TouchSet& touches) override;
    void touchesMoved(const ui::TouchSet& touches) override;
    void touchesEnded(const ui::TouchSet& touches) override;
    void touchesCancelled(const ui::TouchSet& touches) override;

private:
    std::shared_ptr<KTChangePositionButton> self();
    std::weak_ptr<KTChangePositionButtonDelegate> m_delegate;
};

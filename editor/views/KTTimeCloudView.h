#pragma once
// The small time bubble that follows the marker being dragged; the create screen fills its label.
#include <memory>

#include "editor/views/KTChangePositionButton.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KTTimeCloudView : public ui::View {
public:
    // The bubble's picture, drawn by the art generator, for nibs to name.
    static constexpr const char* kCloudImageName = "Wave_TimeCloud.png";

    KTTimeCloudView();
    explicit KTTimeCloudView(const ui::Rect& frame);
    ~KTTimeCloudView() override;
    static std::shared_ptr<KTTimeCloudView> create(const ui::Rect& frame = {}) {
        return std::make_shared<KTTimeCloudView>(frame);
    }
    TS_CLASS_NAME(KTTimeCloudView)

    const std::shared_ptr<KTChangePositionButton>& watchButton() const { return m_watchButton; }
    void setWatchButton(std::shared_ptr<KTChangePositionButton> button) { m_watchButton = std::move(button); }
    const std::shared_ptr<ui::Label>& timeLbl() const { return m_timeLbl; }
    void setTimeLbl(std::shared_ptr<ui::Label> label) { m_timeLbl = std::move(label); }

    // Puts the bubble's centre 4 points right of the watched marker's centre (y kept), but never
    // partly outside its superview; nothing without a watched marker.
    void watched();

private:
    std::shared_ptr<KTChangePositionButton> m_watchButton;
    std::shared_ptr<ui::Label> m_timeLbl;
};

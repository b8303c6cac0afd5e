#pragma once
// The record screen: one record button (the first tap starts on release, the second stops on
// touch down), a lamp lit while the button is held or a recording runs, a label shown only while
// recording and a running time label. A good take goes back to the create screen, which then
// holds it as its sound; a failed one goes back to the menu.
#include <memory>

#include "editor/screens/KTOtherViewController.h"
#include "editor/sound/KTSoundManagerProtocol.h"
#include "platform/foundation/RunLoop.h"

namespace ui {
class AlertView;
class Button;
class ImageView;
class Label;
}  // namespace ui

class KTRecordRingtoneViewController : public KTOtherViewController, public KTSoundManagerProtocol {
public:
    explicit KTRecordRingtoneViewController(std::string nibName = {}) : KTOtherViewController(std::move(nibName)) {}
    ~KTRecordRingtoneViewController() override;
    TS_CLASS_NAME(KTRecordRingtoneViewController)
    const foundation::ActionTable& actionTable() const override;
    const foundation::OutletTable& outletTable() const override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;
    void updateUI() override;
    void hitBackButton() override;

    void recordButtonTouchDown(const foundation::ObjectPtr& sender);
    void recordButtonClicked(const foundation::ObjectPtr& sender);
    void recordButtonUpOutside(const foundation::ObjectPtr& sender);
    void moreButtonClicked(const foundation::ObjectPtr&) {}

    void startRecording();
    void stopRecording();
    void changeTimerLabel();
    void back();

    // Sound manager callbacks.
    void recordingStarted() override;
    void recordSuccessful() override;
    void recordFailed() override;

    bool isRecording() const { return m_record; }
    float msTime() const { return m_msTime; }
    bool timerRunning() const { return m_timeLblTimer.isValid(); }
    const std::shared_ptr<ui::Button>& recordSoundBtn() const { return m_recordSoundBtn; }
    const std::shared_ptr<ui::ImageView>& lampImg() const { return m_lampImg; }
    const std::shared_ptr<ui::Label>& textRecordLbl() const { return m_textRecordLbl; }
    const std::shared_ptr<ui::Label>& timeLbl() const { return m_timeLbl; }

private:
    void stopTimer() { m_timeLblTimer.invalidate(); }
    // Whether the machine has a microphone; tells the user plainly when it has none.
    bool checkForMicrophone();

    std::weak_ptr<ui::AlertView> m_noMicrophoneAlert;

    std::shared_ptr<ui::Button> m_recordSoundBtn;
    std::shared_ptr<ui::ImageView> m_lampImg;
    std::shared_ptr<ui::Label> m_textRecordLbl;
    std::shared_ptr<ui::Label> m_timeLbl;
    float m_msTime = 0;
    bool m_record = false;
    bool m_recordSuccessful = true;
    foundation::ScopedTimer m_timeLblTimer;
};

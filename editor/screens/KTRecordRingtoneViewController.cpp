/*
 * Runs one take from the record button to the create screen. recordButtonTouchDown and
 * recordButtonClicked share the work of a tap, startRecording makes this screen the sound
 * manager's delegate, and the manager answers through recordingStarted, recordSuccessful or
 * recordFailed. m_record selects the button's pictures and meaning, while m_recordSuccessful
 * decides in back() between handing the take over and reporting a failure. Back during a take
 * stops it first, and the screen is left once the outcome is known. Outlets can be null, as after
 * viewDidUnload, so they are tested before use.
 */
#include "editor/screens/KTRecordRingtoneViewController.h"

#include <algorithm>

#include "chrome/Category.h"
#include "chrome/ColorProvider.h"
#include "chrome/RootController.h"
#include "editor/screens/KTCreateRingtoneViewController.h"
#include "editor/sound/KTSoundManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Recorder.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "services/ActionTracker.h"

namespace {
// Has to agree with the 100 ms that changeTimerLabel adds on each tick, or the label runs at the
// wrong speed.
constexpr double kTimeLabelInterval = 0.1;

std::shared_ptr<ui::Image> picture(const char* name) { return ui::Image::imageNamed(name); }

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again: "a" to "aa" turns "aba" into "aabaa" and ends. `from` must not be empty, since
// an empty string is found at every position.
std::string replacingAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
}  // namespace

KTRecordRingtoneViewController::~KTRecordRingtoneViewController() = default;

// Built on the first call and shared by all instances. The entries are member pointers, so nothing
// in the table belongs to the instance that happened to build it; `this` only serves to reach the
// base class's table.
const foundation::ActionTable& KTRecordRingtoneViewController::actionTable() const {
    static const foundation::ActionTable table = [this] {
        foundation::ActionTable t(&KTOtherViewController::actionTable());
        t.add("recordButtonTouchDown:", &KTRecordRingtoneViewController::recordButtonTouchDown);
        t.add("recordButtonClicked:", &KTRecordRingtoneViewController::recordButtonClicked);
        t.add("recordButtonUpOutside:", &KTRecordRingtoneViewController::recordButtonUpOutside);
        t.add("moreButtonClicked:", &KTRecordRingtoneViewController::moreButtonClicked);
        return t;
    }();
    return table;
}

const foundation::OutletTable& KTRecordRingtoneViewController::outletTable() const {
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&KTOtherViewController::outletTable());
        t.add("recordSoundBtn", &KTRecordRingtoneViewController::m_recordSoundBtn);
        t.add("lampImg", &KTRecordRingtoneViewController::m_lampImg);
        t.add("textRecordLbl", &KTRecordRingtoneViewController::m_textRecordLbl);
        t.add("timeLbl", &KTRecordRingtoneViewController::m_timeLbl);
        return t;
    }();
    return table;
}

void KTRecordRingtoneViewController::viewDidLoad() {
    KTOtherViewController::viewDidLoad();
    std::string key;
    // The title reuses the category's own key with "create" swapped for "record", so a category
    // needs a matching "record" string. Without a root controller or a selected category the title
    // stays empty.
    if (auto root = RootController::get(); root && root->selectedCategory())
        key = replacingAll(root->selectedCategory()->localizationKey(), "create", "record");
    setTitle(key.empty() ? std::string() : foundation::NSLocalizedString(key));
    updateUI();
    setMoreButtonWithTarget(weakAs<foundation::Object>(), "moreButtonClicked:");
    // No take yet counts as a good state, so that Back on an untouched screen pops one level
    // instead of going through recordFailed.
    m_recordSuccessful = true;
    if (m_recordSoundBtn) {
        // One button starts and stops the take: a toggle, pressed while it records.
        m_recordSoundBtn->setAccessibilityLabel(foundation::NSLocalizedString("TOOLTIP RECORD"));
        // Weak, because the screen owns the button: a shared pointer held by the button's amender
        // would keep the screen alive through its own button.
        std::weak_ptr<KTRecordRingtoneViewController> weak = std::static_pointer_cast<KTRecordRingtoneViewController>(shared_from_this());
        m_recordSoundBtn->setAccessibilityAmender([weak](ui::AccessibleDescription& d) {
            d.role = ui::AccessibleRole::ToggleButton;
            if (auto screen = weak.lock(); screen && screen->isRecording()) d.states |= ui::AccessibleState::Pressed;
        });
    }
    // Comes after setMoreButtonWithTarget, so that the tint reaches the newly installed More
    // button.
    ColorProvider::tintBarButton(navigationItem()->leftBarButtonItem(), "Record_Back");
    ColorProvider::tintBarButton(navigationItem()->rightBarButtonItem(), "Record_More");
}

void KTRecordRingtoneViewController::viewDidAppear(bool animated) {
    KTOtherViewController::viewDidAppear(animated);
    // Said at once, before the user tries: a take without a microphone would record nothing.
    checkForMicrophone();
}

bool KTRecordRingtoneViewController::checkForMicrophone() {
    if (media::AudioSession::sharedInstance().inputIsAvailable()) return true;
    // One notice at a time: an alert still in the application's list or waiting its turn (not one
    // fading out).
    if (auto shown = m_noMicrophoneAlert.lock()) {
        const auto& alerts = ui::Application::sharedApplication().visibleAlerts();
        if (shown->isQueued() || std::find(alerts.begin(), alerts.end(), shown) != alerts.end()) return false;
    }
    auto alert = std::make_shared<ui::AlertView>(foundation::NSLocalizedString("NO INPUT ALERT TITLE"),
                                                 foundation::NSLocalizedString("NO INPUT ALERT MESSAGE"),
                                                 std::weak_ptr<ui::AlertViewDelegate>(),
                                                 foundation::NSLocalizedString("NO INPUT ALERT BUTTON OK"));
    // Held weakly, so a dismissed alert can go away and the next check may show a new one.
    m_noMicrophoneAlert = alert;
    alert->show();
    return false;
}

void KTRecordRingtoneViewController::viewDidUnload() {
    m_recordSoundBtn.reset();
    m_lampImg.reset();
    m_textRecordLbl.reset();
    m_timeLbl.reset();
    KTOtherViewController::viewDidUnload();
}

// Reads m_record, so callers change that flag first and refresh afterwards.
void KTRecordRingtoneViewController::updateUI() {
    if (m_lampImg) {
        m_lampImg->setImage(picture("Record_Lamp_Off_Texttone.png"));
        m_lampImg->setHighlightedImage(picture("Record_Lamp_On_Texttone.png"));
    }
    if (m_recordSoundBtn) {
        if (m_record) {
            m_recordSoundBtn->setImage(picture("Record_Stop_On_Texttone.png"), ui::ControlState::Highlighted);
            m_recordSoundBtn->setImage(picture("Record_Stop_Off_Texttone.png"), ui::ControlState::Normal);
        } else {
            m_recordSoundBtn->setImage(picture("Record_Rec_On_Texttone.png"), ui::ControlState::Highlighted);
            m_recordSoundBtn->setImage(picture("Record_Rec_Off_Texttone.png"), ui::ControlState::Normal);
        }
    }
    if (m_textRecordLbl) {
        if (m_record) m_textRecordLbl->setTextColor(ui::Color(0.5843, 0.7882, 0.9608, 1.0));
        m_textRecordLbl->setHidden(!m_record);
    }
    KTOtherViewController::updateUI();
}

// A second tap stops the take here, with m_record still true; the release then reaches
// recordButtonClicked, which flips the flag. On a first tap only the lamp lights, and the take
// waits for the release.
void KTRecordRingtoneViewController::recordButtonTouchDown(const foundation::ObjectPtr&) {
    if (m_record) {
        stopRecording();
        return;
    }
    if (m_lampImg) m_lampImg->setHighlighted(true);
}

void KTRecordRingtoneViewController::recordButtonClicked(const foundation::ObjectPtr&) {
    if (!m_record) {
        // Without a microphone the screen stays idle (Back still leaves it) instead of showing a
        // take that records nothing.
        if (!checkForMicrophone()) {
            if (m_lampImg) m_lampImg->setHighlighted(false);
            return;
        }
        startRecording();
        const auto& recorder = KTSoundManager::manager()->recorder()->audioRecorder();
        // startRecording returns nothing, so the recorder itself is asked whether it runs. If not,
        // everything startRecording changed is put back, including m_recordSuccessful, and the
        // early return leaves m_record false, so Back still works as on an idle screen.
        if (!recorder || !recorder->isRecording()) {
            stopTimer();
            m_msTime = 0;
            m_recordSuccessful = true;
            if (m_lampImg) m_lampImg->setHighlighted(false);
            // The microphone may have gone since the first check. In that case checkForMicrophone
            // shows its own notice, and this general one is left out.
            if (checkForMicrophone()) {
                auto alert = std::make_shared<ui::AlertView>("Save record error", "The recording could not start. Please try again.",
                                                             std::weak_ptr<ui::AlertViewDelegate>(), "OK");
                alert->show();
            }
            return;
        }
    }
    // Reached both after a successful start (false to true) and on the release that follows a stop
    // (true to false).
    m_record = !m_record;
    updateUI();
}

void KTRecordRingtoneViewController::recordButtonUpOutside(const foundation::ObjectPtr&) {
    // During a take the lamp stays lit, whatever happens to the touch.
    if (!m_record && m_lampImg) m_lampImg->setHighlighted(false);
}

void KTRecordRingtoneViewController::startRecording() {
    // Stays false until the manager reports success, so a back() before that is treated as a
    // failed take.
    m_recordSuccessful = false;
    auto manager = KTSoundManager::manager();
    // Set before the start, because the manager's callbacks come through the delegate and
    // recordingStarted is what starts the time label.
    manager->setSoundManagerDelegate(std::static_pointer_cast<KTSoundManagerProtocol>(sharedAs<KTRecordRingtoneViewController>()));
    manager->startRecordSound();
}

void KTRecordRingtoneViewController::recordingStarted() {
    std::weak_ptr<KTRecordRingtoneViewController> weak = sharedAs<KTRecordRingtoneViewController>();
    m_timeLblTimer = foundation::RunLoop::main().scheduleTimer(kTimeLabelInterval, true, [weak](foundation::Timer&) {
        if (auto self = weak.lock()) self->changeTimerLabel();
    });
}

// Draws first and counts afterwards: the first tick shows 0 and leaves 100, the third shows 200
// and leaves 300. The time is a count of ticks, not a reading of the recorder's clock.
void KTRecordRingtoneViewController::changeTimerLabel() {
    if (m_timeLbl)
        m_timeLbl->setText(KTSoundManager::manager()->labelStringFrommSec(m_msTime, 1.0f, 1).value_or(""));
    m_msTime += 100;
}

void KTRecordRingtoneViewController::stopRecording() {
    if (m_lampImg) m_lampImg->setHighlighted(false);
    if (m_textRecordLbl) m_textRecordLbl->setTextColor(ui::Color(0.5843, 0.7882, 0.9608, 1.0));
    stopTimer();
    auto manager = KTSoundManager::manager();
    // A take that never started (no microphone, refused device) gets no answer from the recorder;
    // without one the screen would stay in the recording state and Back could never leave it.
    const auto& recorder = manager->recorder()->audioRecorder();
    // Must be read before stopRecordSound, which ends the very state being asked about.
    const bool answerComes = recorder && recorder->isRecording();
    manager->stopRecordSound();
    services::ActionTracker::track("Text Tone - Recorded");
    if (!answerComes) recordFailed();
}

void KTRecordRingtoneViewController::recordSuccessful() {
    stopTimer();
    // Set before back(), which reads it and would otherwise report a failure.
    m_recordSuccessful = true;
    m_msTime = 0;
    back();
}

// Reached from the manager, from stopRecording when no answer will come, and from back() without a
// good take. It leaves for the root screen itself and does not call back(), so the two cannot call
// each other in circles.
void KTRecordRingtoneViewController::recordFailed() {
    m_recordSuccessful = false;
    m_msTime = 0;
    stopTimer();
    // With the count just set to zero, this puts the label back to its starting time.
    changeTimerLabel();
    auto alert = std::make_shared<ui::AlertView>("Save record error", "You should try to record the sound again.",
                                                 std::weak_ptr<ui::AlertViewDelegate>(), "OK");
    alert->show();
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

// During a take this only stops it: the screen is then left through recordSuccessful or
// recordFailed, once the outcome is known.
void KTRecordRingtoneViewController::hitBackButton() {
    if (m_record)
        stopRecording();
    else
        back();
}

void KTRecordRingtoneViewController::back() {
    if (!m_recordSuccessful) {
        recordFailed();
        return;
    }
    auto nav = navigationController();
    if (!nav) return;
    // The create screen is looked up in the navigation stack and takes the recording before it
    // comes into view. The pop waits until after the loop, so the list does not change while it is
    // being walked.
    for (const auto& screen : nav->viewControllers()) {
        if (auto create = std::dynamic_pointer_cast<KTCreateRingtoneViewController>(screen)) {
            create->getMusicFromRecord();
            break;
        }
    }
    nav->popViewControllerAnimated(true);
}

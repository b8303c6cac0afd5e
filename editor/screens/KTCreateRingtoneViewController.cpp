/*
 * Runs the tone editor screen: the user picks, drops or records a sound, marks a segment on a
 * scrolling waveform, previews it and saves it as a ringtone or text tone. The sound lives in the
 * shared KTSoundManager, while the segment is kept here as milliseconds and converted to marker
 * positions through the manager's milliseconds per point. Since zooming changes that ratio,
 * recalculateScale has to run after a zoom and before any conversion. A new sound passes through
 * selectedItemsChanged and then updateUI, which rebuilds the strip, opens the segment and starts
 * the peak and analysis work. Background answers come back through weak references and are matched
 * against the sound or key they were asked for.
 */
#include "editor/screens/KTCreateRingtoneViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "chrome/Category.h"
#include "chrome/ColorProvider.h"
#include "chrome/Device.h"
#include "chrome/ImageLookup.h"
#include "chrome/RootController.h"
#include "editor/screens/KTInfoView.h"
#include "editor/screens/KTRecordRingtoneViewController.h"
#include "editor/screens/KTSendToPhone.h"
#include "editor/screens/KTToneFormatMenu.h"
#include "editor/sound/KTSoundManager.h"
#include "editor/sound/SongAnalysisRecord.h"
#include "editor/sound/SoundCommands.h"
#include "editor/sound/ToneSuggestion.h"
#include "editor/sound/WavePeakSource.h"
#include "editor/views/KTChangePositionButton.h"
#include "editor/views/KTTimeCloudView.h"
#include "editor/views/KTWaveformStrip.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ShownText.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Asset.h"
#include "platform/media/Decoder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaPickerController.h"
#include "platform/outside/BannerAd.h"
#include "platform/outside/DesktopServices.h"
#include "platform/outside/Settings.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "services/ActionTracker.h"

namespace {

// This is also the fixed zoom of a text tone: updateUI sets it on opening and
// scrollViewDidEndZooming returns to it after a pinch.
constexpr double kMaxZoom = 5.0;
// How far an arrow moves the strip.
constexpr double kArrowStepMs = 200;
// One press of + or - zooms by this much.
constexpr double kKeyZoomFactor = 1.25;
// The longest tone, in milliseconds.
constexpr double kRingtoneLimitMs = 40000;
// recalculateScale turns these two limits into points for dragging, and moveSegmentEdge uses them
// as times. moveMarkerToTime writes the same limits out as numbers, so a change here has to be
// made there as well.
constexpr double kTextToneLimitMs = 8000;
// Scrolls closer together than this (seconds) are one step of Ctrl+Z: a wheel turned on, a
// touchpad's glide.
constexpr double kScrollUndoPause = 0.5;
// isTextToneCategory compares against this one value, so a selected category with a different tone
// category counts as a text tone.
const char* const kRingtoneCategory = "type_ringtone";
const ui::Color kArtistColor(0.5843, 0.7882, 0.9608, 1.0);

// Goes through imageNamed, so once installRetina4ImageLookup has run, a plain name here resolves
// to the tall-screen, pad or double-resolution file where the bundle has one.
std::shared_ptr<ui::Image> picture(const char* name) { return ui::Image::imageNamed(name); }

// A null button is accepted because outlets are null before the nib is loaded and after
// viewDidUnload, and callers such as configurePlayBtn can run at those times too.
void setImages(const std::shared_ptr<ui::Button>& button, const char* normal, const char* highlighted) {
    if (!button) return;
    button->setImage(picture(normal), ui::ControlState::Normal);
    button->setImage(picture(highlighted), ui::ControlState::Highlighted);
}

std::string localized(const char* key) { return foundation::NSLocalizedString(key); }

// A notice with one OK button, for what the user asked and could not get.
void showNotice(const std::string& title, const std::string& message) {
    // The empty weak pointer stands for "no delegate": the answer to this alert is not wanted, so
    // clickedButtonAtIndex has no tag to tell apart for it.
    std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>(), localized("ALERT BUTTON OK"))->show();
}

// The file of the sound the manager holds: the recording, else the chosen song.
std::optional<std::string> soundFilePath(const KTSoundManager& manager) {
    // A recording wins over a chosen song when the manager holds both. A sound whose address is
    // not a local file gives nullopt, and callers then treat it as having neither a waveform nor
    // an analysis, since both read the file directly.
    std::optional<foundation::URL> url;
    if (manager.haveRecord()) url = manager.recorder()->urlToRecordFile();
    else if (auto item = manager.activeMediaElement()) url = item->assetURL();
    if (!url || !url->isFileURL()) return std::nullopt;
    return url->path();
}

}  // namespace

// Maps the action names that nibs and addTarget use to methods. A name must match its string
// exactly, colon included: makeChorusBands and viewDidLoad pass "chorusBandClicked:" and
// "moreButtonClicked:" as plain text, so the compiler won't notice a renamed entry.
const foundation::ActionTable& KTCreateRingtoneViewController::actionTable() const {
    static const foundation::ActionTable table = [this] {
        using C = KTCreateRingtoneViewController;
        // The base class is named explicitly so that its own table becomes the parent. A virtual
        // call would come back into this function while its static table is still being built.
        foundation::ActionTable t(&KTOtherViewController::actionTable());
        t.add("playButtonClicked:", &C::playButtonClicked);
        t.add("selectMusicClicked:", &C::selectMusicClicked);
        t.add("moveToLeftBtnClicked:", &C::moveToLeftBtnClicked);
        t.add("moveToRightBtnClicked:", &C::moveToRightBtnClicked);
        t.add("forwardBtnClicked:", &C::forwardBtnClicked);
        t.add("fadeBtnClicked:", &C::fadeBtnClicked);
        t.add("normalizeBtnClicked:", &C::normalizeBtnClicked);
        t.add("switchBtnClicked:", &C::switchBtnClicked);
        t.add("saveBtnClicked:", &C::saveBtnClicked);
        t.add("moreButtonClicked:", &C::moreButtonClicked);
        t.add("suggestBtnClicked:", &C::suggestBtnClicked);
        t.add("chorusBandClicked:", &C::chorusBandClicked);
        t.add("formatBtnClicked:", &C::formatBtnClicked);
        t.add("sendBtnClicked:", &C::sendBtnClicked);
        t.add("timeFieldEditingBegan:", &C::timeFieldEditingBegan);
        t.add("timeFieldReturned:", &C::timeFieldReturned);
        t.add("timeFieldEditingEnded:", &C::timeFieldEditingEnded);
        return t;
    }();
    return table;
}

// Maps nib outlet names to members, chained to the base table in the same way as the actions. An
// outlet that a nib does not connect leaves its member null, which is why the methods below test
// outlets before using them.
const foundation::OutletTable& KTCreateRingtoneViewController::outletTable() const {
    static const foundation::OutletTable table = [this] {
        using C = KTCreateRingtoneViewController;
        foundation::OutletTable t(&KTOtherViewController::outletTable());
        t.add("waveView", &C::m_waveView);
        t.add("infoView", &C::m_infoView);
        t.add("artistNameLbl", &C::m_artistNameLbl);
        t.add("songNameLbl", &C::m_songNameLbl);
        t.add("moveToLeftBtn", &C::m_moveToLeftBtn);
        t.add("moveToRightBtn", &C::m_moveToRightBtn);
        t.add("switchBtn", &C::m_switchBtn);
        t.add("playBtn", &C::m_playBtn);
        t.add("selectMusicBtn", &C::m_selectMusicBtn);
        t.add("saveMusicBtn", &C::m_saveMusicBtn);
        t.add("fadeBtn", &C::m_fadeBtn);
        t.add("changePosLeftBtn", &C::m_changePosLeftBtn);
        t.add("changePosRightBtn", &C::m_changePosRightBtn);
        t.add("forwardButton", &C::m_forwardButton);
        t.add("waveBackgroundImg", &C::m_waveBackgroundImg);
        t.add("waveScroll", &C::m_waveScroll);
        t.add("waveImg", &C::m_waveImg);
        t.add("timeCloudView", &C::m_timeCloudView);
        t.add("timeCloudLbl", &C::m_timeCloudLbl);
        t.add("timeLeftLbl", &C::m_timeLeftLbl);
        t.add("timeRightLbl", &C::m_timeRightLbl);
        t.add("timeSizeLbl", &C::m_timeSizeLbl);
        t.add("playLine", &C::m_playLine);
        t.add("formatBtn", &C::m_formatBtn);
        t.add("normalizeBtn", &C::m_normalizeBtn);
        t.add("loudnessLbl", &C::m_loudnessLbl);
        t.add("startTimeField", &C::m_startTimeField);
        t.add("endTimeField", &C::m_endTimeField);
        t.add("timeMessageLbl", &C::m_timeMessageLbl);
        t.add("suggestBtn", &C::m_suggestBtn);
        t.add("sendBtn", &C::m_sendBtn);
        return t;
    }();
    return table;
}

// ---- screen life ------------------------------------------------------------------------------

void KTCreateRingtoneViewController::viewDidLoad() {
    KTOtherViewController::viewDidLoad();
    // The nib height and the button frames are noted before any layout has moved them.
    // layoutForHeight computes from these originals each time; starting from the current frames
    // would add up the shifts of repeated layouts.
    m_nibHeight = view()->bounds().height();
    m_nibRoundButtons.clear();
    // In the order a compact screen lines them up.
    for (const auto& button : {m_selectMusicBtn, m_switchBtn, m_playBtn, m_forwardButton, m_suggestBtn, m_saveMusicBtn})
        if (button) m_nibRoundButtons.emplace_back(button, button->frame());
    // The title comes from the menu entry selected last. Without a root controller or a selected
    // category the key stays empty and the title is blank, rather than an empty key being looked
    // up.
    std::string key;
    if (auto root = RootController::get(); root && root->selectedCategory()) key = root->selectedCategory()->localizationKey();
    setTitle(key.empty() ? std::string() : foundation::NSLocalizedString(key));

    // These are starting values for an empty strip. updateUI replaces the content size and the
    // minimum zoom as soon as there is a sound with a length.
    if (m_waveScroll) {
        if (m_waveImg) m_waveScroll->setContentSize(m_waveImg->frame().size);
        m_waveScroll->setMinimumZoomScale(1.0);
        m_waveScroll->setMaximumZoomScale(kMaxZoom);
        m_waveScroll->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
    }
    if (m_waveView) {
        // Tag 1 is the start marker and tag 2 the end marker. A view of another class under either
        // tag becomes null through the cast, and the code below then works without that marker.
        auto first = std::dynamic_pointer_cast<KTChangePositionButton>(m_waveView->viewWithTag(1));
        auto second = std::dynamic_pointer_cast<KTChangePositionButton>(m_waveView->viewWithTag(2));
        m_waveView->setFirstButton(first);
        m_waveView->setSecondButton(second);
        // Touches on a marker are reported to the wave view, which has this screen as its own
        // delegate. The wave view can therefore hold a marker to its limits before the screen
        // reads the position.
        for (const auto& marker : {first, second})
            if (marker) marker->setDelegate(std::static_pointer_cast<KTChangePositionButtonDelegate>(m_waveView));
        m_waveView->setPlayLine(m_playLine);
        m_waveView->setDelegate(std::static_pointer_cast<KTWaveViewDelegate>(self()));
        // The fade box stands in its own row under the strip, not on the first marker: a marker
        // may lie off screen, and the box must stay where it can be read and tapped.
    }
    m_fade = false;
    m_alertShow = false;
    setUpLoudness();
    if (m_timeCloudView) m_timeCloudView->setTimeLbl(m_timeCloudLbl);
    if (m_saveMusicBtn)
        m_animButton = KTAnimationButton::initWithButton(m_saveMusicBtn, std::static_pointer_cast<KTAnimationButtonDelegate>(self()));
    // The play line begins at the start marker, keeping its own height, so the first preview
    // starts where the segment does.
    if (m_playLine && m_waveView && m_waveView->firstButton())
        m_playLine->setCenter({m_waveView->firstButton()->center().x, m_playLine->center().y});
    if (m_waveView) m_waveView->redrawCanvas();
    if (m_waveView && m_waveView->firstButton() && m_waveView->secondButton()) {
        // startSoundAtBeginning puts the markers back at these centres for each newly opened
        // sound, wherever the last sound left them.
        m_nibFirstCentre = float(m_waveView->firstButton()->center().x);
        m_nibSecondCentre = float(m_waveView->secondButton()->center().x);
    }
    const std::pair<std::shared_ptr<ui::Button>, const char*> tips[] = {
        {m_selectMusicBtn, "TOOLTIP MUSIC"}, {m_switchBtn, "TOOLTIP RECORD"}, {m_playBtn, "TOOLTIP PLAY"},
        {m_forwardButton, "TOOLTIP FORWARD"}, {m_saveMusicBtn, "TOOLTIP SAVE"},  {m_fadeBtn, "TOOLTIP FADE"}};
    for (const auto& [button, key] : tips)
        if (button) button->setToolTip(localized(key));
    configureSuggestBtn();
    configureSendBtn();
    configureAccessibility();

    // The target is handed over weakly, so the bar button does not keep the screen alive. The
    // tinting follows because it works on the bar items as they stand at that moment.
    setMoreButtonWithTarget(weakAs<foundation::Object>(), "moreButtonClicked:");
    ColorProvider::tintBarButton(navigationItem()->leftBarButtonItem(), "Create_Back");
    ColorProvider::tintBarButton(navigationItem()->rightBarButtonItem(), "Create_More");

    // The manager must hold the format before configureFormatBtn runs, because the button's title
    // is read back from the manager.
    KTSoundManager::manager()->setToneFormat(savedToneFormat());
    configureFormatBtn();
}

void KTCreateRingtoneViewController::viewWillAppear(bool animated) {
    KTOtherViewController::viewWillAppear(animated);
    auto manager = KTSoundManager::manager();
    // The hint appears at most once per loaded view: both branches set m_alertShow, and
    // viewDidLoad clears it. It is skipped when the user has turned it off or when a recording is
    // already held, since it explains how to pick a song.
    if (!foundation::UserDefaults::standardUserDefaults().boolForKey(kShowAlertKey) && !m_alertShow && !manager->haveRecord()) {
        m_alertShow = true;
        // A text tone is held to 8 seconds: its hint says so.
        auto alert = std::make_shared<ui::AlertView>(localized("ALERT TITLE"),
                                                     localized(m_isTextTone ? "ALERT MESSAGE TEXT TONE" : "ALERT MESSAGE"),
                                                     std::static_pointer_cast<ui::AlertViewDelegate>(self()),
                                                     localized("ALERT BUTTON OK"),
                                                     std::vector<std::string>{localized("ALERT BUTTON NO")});
        // The tag lets clickedButtonAtIndex tell this alert from the save alert. m_hintAlert does
        // not own the alert; goToRecordScreen uses it to close a hint that is still open.
        alert->setTag(kHintAlertTag);
        m_hintAlert = alert;
        alert->show();
    } else {
        m_alertShow = true;
    }
    // Picks up whatever the manager holds now, so a song opened before the view was loaded, or a
    // change made while another screen was on top, shows here.
    updateUI();
    // The observation lasts from appearing to disappearing, so a screen that is covered or gone
    // does not react to dropped files. The weak capture keeps the notification centre from holding
    // the screen.
    std::weak_ptr<KTCreateRingtoneViewController> weak = self();
    m_dropObservation = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationDidReceiveDroppedFileNotification, nullptr, [weak](const foundation::Notification& n) {
            // A notification that carries no path is ignored.
            auto it = n.userInfo.find(ui::ApplicationDroppedFilePathKey);
            if (it == n.userInfo.end()) return;
            if (auto screen = weak.lock()) screen->droppedFile(it->second.asString());
        });
}

void KTCreateRingtoneViewController::viewWillLayoutSubviews() {
    KTOtherViewController::viewWillLayoutSubviews();
    layoutForHeight();
}

void KTCreateRingtoneViewController::layoutForHeight() {
    // Places the round buttons in one of two ways: moved up or down together at their nib sizes if
    // they fit between the rows and the banner, otherwise shrunk into a single row. The test for
    // an empty list also protects the divisions by count and total width further down.
    if (!isViewLoaded() || m_nibRoundButtons.empty()) return;
    const ui::Rect bounds = view()->bounds();
    // The banner lies over the bottom of every screen, whether an ad shows yet or not.
    const double bannerTop = bounds.height() - outside::kAdSizeBanner.height;
    // The lowest edge among the rows of toggles, readouts and small buttons is the upper limit for
    // the round buttons. A null outlet simply does not count.
    double rowsBottom = 0;
    for (const auto& row : std::initializer_list<ui::ViewPtr>{m_fadeBtn, m_normalizeBtn, m_sendBtn, m_formatBtn, m_loudnessLbl})
        if (row) rowsBottom = std::max(rowsBottom, row->frame().maxY());
    // The round buttons' flexible top and bottom margins share the change of height.
    const double shift = (bounds.height() - m_nibHeight) / 2;
    // Finds the top and bottom edge of the whole group after the shift. With a nib 568 high shown
    // in a view 480 high the shift is (480 - 568) / 2 = -44, so a button at y 400 would be tried
    // at 356.
    double top = bounds.height(), bottom = 0;
    for (const auto& [button, frame] : m_nibRoundButtons) {
        top = std::min(top, frame.y() + shift);
        bottom = std::max(bottom, frame.maxY() + shift);
    }
    // Fitting means touching neither the rows above nor the banner below. This branch writes the
    // frames from the nib's originals too, so a view that grows again gets its first arrangement
    // back.
    if (top >= rowsBottom && bottom <= bannerTop) {
        for (const auto& [button, frame] : m_nibRoundButtons)
            button->setFrame(ui::Rect{frame.x(), frame.y() + shift, frame.width(), frame.height()});
        return;
    }
    // A compact height (the 3.5-inch phone): the buttons, Suggest among them, in one row between
    // the toggles and the banner, made smaller as far as the room asks.
    constexpr double kGap = 6;
    double widths = 0, tallest = 0;
    for (const auto& [button, frame] : m_nibRoundButtons) {
        widths += frame.width();
        tallest = std::max(tallest, frame.height());
    }
    const double count = double(m_nibRoundButtons.size());
    // Take six buttons of 60 by 60 in a view 320 wide, with the rows ending at 350 and the banner
    // starting at 430. The room is 80 - 12 = 68, which allows 68 / 60, more than 1; the width
    // allows (320 - 7 * 6) / 360 = 0.77. The smallest term wins, so the scale is 0.77, and the
    // leading 1.0 keeps buttons from growing.
    const double room = bannerTop - rowsBottom - 2 * kGap;
    const double scale = std::min({1.0, room / tallest, (bounds.width() - (count + 1) * kGap) / widths});
    // The widths are summed after rounding down, so the points lost to rounding go into the gaps.
    // In the example each button is 46 wide, 276 in all, and the seven gaps get (320 - 276) / 7 =
    // 6.3 points each, no less than kGap.
    double used = 0;
    for (const auto& [button, frame] : m_nibRoundButtons) used += std::floor(frame.width() * scale);
    const double gap = (bounds.width() - used) / (count + 1);
    const double middle = (rowsBottom + bannerTop) / 2;
    // The running position keeps its fraction and is rounded just for the frame; rounding it at
    // each step would let the error grow along the row.
    double x = gap;
    for (const auto& [button, frame] : m_nibRoundButtons) {
        const double w = std::floor(frame.width() * scale), h = std::floor(frame.height() * scale);
        button->setFrame(ui::Rect{std::round(x), std::round(middle - h / 2), w, h});
        x += w + gap;
    }
}

// Undoes what appearing set up. The waveform strip itself stays, with the peaks it already has,
// and an analysis that was cut short remains in the working state, so the updateUI of the next
// appearance starts the rest again.
void KTCreateRingtoneViewController::viewWillDisappear(bool animated) {
    KTOtherViewController::viewWillDisappear(animated);
    m_dropObservation.remove();
    // Off screen the peaks are not needed; they resume when the screen shows again.
    stopWaveform();
}

void KTCreateRingtoneViewController::droppedFile(const std::string& path) {
    // While a sheet is up the drop is ignored, because the song would change behind something the
    // user is busy with.
    if (presentedViewController()) return;
    // The sound is being written: changing it now would pull it from under the export.
    if (m_trimmed) {
        foundation::LogString("create screen: ignored a drop while the tone is being saved");
        return;
    }
    // The error_code form reports trouble as false instead of throwing, so a path that is gone, a
    // folder or an unreadable place all end in the log line.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        foundation::LogString("create screen: ignored a drop that is not a file: " + path);
        return;
    }
    // Playback stops before the sound is exchanged. If selectedItemsChanged refuses the song, the
    // old one is still loaded, and updateUI then just redraws it at the zoom it had.
    stopPlayMusic();
    selectedItemsChanged(media::MusicLibrary::itemForFile(path));
    updateUI();
    changeLabelsUI();
}

void KTCreateRingtoneViewController::openSongFile(const std::string& path) {
    // This can run before the view exists, when the screen is created in order to open a file. The
    // manager takes the song at once and m_soundChanged remembers it, so viewWillAppear later
    // opens it from its beginning.
    if (m_trimmed) {
        foundation::LogString("create screen: a file cannot be opened while the tone is being saved");
        return;
    }
    stopPlayMusic();
    selectedItemsChanged(media::MusicLibrary::itemForFile(path));
    if (!isViewLoaded()) return;  // the screen shows it as it appears
    updateUI();
    changeLabelsUI();
}

std::shared_ptr<ui::ViewController> KTCreateRingtoneViewController::modalOnTop() {
    // Sheets are presented by the outermost container (the navigation controller).
    auto top = rootAncestor();
    return top ? top->presentedViewController() : nullptr;
}

void KTCreateRingtoneViewController::openFileChooser() {
    // Works as a small state machine on m_choosingFile: the first request asks the desktop, and a
    // second one made while that is pending gives up on it and shows the built-in browser. During
    // a save nothing opens, as the sound must not change then.
    if (m_trimmed) return;
    if (m_choosingFile) {
        // Asked again while the desktop's chooser is pending: it never showed (a portal that took
        // the request and never answers), so our own browser takes over.
        m_fileChooser.cancel();
        m_choosingFile = false;
        showFileBrowser();
        return;
    }
    stopPlayMusic();
    outside::DesktopServices::ChooserRequest request;
    request.title = localized("OPEN FILE TITLE");
    request.folder = media::MusicLibrary::defaultMusicFolder();
    request.filterName = localized("OPEN FILE FILTER");
    // The first character of each extension is cut off, as the desktop filter takes them without
    // the dot: ".mp3" is passed as "mp3".
    for (const auto& ext : media::MusicLibrary::audioExtensions()) request.extensions.push_back(ext.substr(1));
    // Set before the request goes out. If the answer came back during the call, setting it
    // afterwards would leave the flag standing with nothing pending, and the next request would be
    // taken for a repeated one.
    m_choosingFile = true;
    std::weak_ptr<KTCreateRingtoneViewController> weak = self();
    m_fileChooser = outside::DesktopServices::chooseFile(
        std::move(request), [weak](foundation::Result<outside::DesktopServices::ChooserAnswer> answer) {
            auto screen = weak.lock();
            if (!screen) return;
            // Cleared before the answer is looked at, so a failure, a cancel and a chosen file all
            // leave the screen ready for another request.
            screen->m_choosingFile = false;
            if (!answer) {
                foundation::LogString("create screen: " + answer.message() + "; showing the file browser");
                screen->showFileBrowser();
                return;
            }
            if (answer.value().cancelled) return;
            // The media picker may still be open underneath, because its file request comes here
            // without closing it. It is dismissed before the song opens.
            if (screen->modalOnTop()) screen->dismissModalViewControllerAnimated(true);
            screen->openSongFile(answer.value().file.string());
        });
}

void KTCreateRingtoneViewController::showFileBrowser() {
    // The picker (if open) gives way to the browser.
    if (modalOnTop()) dismissModalViewControllerAnimated(false);
    auto browser = std::make_shared<media::FileBrowserController>();
    browser->setDelegate(this);
    presentModalViewController(browser, true);
}

// The picker stays open while the desktop is asked. It is closed later, by the chooser's answer or
// by showFileBrowser, so cancelling the chooser brings the user back to the picker.
void KTCreateRingtoneViewController::mediaPickerWantsFile(const foundation::ObjectPtr&) { openFileChooser(); }

void KTCreateRingtoneViewController::fileBrowserDidChooseFile(media::FileBrowserController&, const std::filesystem::path& file) {
    // The browser is dismissed first, so an alert about an unreadable file comes up over this
    // screen.
    dismissModalViewControllerAnimated(true);
    openSongFile(file.string());
}

void KTCreateRingtoneViewController::fileBrowserDidCancel(media::FileBrowserController&) { dismissModalViewControllerAnimated(true); }

void KTCreateRingtoneViewController::viewDidUnload() {
    // The waveform work is cancelled first, while its image view is still there, and the base
    // class runs last. The sound in the manager and the segment's times are not touched, so they
    // are there when the view is loaded again.
    forgetWaveform();
    m_waveView.reset();
    m_infoView.reset();
    m_artistNameLbl.reset();
    m_songNameLbl.reset();
    for (auto* b : {&m_moveToLeftBtn, &m_moveToRightBtn, &m_switchBtn, &m_playBtn, &m_selectMusicBtn, &m_saveMusicBtn,
                    &m_fadeBtn, &m_changePosLeftBtn, &m_changePosRightBtn, &m_forwardButton})
        b->reset();
    m_waveBackgroundImg.reset();
    m_waveScroll.reset();
    m_waveImg.reset();
    m_timeCloudView.reset();
    for (auto* l : {&m_timeCloudLbl, &m_timeLeftLbl, &m_timeRightLbl, &m_timeSizeLbl}) l->reset();
    m_playLine.reset();
    m_suggestBtn.reset();
    m_sendBtn.reset();
    m_chorusBands.clear();
    KTOtherViewController::viewDidUnload();
}

// Decides the length limit. A screen made for text tones keeps the short limit even if the
// selected category says ringtone, and a text tone category brings the short limit to any screen.
// The fixed zoom depends on isTextToneCategory instead.
bool KTCreateRingtoneViewController::holdsTextTone() const { return m_isTextTone || isTextToneCategory(); }

// With no root controller or no selected category, the kind the screen was made for decides.
bool KTCreateRingtoneViewController::isTextToneCategory() const {
    auto root = RootController::get();
    if (!root || !root->selectedCategory()) return m_isTextTone;
    return root->selectedCategory()->toneCategory() != kRingtoneCategory;
}

void KTCreateRingtoneViewController::recalculateScale() {
    if (!m_waveScroll) return;
    // Just the width between the two indents counts as visible sound. The manager works out its
    // milliseconds per point from this width and the zoom, and timeAtWaveX, the labels and the
    // marker positions depend on the result.
    const double width = m_waveScroll->frame().width() - KTSoundManager::getINDENT_WAVE_IMG_LEFT() -
                         KTSoundManager::getINDENT_WAVE_IMG_RIGHT();
    auto manager = KTSoundManager::manager();
    manager->recalculationParameters(float(width), float(m_waveScroll->zoomScale()));
    // What the user drags is held to the tone's length in seconds, at every zoom.
    if (m_waveView && manager->msInPx() > 0)
        m_waveView->setLongestDistance(float((holdsTextTone() ? kTextToneLimitMs : kRingtoneLimitMs) / manager->msInPx()));
}

// Brings the whole screen in line with the manager's sound; it runs on appearing, after a song is
// chosen and after a recording. The order in the sound branch matters: the strip is built at zoom
// 1, the segment is set, and the zoom the user will see comes after that.
void KTCreateRingtoneViewController::updateUI() {
    setImages(m_playBtn, "BG_Bat_Play_Off_Ringtone.png", "BG_Bat_Play_On_Ringtone.png");
    setImages(m_moveToLeftBtn, "BG_Bat_Arrow_Left_Off_Ringtone.png", "BG_Bat_Arrow_Left_On_Ringtone.png");
    setImages(m_moveToRightBtn, "BG_Bat_Arrow_Right_Off_Ringtone.png", "BG_Bat_Arrow_Right_On_Ringtone.png");
    setImages(m_switchBtn, "BG_Bat_Textone_Off_Ringtone.png", "BG_Bat_Textone_On_Ringtone.png");
    setImages(m_selectMusicBtn, "BG_Bat_Mus_Off_Ringtone.png", "BG_Bat_Mus_On_Ringtone.png");
    setImages(m_saveMusicBtn, "BG_Bat_Save_Off_Ringtone.png", "BG_Bat_Save_On_Ringtone.png");
    setImages(m_forwardButton, "BG_Bat_Rewind_Off_Ringtone.png", "BG_Bat_Rewind_On_Ringtone.png");
    if (m_fadeBtn) {
        m_fadeBtn->setImage(picture("Check_Bar_Fade_Off_Ringtone.png"), ui::ControlState::Normal);
        m_fadeBtn->setImage(picture("Check_Bar_Fade_On_Ringtone.png"), ui::ControlState::Selected);
        m_fadeBtn->setImage(picture("Check_Bar_Fade_On_Ringtone.png"), ui::ControlState::Highlighted);
    }
    for (const auto& b : {m_changePosLeftBtn, m_changePosRightBtn})
        if (b) b->setImage(picture("Nav_Scrol_Back_Bat_Ringtone.png"), ui::ControlState::Normal);
    if (m_waveBackgroundImg) m_waveBackgroundImg->setImage(picture("Nav_Wave_Back_Ringtone.png"));
    // The strip is rebuilt below; only a fresh view shows the stock picture plain.
    if (m_waveImg && (!m_waveImg->image() || m_waveImg->image()->isBitmap()))
        m_waveImg->setImage(picture("Nav_Wave_Ringtone.png"));
    if (m_artistNameLbl) m_artistNameLbl->setTextColor(kArtistColor);

    auto manager = KTSoundManager::manager();
    // Without a sound the strip is hidden and its peaks are dropped, so touches reach the empty
    // view that offers the picker.
    if (!manager->haveMediaObject()) {
        forgetWaveform();
        if (m_waveScroll) m_waveScroll->setHidden(true);
    } else if (m_waveScroll && m_waveImg) {
        if (manager->haveRecord()) {
            if (m_artistNameLbl) m_artistNameLbl->setText("MyRecording");
            if (m_songNameLbl) m_songNameLbl->setText("");
        }
        // The strip is rebuilt at zoom 1; the same sound comes back at the zoom it had, which
        // changes the view only.
        ViewOnly viewOnly(*this);
        // Opening means a new sound, or the first time a segment is needed; otherwise the segment
        // and zoom are kept. Both values have to be read here, since the zoom is reset on the next
        // lines and m_soundChanged is cleared further down.
        const bool opening = m_soundChanged || !m_haveSegment;
        const double keptZoom = m_waveScroll->zoomScale();
        m_waveScroll->setZoomScale(1.0, true);
        m_waveScroll->setHidden(false);
        const double length = manager->lengthActiveElemet();
        if (length > 0) {
            // The strip is as wide as the song needs at full zoom, and its frame is narrower by k.
            // If the values were 200 ms per point at zoom 1 and 40 at the largest zoom, a song of
            // 240000 ms would get a strip of 6000 units and, with k = 5, a frame of 1200 points.
            const int zoomOne = KTSoundManager::getMAX_COUNT_MSINPX_ZOOM_ONE();
            const int zoomMax = KTSoundManager::getMAX_COUNT_MSINPX_ZOOM_MAX();
            // The strip is drawn on demand: a long song is far wider than any bitmap may be. It
            // shows the song's waveform, or the stock tile repeated (rebuilt from the tile, never
            // copied).
            auto strip = waveformImage(length / zoomMax);
            if (!strip) {
                // A strip that is already a repetition gives back its own tile, so rebuilding does
                // not tile a tiled image. If what remains is not a plain bitmap, such as a drawn
                // waveform, the stock picture is loaded again.
                auto current = m_waveImg->image();
                auto tile = current && current->tile() ? current->tile() : current;
                if (!tile || !tile->isBitmap()) tile = picture("Nav_Wave_Ringtone.png");
                strip = cloneImageFromOriginal(tile, length / zoomMax);
            }
            if (strip) {
                m_waveImg->setImage(strip);
                const int k = zoomMax > 0 ? zoomOne / zoomMax : 1;
                ui::Rect frame = m_waveImg->frame();
                frame.size.width = strip->size().width / std::max(k, 1);
                m_waveImg->setFrame(frame);
            }
            // The insets let the strip scroll past its ends by the width of the indents, so the
            // first and last moments of the song can stand clear of the view's edges. The song's
            // beginning is therefore at offset -left and not at 0.
            const double left = KTSoundManager::getINDENT_WAVE_IMG_LEFT();
            const double right = KTSoundManager::getINDENT_WAVE_IMG_RIGHT();
            m_waveScroll->setContentSize({m_waveImg->frame().width(), m_waveScroll->contentSize().height});
            m_waveScroll->setContentInset(ui::EdgeInsets{0, left, 0, right});
            // A long ringtone source may be zoomed out until all of it is visible, while a text
            // tone may not go below zoom 1.
            m_waveScroll->setMinimumZoomScale(isTextToneCategory() ? 1.0 : overviewZoomScale());
            if (m_waveView) m_waveView->setDistanceScale(1);
            ui::Point offset = m_waveScroll->contentOffset();
            // A new sound is shown from its beginning, whatever the last one scrolled to.
            if (offset.x == 0 || m_soundChanged) m_waveScroll->setContentOffset({-left, offset.y});
            // The scale must be current before startSoundAtBeginning turns marker positions into
            // times. Zooming out first would stretch the segment: markers 100 points apart mean 20
            // seconds at 200 ms per point, but 80 seconds at the 800 ms per point of an overview
            // at 0.25.
            if (isTextToneCategory()) m_waveScroll->setZoomScale(kMaxZoom, true);
            recalculateScale();
            if (opening) startSoundAtBeginning();
            // A new song opens seen whole, its segment where zoom 1 puts the markers (a text tone
            // at its own zoom).
            if (!isTextToneCategory()) m_waveScroll->setZoomScale(opening ? overviewZoomScale() : keptZoom, true);
            recalculateScale();
            m_soundChanged = false;
            // The order decides who computes the analysis. noteSoundForAnalysis marks a new sound
            // as working, startWaveform then lets its own decode deliver the analysis, and
            // startAnalysisAlone steps in where no such decode is running.
            noteSoundForAnalysis();
            startWaveform();
            startAnalysisAlone();
            layoutChorusBands();
        } else {
            forgetWaveform();
        }
    }
    // Without a sound this clears the old analysis, the chorus bands and the undo steps.
    if (!manager->haveMediaObject()) noteSoundForAnalysis();
    configureSuggestBtn();
    // The play image was set unconditionally above, so this puts the stop image back if a preview
    // is running.
    configurePlayBtn();
    changeLabelsUI();
    KTOtherViewController::updateUI();
}

void KTCreateRingtoneViewController::hitBackButton() {
    // The manager is shared and outlives this screen, so it is emptied here: playback stops, the
    // song is dropped and defaultInit resets it. Otherwise the next create screen would open with
    // this song.
    forgetWaveform();
    auto manager = KTSoundManager::manager();
    manager->stopPlayMusic();
    manager->selectedItemsChanged(nullptr);
    manager->defaultInit();
    KTOtherViewController::hitBackButton();
}

// ---- labels and buttons -----------------------------------------------------------------------

void KTCreateRingtoneViewController::configurePlayBtn() {
    if (KTSoundManager::manager()->musicPlayed())
        setImages(m_playBtn, "BG_Bat_Stop_Off_Ringtone.png", "BG_Bat_Stop_On_Ringtone.png");
    else
        setImages(m_playBtn, "BG_Bat_Play_Off_Ringtone.png", "BG_Bat_Play_On_Ringtone.png");
}

// Rewrites the times on the screen from the scroll offset, the markers and the segment. It runs on
// each scroll, zoom and marker move, so it has to stay cheap; the costly loudness reading at the
// end starts work just when its key has changed.
void KTCreateRingtoneViewController::changeLabelsUI() {
    auto manager = KTSoundManager::manager();
    auto set = [](const std::shared_ptr<ui::Label>& label, const std::string& text) {
        if (label) label->setText(text);
    };
    // A field being typed into keeps what the user typed.
    auto show = [](const std::shared_ptr<ui::TextField>& field, const std::string& text) {
        if (field && !field->isFirstResponder()) field->setText(text);
    };
    if (!manager->haveMediaObject() || !m_waveScroll || !m_waveView) {
        set(m_timeLeftLbl, "0:00.0");
        set(m_timeRightLbl, "0:00.0");
        set(m_timeCloudLbl, "0:00.0");
        set(m_timeSizeLbl, "0.0");
        show(m_startTimeField, "0:00.0");
        show(m_endTimeField, "0:00.0");
        if (m_waveView) m_waveView->setSoundEndX(std::nullopt);
        updateLoudnessUI();
        return;
    }
    // A selected marker's ring follows it.
    ui::focusRingChanged();
    updateSoundEnd();
    // The two strip labels tell the times at the indents, not at the view's edges. At the song's
    // beginning the offset is -left, so offset + left is 0 and the left label shows 0:00.0.
    const double offset = m_waveScroll->contentOffset().x;
    const double left = KTSoundManager::getINDENT_WAVE_IMG_LEFT();
    const double right = KTSoundManager::getINDENT_WAVE_IMG_RIGHT();
    set(m_timeLeftLbl, manager->labelStringFrommPxOffset(float(offset + left), 1.0f));
    set(m_timeRightLbl, manager->labelStringFrommPxOffset(float(offset + m_waveView->frame().width() - right), 1.0f));
    // With no marker held the position falls back to 0. The cloud is hidden by then, since
    // buttonToucheEnd hides it as it lets go of the marker.
    auto activeButton = m_activeButton.lock();
    const double active = activeButton ? activeButton->center().x : 0;
    set(m_timeCloudLbl, manager->labelStringFrommPxOffset(float(offset + active), 1.0f));
    // The segment's times and length are what Save writes, to the nearest tenth.
    auto tenths = [](double ms) { return std::round(ms / 100) * 100; };
    const double start = segmentStartMs(), end = segmentEndMs();
    set(m_timeSizeLbl, manager->labelStringFrommSec(tenths(std::max(0.0, end - start)), 1.0f, 2).value_or(""));
    show(m_startTimeField, manager->labelStringFrommSec(tenths(start), 1.0f, 1).value_or(""));
    show(m_endTimeField, manager->labelStringFrommSec(tenths(end), 1.0f, 1).value_or(""));
    updateLoudnessUI();
}

double KTCreateRingtoneViewController::segmentStartMs() const {
    if (!m_waveView || !m_waveView->firstButton()) return 0;
    // The segment is kept as times: markers placed from it give it back only up to rounding.
    const double length = KTSoundManager::manager()->lengthActiveElemet();
    if (m_haveSegment) return std::clamp(m_segmentFromMs, 0.0, std::max(0.0, length));
    return std::min(timeAtWaveX(m_waveView->firstButton()->center().x), length);
}

double KTCreateRingtoneViewController::segmentEndMs() const {
    if (!m_waveView || !m_waveView->secondButton()) return 0;
    const double length = KTSoundManager::manager()->lengthActiveElemet();
    // The stored end may lie beyond the song, as takeSegmentFromMarkers does not cap it. Save, the
    // labels and the undo steps get the capped value from here.
    if (m_haveSegment) return std::clamp(m_segmentToMs, 0.0, std::max(0.0, length));
    return std::min(timeAtWaveX(m_waveView->secondButton()->center().x), length);
}

// ---- the segment ------------------------------------------------------------------------------

void KTCreateRingtoneViewController::updateSoundEnd() {
    if (!m_waveView) return;
    auto manager = KTSoundManager::manager();
    // Gives the wave view the x where the sound stops, in its own coordinates. A song of 30000 ms
    // at 100 ms per point ends 300 points into the strip; scrolled by 50, that is x = 250. Without
    // a sound, a strip or a usable scale the limit is removed. The test written as !(msInPx > 0)
    // catches NaN as well as zero.
    const float msInPx = manager->msInPx();
    if (!manager->haveMediaObject() || !m_waveScroll || !(msInPx > 0) || !(manager->lengthActiveElemet() > 0)) {
        m_waveView->setSoundEndX(std::nullopt);
        return;
    }
    m_waveView->setSoundEndX(float(manager->lengthActiveElemet() / msInPx - m_waveScroll->contentOffset().x));
}

// The inverse of placeMarkersAtSegment: the markers are the truth and the times follow. With the
// strip at offset -10, a marker at x = 60 and 200 ms per point, the time is 50 * 200 = 10000 ms.
// If the scale is not usable, the old segment stays.
void KTCreateRingtoneViewController::takeSegmentFromMarkers() {
    if (!m_waveView || !m_waveView->firstButton() || !m_waveView->secondButton() || !m_waveScroll) return;
    const double msInPx = KTSoundManager::manager()->msInPx();
    if (!(msInPx > 0)) return;
    const double offset = m_waveScroll->contentOffset().x;
    m_segmentFromMs = (offset + m_waveView->firstButton()->center().x) * msInPx;
    m_segmentToMs = (offset + m_waveView->secondButton()->center().x) * msInPx;
    m_haveSegment = true;
}

void KTCreateRingtoneViewController::placeMarkersAtSegment() {
    // Here the times are the truth and the markers follow, so zooming leaves the segment
    // unchanged: 10000 ms at 200 ms per point with offset -10 gives x = 60. The scale and the
    // sound's end are refreshed first, because both may have changed with the zoom.
    if (!m_haveSegment || !m_waveView || !m_waveScroll) return;
    recalculateScale();
    const double msInPx = KTSoundManager::manager()->msInPx();
    if (!(msInPx > 0)) return;
    updateSoundEnd();
    const double offset = m_waveScroll->contentOffset().x;
    m_waveView->showMarkersAt(float(m_segmentFromMs / msInPx - offset), float(m_segmentToMs / msInPx - offset));
}

void KTCreateRingtoneViewController::startSoundAtBeginning() {
    // Expects the zoom at which the nib's marker positions are meant to be read, which updateUI
    // sets beforehand. The sound's end is passed on before the markers are placed, so that they
    // are not held to the end of the previous sound.
    if (!m_waveView) return;
    stopPlayMusic();
    updateSoundEnd();
    m_waveView->placeMarkers(m_nibFirstCentre, m_nibSecondCentre);
    takeSegmentFromMarkers();
}

bool KTCreateRingtoneViewController::explainEmptySegment(bool forSave) {
    // Returns true after showing an alert, and the caller must then stop. A segment is refused
    // when the sound has no length, when it starts at or after the song's end, or when it is
    // shorter than 1 ms. For a preview, a play line beyond the sound also counts, which
    // getLeftSideToPlayMusic reports as a negative value.
    auto manager = KTSoundManager::manager();
    const double length = manager->lengthActiveElemet();
    const double start = segmentStartMs(), end = segmentEndMs();
    const char* why = nullptr;
    if (!(length > 0)) why = "EMPTY SOUND MESSAGE";
    else if (start >= length || end - start < 1) why = "EMPTY SEGMENT MESSAGE";
    else if (!forSave && getLeftSideToPlayMusic() < 0) why = "EMPTY SEGMENT MESSAGE";
    if (!why) return false;
    auto alert = std::make_shared<ui::AlertView>(localized(forSave ? "EMPTY SEGMENT SAVE TITLE" : "EMPTY SEGMENT PLAY TITLE"),
                                                 localized(why), std::weak_ptr<ui::AlertViewDelegate>(),
                                                 localized("EMPTY SEGMENT BUTTON OK"));
    alert->show();
    return true;
}

void KTCreateRingtoneViewController::noticeMissingOutput() {
    // The static flag is shared by all create screens, so the notice comes once per run of the
    // application. It is set just when the output really is missing, so an earlier check that
    // found one does not use the notice up.
    static bool told = false;
    if (told || !media::AudioSession::sharedInstance().outputIsMissing()) return;
    told = true;
    auto alert = std::make_shared<ui::AlertView>(localized("NO OUTPUT ALERT TITLE"), localized("NO OUTPUT ALERT MESSAGE"),
                                                 std::weak_ptr<ui::AlertViewDelegate>(),
                                                 localized("NO OUTPUT ALERT BUTTON OK"));
    alert->show();
}

// Entries may be null where the nib has no such button, so the caller tests each one. Suggest, the
// time fields and the chorus bands are switched separately by setActivateToAllButton.
std::vector<std::shared_ptr<ui::Button>> KTCreateRingtoneViewController::switchableButtons() const {
    return {m_moveToLeftBtn, m_moveToRightBtn, m_switchBtn, m_playBtn, m_selectMusicBtn, m_fadeBtn, m_forwardButton};
}

void KTCreateRingtoneViewController::setActivateToAllButton(bool enabled) {
    // Called with false when a save starts and with true from animationEnded. Whatever can change
    // the segment belongs here, because the export reads the same sound and times.
    for (const auto& b : switchableButtons())
        if (b) b->setEnabled(enabled);
    // The segment being saved is not typed over either.
    for (const auto& f : {m_startTimeField, m_endTimeField})
        if (f) f->setEnabled(enabled);
    // Nor moved by a suggestion.
    if (m_suggestBtn) m_suggestBtn->setEnabled(enabled);
    for (const auto& band : m_chorusBands) band->setEnabled(enabled);
}

double KTCreateRingtoneViewController::timeAtWaveX(double x) const {
    // Takes an x in the wave view, adds the scroll offset to get a place on the strip, and lets
    // the manager convert it. The answer depends on the last recalculateScale and is not capped to
    // the song, which is why callers take the minimum with the length.
    const double offset = m_waveScroll ? m_waveScroll->contentOffset().x : 0;
    return KTSoundManager::manager()->mSecFromPxOffset(float(offset + x));
}

// ---- typing a time ----------------------------------------------------------------------------

namespace {

// Gives one decimal and drops it when it is zero: 62500 becomes "62.5", 8000 becomes "8". The size
// test keeps the subtraction from going below zero and leaves at least one digit.
std::string secondsText(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms / 1000);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.erase(s.size() - 2);
    return s;
}

// "1:02.5" (or "62.5") as milliseconds; surrounding spaces are allowed.
std::optional<double> typedTime(std::string text) {
    // Once a non-blank character is found, the search from the end must find one too, so the
    // length is at least 1. A text of blanks alone gives nullopt, just like one that cannot be
    // parsed.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    return parseSoundTime(text);
}

}  // namespace

void KTCreateRingtoneViewController::timeFieldEditingBegan(const foundation::ObjectPtr& sender) {
    auto field = std::dynamic_pointer_cast<ui::TextField>(sender);
    if (!field) return;
    // The time shown (or, after a refusal, the one typed) is selected whole: typing replaces
    // it, an arrow key leaves it for mending.
    field->selectAll();
}

void KTCreateRingtoneViewController::timeFieldReturned(const foundation::ObjectPtr& sender) {
    auto field = std::dynamic_pointer_cast<ui::TextField>(sender);
    // Handles the return key in one of the two time fields and ignores any other sender. A refusal
    // is shown and the field is remembered in m_refusedField, so that timeFieldEditingEnded can
    // put the cursor back into it.
    if (!field || (field != m_startTimeField && field != m_endTimeField)) return;
    const bool start = field == m_startTimeField;
    // An empty field leaves the marker where it is.
    if (field->text().find_first_not_of(" \t") == std::string::npos) return;
    std::optional<std::string> refusal;
    if (auto ms = typedTime(field->text()))
        refusal = moveMarkerToTime(start, *ms);
    else
        refusal = "Type a time as 1:02.5 or 62.5";
    if (refusal) {
        showTimeMessage(*refusal);
        m_refusedField = field;
    }
}

void KTCreateRingtoneViewController::timeFieldEditingEnded(const foundation::ObjectPtr& sender) {
    auto field = std::dynamic_pointer_cast<ui::TextField>(sender);
    // After a refusal the field gets the focus back with the typed text still in it. The mark is
    // cleared first, so the next attempt to leave the field succeeds instead of trapping the user
    // there.
    if (field && m_refusedField.lock() == field) {
        m_refusedField.reset();
        field->becomeFirstResponder();
        return;
    }
    // The labels are refreshed after editing has ended: changeLabelsUI skips a field that is being
    // typed into, so an abandoned entry is now replaced by the real time.
    showTimeMessage("");
    if (field) field->setPlaceholder("");
    changeLabelsUI();
    // Escape abandons the typed time and nothing else: the key must not also leave the screen.
    m_timeEditingJustEnded = true;
    // The flag is lowered by a task posted to the main loop, so it covers just the key event that
    // ended the editing. Without that, a later Escape would be swallowed too.
    std::weak_ptr<KTCreateRingtoneViewController> weak = self();
    foundation::postToMainIfAlive(weak, [](KTCreateRingtoneViewController& screen) {
        screen.m_timeEditingJustEnded = false;
    });
}

void KTCreateRingtoneViewController::showTimeMessage(const std::string& message) {
    // An empty message hides the line and brings the loudness reading back, so callers clear a
    // message by passing "".
    if (m_timeMessageLbl) {
        m_timeMessageLbl->setText(message);
        m_timeMessageLbl->setHidden(message.empty());
    }
    // The reason stands where the loudness reading is, until the field is left.
    if (m_loudnessLbl) m_loudnessLbl->setHidden(!message.empty());
}

std::optional<std::string> KTCreateRingtoneViewController::moveMarkerToTime(bool start, double ms) {
    // Returns nullopt when the marker was moved, otherwise the sentence to show the user. Typed
    // times and times set through accessibility both come here, so they meet the same limits.
    auto manager = KTSoundManager::manager();
    const double length = manager->lengthActiveElemet();
    if (!manager->haveMediaObject() || !(length > 0) || !m_waveView || !m_waveScroll || !m_waveView->firstButton() ||
        !m_waveView->secondButton())
        return std::string("Choose a song first");
    // The quoted length is rounded down so that it can itself be typed: a song of 183.47 seconds
    // is called 183.4 long, where 183.5 would be refused again. A start exactly at the end is
    // refused, as nothing would be left, while an end there is allowed.
    const std::string songLength = manager->labelStringFrommSec(std::floor(length / 100) * 100, 1.0f, 1).value_or("");
    if (ms > length || (start && ms >= length)) return "The song is only " + songLength + " long";
    // Take a segment from 10 to 30 seconds in a song of 50. Typing 40 as the start moves the end
    // to min(50, 40 + 20) = 50; typing 5 as the end moves the start to max(0, 5 - 20) = 0. Typing
    // 0 as the end leaves no room, so the check after these lines refuses it.
    double from = start ? ms : segmentStartMs();
    double to = start ? segmentEndMs() : ms;
    // A start typed past the end (or an end before the start) takes the other marker along, the
    // segment keeping its length as far as the song allows.
    const double kept = std::max(0.0, segmentEndMs() - segmentStartMs());
    if (start && to <= from) to = std::min(length, from + kept);
    if (!start && to <= from) from = std::max(0.0, to - kept);
    if (to <= from) return std::string(start ? "The start must come before the end" : "The end must come after the start");
    const bool textTone = holdsTextTone();
    // The extra half millisecond lets a segment of exactly the limit through when its times carry
    // a small rounding error.
    const double limit = textTone ? 8000 : 40000;
    if (to - from > limit + 0.5)
        return std::string(textTone ? "A text tone" : "A ringtone") + " is at most " + secondsText(limit) + " seconds long";
    return showSegment(from, to, true);
}

std::optional<std::string> KTCreateRingtoneViewController::showSegment(double from, double to, bool remember) {
    // Shows and selects a given segment, for typed times, suggestions, chorus bands and undo. It
    // returns a refusal or nullopt. The end must lie after the start, because the zoom limits
    // below are found by dividing by the span.
    auto manager = KTSoundManager::manager();
    if (!manager->haveMediaObject() || !m_waveView || !m_waveScroll) return std::string("Choose a song first");
    const bool textTone = holdsTextTone();

    // The markers stand between a smallest and a largest distance in points: the zoom is changed
    // as little as needed for the segment to fit between them (a text tone stays fully zoomed).
    recalculateScale();
    // Milliseconds per point shrink in proportion to the zoom, so multiplying by it gives the
    // value at zoom 1: 40 ms per point at zoom 5 is 200 at zoom 1.
    const double zoom = m_waveScroll->zoomScale();
    const double msInPxAtOne = double(manager->msInPx()) * zoom;
    const double span = to - from;
    // With a smallest marker distance of 20 points and 200 ms per point at zoom 1, a span of 2000
    // ms needs a zoom of at least 20 * 200 / 2000 = 2. The largest distance gives the upper bound
    // in the same way.
    const double minZoom = m_waveView->minDistanceBetweenButtons() * msInPxAtOne / span;
    const double maxZoom = m_waveView->maxDistanceBetweenButtons() * msInPxAtOne / span;
    const double lowest = m_waveScroll->minimumZoomScale(), highest = m_waveScroll->maximumZoomScale();
    // The segment is too short even at full zoom. In the same numbers the shortest at zoom 5 is 20
    // * 200 / 5 = 800 ms, rounded up to a tenth so that the length quoted is one that works. This
    // comes before any change, so a refusal leaves the screen as it was.
    if (minZoom > highest + 1e-9) {
        const double shortest = m_waveView->minDistanceBetweenButtons() * msInPxAtOne / highest;
        return "A segment is at least " + secondsText(std::ceil(shortest / 100) * 100) + " seconds long";
    }
    // The current zoom is kept if it is already within bounds. The inner maximum stops the upper
    // bound from falling below the strip's lowest zoom.
    double wanted = std::clamp(zoom, std::max(lowest, minZoom), std::min(highest, std::max(lowest, maxZoom)));
    if (textTone) wanted = highest;
    // The old segment is stored before anything moves. undoSegment passes false, since storing the
    // present segment while going back would make undo swing between two states.
    if (remember) rememberSegment();
    stopPlayMusic();
    // While this guard stands, scrollViewDidScroll places the markers from the stored times.
    // Without it, the zoom and scroll below would count as the user sliding the sound and would
    // add undo steps.
    ViewOnly viewOnly(*this);
    if (std::fabs(wanted - zoom) > 1e-9) m_waveScroll->setZoomScale(wanted, false);
    recalculateScale();
    const double msInPx = manager->msInPx();
    if (!(msInPx > 0)) return std::string("The strip cannot show this segment");

    // The segment's middle goes to the middle of the strip, as far as the strip's ends allow.
    const double left = KTSoundManager::getINDENT_WAVE_IMG_LEFT();
    const double right = KTSoundManager::getINDENT_WAVE_IMG_RIGHT();
    const double viewWidth = m_waveView->frame().width();
    const double contentWidth = m_waveScroll->contentSize().width;
    // Centres the segment, then holds the offset to the strip. For 10 to 30 seconds at 200 ms per
    // point the middle is at 100; in a view 300 wide that gives 100 - 150 = -50, which is raised
    // to -left. The left edge is checked last, so a strip narrower than the view shows its
    // beginning.
    double x = (from + to) / 2 / msInPx - viewWidth / 2;
    if (x + viewWidth > contentWidth + right) x = contentWidth - viewWidth + right;
    if (x + left < 0) x = -left;
    m_waveScroll->setContentOffset({x, m_waveScroll->contentOffset().y}, false);
    // The scroll took the segment from the markers as they stood; the typed one replaces it.
    m_segmentFromMs = from;
    m_segmentToMs = to;
    m_haveSegment = true;
    // The times are read back after the markers are placed, so the stored segment is what the
    // markers show in case the wave view had to hold one of them.
    placeMarkersAtSegment();
    takeSegmentFromMarkers();
    if (m_waveView) m_waveView->redrawCanvas();
    changeLabelsUI();
    updateWaveformVisibleRange();
    return std::nullopt;
}

// ---- choosing a song --------------------------------------------------------------------------

bool KTCreateRingtoneViewController::showMediaPickerWithChangeItem(bool change) {
    // Returns true if the picker was opened, and the caller then has nothing more to do. With
    // false as the argument, the buttons use it as a guard: when a sound is loaded it does nothing
    // and they carry on, otherwise the tap becomes a request to choose one.
    if (KTSoundManager::manager()->haveMediaObject() && !change) return false;
    auto picker = std::make_shared<media::MediaPickerController>(media::MediaTypeAnyAudio);
    picker->setDelegate(this);
    picker->setAllowsPickingMultipleItems(false);
    presentModalViewController(picker, true);
    return true;
}

void KTCreateRingtoneViewController::selectMusicClicked(const foundation::ObjectPtr&) {
    stopPlayMusic();
    showMediaPickerWithChangeItem(true);
}

void KTCreateRingtoneViewController::didPickMediaItems(const foundation::ObjectPtr&, const media::MediaItemCollection& collection) {
    dismissModalViewControllerAnimated(true);
    // Picking several songs is switched off, so the first item is the whole choice. An empty
    // collection hands on a null item, which the manager gets as "no song".
    selectedItemsChanged(collection.count() > 0 ? collection.items().front() : nullptr);
    updateUI();
    changeLabelsUI();
}

void KTCreateRingtoneViewController::mediaPickerDidCancel(const foundation::ObjectPtr&) { dismissModalViewControllerAnimated(true); }

void KTCreateRingtoneViewController::selectedItemsChanged(const std::shared_ptr<media::MediaItem>& item) {
    // A song that cannot be opened is refused before the manager sees it, so the sound already
    // loaded (and the work on it) stays.
    if (item && !item->assetURL()) {
        refuseItem(*item);
        return;
    }
    auto manager = KTSoundManager::manager();
    // m_soundChanged is set just when the manager takes the song. It tells the next updateUI to
    // scroll to the beginning and to set a fresh segment instead of keeping the old one.
    if (manager->selectedItemsChanged(item)) {
        if (m_artistNameLbl) m_artistNameLbl->setText(manager->artist().value_or(""));
        if (m_songNameLbl) m_songNameLbl->setText(foundation::shownName(manager->title().value_or("")));
        m_soundChanged = true;
        return;
    }
    if (m_artistNameLbl) m_artistNameLbl->setText("");
    if (m_songNameLbl) m_songNameLbl->setText("");
}

void KTCreateRingtoneViewController::refuseItem(const media::MediaItem& item) {
    // Finds the reason first and then picks the alert: with a reason the song is called
    // unreadable, without one it is called protected. An item without a path cannot be examined
    // and gets the second alert.
    std::optional<std::string> why;
    // Only a song that is there and reads as protected is called copy-protected; a missing file, a
    // folder, a FIFO or a device is named for what it is.
    auto regular = item.path().empty() ? foundation::Status() : foundation::checkRegularFile(item.path());
    if (!regular) {
        // Cuts off the path and the two characters after it, so "/a.mp3: no such file" leaves "no
        // such file". The minimum keeps substr from throwing when the message is shorter than
        // that.
        why = regular.message().substr(std::min(regular.message().size(), item.path().size() + 2));
    } else if (!item.path().empty()) {
        auto asset = media::Asset::assetWithURL(foundation::URL::fileURL(item.path()));
        if (asset && !asset->hasProtectedContent())
            why = asset->loadError() && !asset->loadError()->message.empty() ? asset->loadError()->message
                                                                             : localized("UNREADABLE SONG NO SOUND");
    }
    std::shared_ptr<ui::AlertView> alert;
    if (why) {
        const std::string name = std::filesystem::path(item.path()).filename().string();
        std::string message = localized("UNREADABLE SONG MESSAGE");
        // The marks are numbered because a translation may put the name and the reason in either
        // order. A mark that the text does not contain is skipped.
        for (const auto& [mark, text] : {std::pair<std::string, std::string>{"%1$@", name}, {"%2$@", *why}})
            if (auto at = message.find(mark); at != std::string::npos) message.replace(at, mark.size(), text);
        alert = std::make_shared<ui::AlertView>(localized("UNREADABLE SONG TITLE"), message,
                                                std::weak_ptr<ui::AlertViewDelegate>(), localized("DRM_Cancel"));
    } else {
        alert = std::make_shared<ui::AlertView>(localized("DRM_Title"), localized("DRM_Message"),
                                                std::weak_ptr<ui::AlertViewDelegate>(), localized("DRM_Cancel"));
    }
    alert->show();
}

// ---- preview ----------------------------------------------------------------------------------

double KTCreateRingtoneViewController::getLeftSideToPlayMusic() {
    // -1.0 means there is nowhere to play from: no play line, or a line beyond the end of the
    // sound. Real times are milliseconds from the start of the song, taken at the play line and
    // not at the start marker.
    if (!m_playLine) return -1.0;
    const double left = timeAtWaveX(m_playLine->center().x);
    return left > KTSoundManager::manager()->lengthActiveElemet() ? -1.0 : left;
}

double KTCreateRingtoneViewController::getRightSideToPlayMusic() {
    // The preview ends at the end marker, or at the end of the song if the marker stands beyond
    // it.
    if (!m_waveView || !m_waveView->secondButton()) return 0;
    return std::min(timeAtWaveX(m_waveView->secondButton()->center().x), KTSoundManager::manager()->lengthActiveElemet());
}

void KTCreateRingtoneViewController::startPlayMusic() {
    // Problems are explained before anything starts. Then the wave view is given the duration in
    // milliseconds for the play line and the manager the two times. The button is updated last,
    // because its picture depends on whether the manager is playing.
    if (explainEmptySegment(false)) return;
    const double left = getLeftSideToPlayMusic();
    if (left == -1.0) return;
    noticeMissingOutput();
    const double right = getRightSideToPlayMusic();
    if (m_waveView) m_waveView->startPlayMusic(right - left);
    KTSoundManager::manager()->playMusicFrom(left, right);
    configurePlayBtn();
}

void KTCreateRingtoneViewController::seekAndPlayMusic() {
    // Continues a running preview from the play line's new place; forwardBtnClicked calls it after
    // moving the line. The wave view gets the shorter remaining duration, so the line keeps pace
    // with the sound.
    const double left = getLeftSideToPlayMusic();
    const double right = getRightSideToPlayMusic();
    if (m_waveView) m_waveView->startPlayMusic(right - left);
    KTSoundManager::manager()->seekAndPlay(left);
    configurePlayBtn();
}

void KTCreateRingtoneViewController::stopPlayMusic() {
    // Speaks to the wave view; the manager's own stop is in musicStopPlaying. It tolerates a view
    // that is not loaded, which openSongFile relies on.
    if (m_waveView) m_waveView->stopMusic();
    configurePlayBtn();
}

void KTCreateRingtoneViewController::stopPlayMusicWithoutHidePlayLine() {
    // Leaves the play line visible, since forwardBtnClicked is about to move it and play on from
    // there.
    if (m_waveView) m_waveView->stopPlayMusicWithoutHidePlayLine();
    configurePlayBtn();
}

namespace {
// A key press does what a tap on the button does, and only when a tap could reach it: shown,
// enabled and not covered (by the save ring, a sheet, an alert).
bool tapIfReachable(const std::shared_ptr<ui::Button>& button) {
    if (!button || !button->isEnabled()) return false;
    auto window = button->window();
    if (!window) return false;
    ui::Rect b = button->bounds();
    // Tests the middle of the button in window coordinates, which the null target of the
    // conversion stands for. Whatever lies on top there is what a finger would hit.
    auto hit = window->hitTest(button->convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr));
    // The hit may be a view inside the button, so the search climbs through the superviews until
    // it meets the button or runs out.
    for (auto v = hit; v; v = v->superview())
        if (v == button) {
            button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
            return true;
        }
    return false;
}
}  // namespace

bool KTCreateRingtoneViewController::handleKeyCommand(const ui::KeyCommand& command) {
    // Keys are offered in order of closeness to the user's work: an open format menu, a time just
    // typed, the selected marker, then the screen's shortcuts and last the base class. Moving a
    // block changes which meaning a shared key such as Escape or an arrow gets.
    if (auto menu = formatMenu(); menu && menu->handleKeyCommand(command)) return true;
    if (command.is("escape") && m_timeEditingJustEnded) {
        // Uses up the Escape that ended the typing, once.
        m_timeEditingJustEnded = false;
        return true;
    }
    // Escape lets go of what the keys work on before it leaves the screen.
    if (command.is("escape") && selectedMarker()) {
        ui::setFocusedView(nullptr);
        return true;
    }
    if (command.is("ctrl+o")) {
        // The key counts as handled even when a sheet is up, so it does not reach the base class
        // and do something else there.
        if (!modalOnTop()) openFileChooser();
        return true;
    }
    if (command.is("ctrl+z")) {
        if (!modalOnTop() && !m_trimmed) undoSegment();
        return true;
    }
    if (command.is("space")) return tapIfReachable(m_playBtn);
    if (command.is("ctrl+s")) return tapIfReachable(m_saveMusicBtn);
    // Keys that move markers, zoom or scroll need a visible strip with a sound, and they rest
    // while a tone is being saved.
    const bool haveSound = KTSoundManager::manager()->haveMediaObject() && m_waveView && m_waveScroll &&
                           !m_waveScroll->isHidden() && !m_trimmed;
    if (haveSound && (command.is("[") || command.is("]"))) {
        selectMarker(command.is("[") ? m_waveView->firstButton() : m_waveView->secondButton());
        return true;
    }
    // This must come before the plain arrow keys below: with a marker selected the arrows move the
    // marker, without one they scroll the strip.
    if (auto marker = selectedMarker(); marker && haveSound) {
        const bool big = command.shift;
        if (command.is("left") || command.is("shift+left") || command.is("right") || command.is("shift+right")) {
            const double step = big ? kMarkerBigStepMs : kMarkerStepMs;
            moveMarkerBy(marker, command.key == "left" ? -step : step);
            return true;
        }
    }
    // Goes through the on-screen button, so the key obeys the same enabled and covered state and
    // does the same 200 ms step.
    if (command.is("left")) return tapIfReachable(m_moveToLeftBtn);
    if (command.is("right")) return tapIfReachable(m_moveToRightBtn);
    if (haveSound && (command.is("+") || command.is("=") || command.is("-"))) {
        stopPlayMusic();
        // About the selected marker, else the segment's middle: what the user works on stays in view.
        auto marker = selectedMarker();
        double x = marker ? marker->center().x : 0;
        if (!marker && m_waveView->firstButton() && m_waveView->secondButton())
            x = (m_waveView->firstButton()->center().x + m_waveView->secondButton()->center().x) / 2;
        // The zoom centre is needed in the scroll view's coordinates, while the markers are placed
        // in the wave view's. Zooming out uses the reciprocal factor 0.8, so one press of each key
        // returns to the same zoom unless a limit was met.
        const ui::Point at = m_waveScroll->convertPointFromView(ui::Point{x, m_waveView->bounds().midY()}, m_waveView.get());
        m_waveScroll->zoomBy(command.is("-") ? 1 / kKeyZoomFactor : kKeyZoomFactor, at);
        return true;
    }
    if (haveSound && (command.is("home") || command.is("end"))) {
        stopPlayMusic();
        // These limits come from the scroll view, so they include the insets, and Home lands on
        // the very beginning of the song instead of on offset 0.
        const ui::Point at = command.is("home") ? m_waveScroll->minimumContentOffset() : m_waveScroll->maximumContentOffset();
        m_waveScroll->setContentOffset({at.x, m_waveScroll->contentOffset().y});
        return true;
    }
    return KTOtherViewController::handleKeyCommand(command);
}

std::shared_ptr<KTChangePositionButton> KTCreateRingtoneViewController::selectedMarker() const {
    // Selection has no state of its own: the selected marker is the one with the keyboard focus.
    // Moving the focus elsewhere therefore also ends the selection.
    if (!m_waveView) return nullptr;
    auto focus = ui::focusedView();
    for (const auto& marker : {m_waveView->firstButton(), m_waveView->secondButton()})
        if (marker && focus == marker) return marker;
    return nullptr;
}

void KTCreateRingtoneViewController::selectMarker(const std::shared_ptr<KTChangePositionButton>& marker) {
    if (!m_waveView || !marker) return;
    ui::setFocusedView(marker);
}

void KTCreateRingtoneViewController::moveMarkerBy(const std::shared_ptr<KTChangePositionButton>& marker, double ms) {
    // Moves a marker by a length of time. An off-screen marker is handled by moveSegmentEdge; a
    // visible one moves in the view, and whatever the view does not allow is made up by scrolling
    // the sound beneath it.
    auto manager = KTSoundManager::manager();
    const double msInPx = manager->msInPx();
    if (!m_waveView || !m_waveScroll || !(msInPx > 0)) return;
    stopPlayMusic();
    const bool first = marker == m_waveView->firstButton();
    auto other = first ? m_waveView->secondButton() : m_waveView->firstButton();
    if (!other) return;
    // One key press is one undo step. The segment is stored here, and the hold keeps
    // scrollViewDidScroll from storing another when the strip scrolls below.
    rememberSegment();
    UndoHold hold(*this);
    const double centre = marker->center().x;
    if (centre < 0 || centre > m_waveView->bounds().width()) {
        // A marker off screen (zoomed in on a long segment) moves on the sound, the other one
        // following within the length limit.
        moveSegmentEdge(first, ms);
        return;
    }
    const double dx = ms / msInPx;
    const double before = marker->center().x;
    // The wave view may grant less than was asked. With 1000 ms at 50 ms per point the wish is 20
    // points; if the marker moves 12, the remaining 8 become a scroll. A remainder under a
    // hundredth of a point is rounding and ends the work.
    m_waveView->wantChangePosition(marker, ui::Point{dx, 0});
    const double rest = dx - (marker->center().x - before);
    if (std::fabs(rest) < 0.01) return;
    // Held at the edge of the view: the sound scrolls on under it, the other marker keeping its
    // place on the sound where the limits allow.
    const double otherCentre = other->center().x, markerCentre = marker->center().x;
    const double from = m_waveScroll->contentOffset().x;
    const ui::Point lo = m_waveScroll->minimumContentOffset(), hi = m_waveScroll->maximumContentOffset();
    // Held to the ends of the strip. If the strip is already at its end, nothing more can move and
    // the marker stays.
    const double to = std::clamp(from + rest, lo.x, hi.x);
    if (to == from) return;
    m_waveScroll->setContentOffset({to, m_waveScroll->contentOffset().y});
    const double moved = to - from;
    // The held marker stays at its x, so its time changes by the scrolled distance. The other one
    // is shifted by the same distance the opposite way, so it stays over the same moment of the
    // song. The segment is then read again, because the scroll took it from the markers before
    // this correction.
    m_waveView->placeMarkers(float(first ? markerCentre : otherCentre - moved), float(first ? otherCentre - moved : markerCentre));
    takeSegmentFromMarkers();
    buttonChangePosition(marker);
}

void KTCreateRingtoneViewController::moveSegmentEdge(bool start, double ms) {
    // Works on times instead of positions, so it serves markers that are not in view. The edge
    // that was asked for moves first and the other follows if the segment would become too short
    // or too long.
    auto manager = KTSoundManager::manager();
    const double length = manager->lengthActiveElemet();
    const double msInPx = manager->msInPx();
    if (!m_haveSegment || !m_waveView || !(length > 0) || !(msInPx > 0)) return;
    const double limit = holdsTextTone() ? kTextToneLimitMs : kRingtoneLimitMs;
    // The smallest distance in points is turned into time at the current zoom. The cap at the
    // song's length keeps the bounds of the clamps below in order for a very short song.
    const double shortest = std::min(length, m_waveView->minDistanceBetweenButtons() * m_waveView->distanceScale() * msInPx);
    double from = m_segmentFromMs, to = std::min(m_segmentToMs, length);
    if (start) {
        // With a ringtone segment from 10 to 50 seconds, moving the start back by one second gives
        // 9, and the end is pulled to 9 + 40 = 49 to keep the limit.
        from = std::clamp(from + ms, 0.0, length - shortest);
        to = std::clamp(to, from + shortest, from + limit);
    } else {
        to = std::clamp(to + ms, shortest, length);
        from = std::clamp(from, to - limit, to - shortest);
    }
    m_segmentFromMs = from;
    m_segmentToMs = to;
    placeMarkersAtSegment();
    if (m_waveView) m_waveView->redrawCanvas();
    changeLabelsUI();
}

void KTCreateRingtoneViewController::moreButtonClicked(const foundation::ObjectPtr&) { stopPlayMusic(); }

// ---- the song's analysis and Suggest ----------------------------------------------------------

void KTCreateRingtoneViewController::noteSoundForAnalysis() {
    // Compares the manager's sound with the one last analysed and resets the analysis if they
    // differ. It has to run before startWaveform and startAnalysisAlone, which act on the state
    // set here.
    auto manager = KTSoundManager::manager();
    auto path = manager->haveMediaObject() ? soundFilePath(*manager) : std::nullopt;
    auto identity = path ? wavepeaks::identify(*path) : foundation::Result<wavepeaks::SongIdentity>::failure("no sound");
    std::optional<wavepeaks::SongIdentity> sound;
    if (identity) sound = *identity;
    // The same sound keeps its analysis, its running work and its undo steps, so repeated calls of
    // updateUI cost nothing here. With no sound before and none now there is nothing to reset
    // either.
    if (sound == m_analysisSound && (sound || m_analysisState == AnalysisState::none)) return;
    // Another sound: what was known of the last one goes, and so does the way back to its markers.
    if (m_analysisSource) {
        m_analysisSource->cancel();
        m_analysisSource.reset();
    }
    // The undo steps are times in the old song and would select meaningless places in the new one.
    m_analysisSound = sound;
    m_analysis.reset();
    m_analysisError.clear();
    m_segmentUndo.clear();
    m_analysisState = sound ? AnalysisState::working : AnalysisState::none;
    // The source has to be let go as well as cancelled, since startWaveform does nothing while
    // m_peakSource is set.
    if (m_peakSource && m_peakSourceAnalyzes) {
        // Its analysis is of the sound before.
        m_peakSource->cancel();
        m_peakSource.reset();
        m_peakSourceAnalyzes = false;
    }
    // With no analysis yet, this just removes the bands of the previous sound.
    makeChorusBands();
}

void KTCreateRingtoneViewController::startAnalysisAlone() {
    if (m_analysisState != AnalysisState::working || !m_analysisSound) return;
    // One analysis at a time is enough: either the strip's own decode delivers it or this separate
    // one is already running.
    if ((m_peakSource && m_peakSourceAnalyzes) || m_analysisSource) return;
    // No strip computes peaks (the stock picture, or the peaks known already): the analysis reads
    // the song by itself, through the same computation, whose cache may hold the answer.
    std::weak_ptr<KTCreateRingtoneViewController> weak = self();
    const wavepeaks::SongIdentity sound = *m_analysisSound;
    WavePeakSource::Callbacks callbacks;
    callbacks.analysis = analysisCallback(sound);
    // The analysis itself arrives through its own callback; this one releases the source and
    // passes on a failure, so that the state does not remain at working.
    callbacks.finished = [weak, sound](foundation::Status status) {
        auto screen = weak.lock();
        if (!screen) return;
        screen->m_analysisSource.reset();
        if (!status) screen->analysisFinished(sound, status.error());
    };
    // An empty visible range is passed, as no strip is waiting for its part first. The cache
    // folder is the one startWaveform uses, so each can profit from the other's result.
    m_analysisSource = WavePeakSource::start(sound.path, 0, 0, std::move(callbacks), foundation::Container::caches() / "peaks");
}

std::function<void(foundation::Result<media::SongAnalysis>)> KTCreateRingtoneViewController::analysisCallback(
    const wavepeaks::SongIdentity& sound) {
    // The sound is copied into the callback, so an answer can be matched to the song it was
    // computed for even if another has been chosen since.
    std::weak_ptr<KTCreateRingtoneViewController> weak = self();
    return [weak, sound](foundation::Result<media::SongAnalysis> analysis) {
        if (auto screen = weak.lock()) screen->analysisFinished(sound, std::move(analysis));
    };
}

void KTCreateRingtoneViewController::analysisFinished(const wavepeaks::SongIdentity& sound,
                                                      foundation::Result<media::SongAnalysis> analysis) {
    // Drops an answer for a song no longer loaded, and a second report after the first has settled
    // the state. Failures may come both from the analysis and from the end of the decode.
    if (m_analysisSound != sound || m_analysisState != AnalysisState::working) return;
    if (analysis) {
        m_analysis = std::move(*analysis);
        m_analysisState = AnalysisState::done;
    } else {
        m_analysisError = analysis.message();
        m_analysisState = AnalysisState::failed;
        foundation::LogString("create screen: no analysis of " + sound.path + ": " + m_analysisError);
    }
    // The peak source may go on with the strip, but it owes no analysis any more, so
    // noteSoundForAnalysis need not cancel it on that account.
    m_peakSourceAnalyzes = false;
    makeChorusBands();
    configureSuggestBtn();
    if (m_analysisState == AnalysisState::done)
        ui::postAccessibilityNotification(ui::AccessibilityNotification::Announcement, m_suggestBtn.get(),
                                          localized("ACCESSIBLE SUGGEST READY"));
}

void KTCreateRingtoneViewController::configureSuggestBtn() {
    if (!m_suggestBtn) return;
    // The button stays enabled while the analysis runs and shows that it is busy by its picture
    // and tool tip; suggestBtnClicked ignores a tap in that time.
    const bool working = m_analysisState == AnalysisState::working;
    if (working) {
        for (auto state : {ui::ControlState::Normal, ui::ControlState::Highlighted})
            m_suggestBtn->setImage(picture("BG_Bat_Suggest_Busy_Ringtone.png"), state);
    } else {
        setImages(m_suggestBtn, "BG_Bat_Suggest_Off_Ringtone.png", "BG_Bat_Suggest_On_Ringtone.png");
    }
    m_suggestBtn->setToolTip(localized(working ? "TOOLTIP SUGGEST WORKING" : "TOOLTIP SUGGEST"));
}

void KTCreateRingtoneViewController::suggestBtnClicked(const foundation::ObjectPtr&) {
    // Without a sound the tap opens the picker. Otherwise the analysis state decides: still
    // working does nothing, a failure shows its reason, and a finished analysis goes on to the
    // suggestion.
    if (showMediaPickerWithChangeItem(false)) return;
    if (m_trimmed) return;
    switch (m_analysisState) {
        case AnalysisState::working:
        case AnalysisState::none:
            return;
        case AnalysisState::failed: {
            showTimeMessage(foundation::stringWithFormat(localized("SUGGEST FAILED"), {m_analysisError}));
            return;
        }
        case AnalysisState::done:
            break;
    }
    // m_analysis is set together with the done state, so it can be read here. The suggestion is in
    // seconds and the segment in milliseconds, hence the factor 1000: 12.5 becomes 12500.
    const media::Suggestion suggestion = suggestTone(*m_analysis, holdsTextTone());
    if (auto refusal = showSegment(suggestion.span.start * 1000, suggestion.span.end * 1000, true)) {
        showTimeMessage(*refusal);
        return;
    }
    // The segment is selected in both cases. A suggestion that is not based on a chorus says so,
    // and one that is clears any older message.
    showTimeMessage(suggestion.chorus ? "" : localized("SUGGEST NO CHORUS"));
}

void KTCreateRingtoneViewController::chorusBandClicked(const foundation::ObjectPtr& sender) {
    // Finds which band was tapped by comparing pointers. Band i belongs to occurrence i of the
    // first section, as makeChorusBands created them, and the loop stops at the shorter of the two
    // lists.
    if (!m_analysis || m_analysis->sections.empty() || m_trimmed) return;
    const auto& occurrences = m_analysis->sections.front().occurrences;
    for (std::size_t i = 0; i < m_chorusBands.size() && i < occurrences.size(); ++i) {
        if (m_chorusBands[i] != sender) continue;
        const media::Span span = toneSpanAt(*m_analysis, occurrences[i], holdsTextTone());
        if (auto refusal = showSegment(span.start * 1000, span.end * 1000, true)) showTimeMessage(*refusal);
        else showTimeMessage("");
        return;
    }
}

void KTCreateRingtoneViewController::rememberSegment() {
    // Stores the segment as it is before a change, so callers must call this first. A repeat of
    // the last entry is not stored, which keeps a second touch without a move from costing an undo
    // step.
    if (!m_haveSegment) return;
    const std::pair<double, double> now{segmentStartMs(), segmentEndMs()};
    if (!m_segmentUndo.empty() && m_segmentUndo.back() == now) return;
    m_segmentUndo.push_back(now);
    // Enough to walk back through a session's suggestions and drags.
    constexpr std::size_t kUndoDepth = 64;
    // When the 65th step comes in, the oldest one is dropped.
    if (m_segmentUndo.size() > kUndoDepth) m_segmentUndo.erase(m_segmentUndo.begin());
}

bool KTCreateRingtoneViewController::undoSegment() {
    // Goes back one step and returns whether a segment was shown. Entries within half a
    // millisecond of the present segment are skipped, because going back to them would look as if
    // the key had done nothing.
    const std::pair<double, double> now{segmentStartMs(), segmentEndMs()};
    // A drag that moved nothing left its starting point behind.
    while (!m_segmentUndo.empty() && std::fabs(m_segmentUndo.back().first - now.first) < 0.5 &&
           std::fabs(m_segmentUndo.back().second - now.second) < 0.5)
        m_segmentUndo.pop_back();
    if (m_segmentUndo.empty()) return false;
    const auto [from, to] = m_segmentUndo.back();
    // The entry is taken off before it is shown, and showSegment is told not to remember, so
    // repeated presses walk further back.
    m_segmentUndo.pop_back();
    showTimeMessage("");
    return !showSegment(from, to, false);
}

void KTCreateRingtoneViewController::makeChorusBands() {
    // Builds one button for each occurrence of the first section. The old ones are removed first,
    // so calling this without an analysis just clears the strip.
    for (const auto& band : m_chorusBands) band->removeFromSuperview();
    m_chorusBands.clear();
    if (!m_waveView || !m_analysis || m_analysis->sections.empty()) return;
    const std::size_t count = m_analysis->sections.front().occurrences.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto band = std::make_shared<ui::Button>();
        // Faint: the waveform and the ruler stay readable through it.
        band->setBackgroundColor(ui::Color(1.0, 0.71, 0.28, 0.45));
        band->setOutletName("chorusBand" + std::to_string(i + 1));
        band->setToolTip(localized("TOOLTIP SUGGEST"));
        band->setAccessibilityLabel(localized("ACCESSIBLE CHORUS") + " " + std::to_string(i + 1));
        // The target is weak and the action is found by name in actionTable, so the string has to
        // match the entry there.
        band->addTarget(weakAs<foundation::Object>(), "chorusBandClicked:", ui::ControlEvent::TouchUpInside);
        // Under the markers and the check boxes: they stay where a finger finds them.
        m_waveView->insertSubview(band, i);
        m_chorusBands.push_back(band);
    }
    layoutChorusBands();
}

void KTCreateRingtoneViewController::layoutChorusBands() {
    if (m_chorusBands.empty() || !m_analysis || !m_waveScroll || !m_waveView) return;
    // A band's x is its time on the strip minus the scroll offset. An occurrence from 30 to 50
    // seconds at 200 ms per point with offset 50 stands at 150 - 50 = 100 and is 100 points wide.
    const double msInPx = KTSoundManager::manager()->msInPx();
    if (!(msInPx > 0)) return;
    // Along the top edge of the strip, above the check boxes, following the sound as it scrolls
    // and zooms.
    const double top = 0, height = std::max(4.0, std::round(m_waveView->frame().height() * 0.04));
    const double offset = m_waveScroll->contentOffset().x;
    // Reading the first section is allowed here because bands exist only when makeChorusBands
    // found that section.
    const auto& occurrences = m_analysis->sections.front().occurrences;
    for (std::size_t i = 0; i < m_chorusBands.size() && i < occurrences.size(); ++i) {
        const double x = occurrences[i].start * 1000 / msInPx - offset;
        // A width of at least 2 points keeps a short occurrence visible in a long song that is
        // zoomed out.
        const double w = std::max(2.0, (occurrences[i].end - occurrences[i].start) * 1000 / msInPx);
        m_chorusBands[i]->setFrame(ui::Rect{x, top, w, height});
    }
}

void KTCreateRingtoneViewController::describeState(nlohmann::json& out) const {
    // Reports the segment, the undo depth and the analysis as JSON. Times are in seconds, while
    // the members hold milliseconds.
    out["segment"] = {{"start", segmentStartMs() / 1000}, {"end", segmentEndMs() / 1000}};
    out["undo"] = m_segmentUndo.size();
    // The names are picked by the numeric value of m_analysisState, so their order has to follow
    // the order of the enumeration.
    const char* states[] = {"none", "working", "done", "failed"};
    nlohmann::json analysis = {{"state", states[int(m_analysisState)]}};
    if (m_analysis) {
        analysis.update(songanalysis::summary(*m_analysis));
        const media::Suggestion suggestion = suggestTone(*m_analysis, holdsTextTone());
        analysis["suggestion"] = {{"start", suggestion.span.start}, {"end", suggestion.span.end}, {"chorus", suggestion.chorus}};
    }
    if (!m_analysisError.empty()) analysis["error"] = m_analysisError;
    out["analysis"] = std::move(analysis);
}

void KTCreateRingtoneViewController::playButtonClicked(const foundation::ObjectPtr&) {
    if (showMediaPickerWithChangeItem(false)) return;
    if (KTSoundManager::manager()->musicPlayed())
        stopPlayMusic();
    else
        startPlayMusic();
}

void KTCreateRingtoneViewController::musicStopPlaying() {
    // The manager is stopped before the button is redrawn, since the picture is chosen by asking
    // the manager whether it plays.
    KTSoundManager::manager()->stopPlayMusic();
    configurePlayBtn();
}

void KTCreateRingtoneViewController::musicPlayingEnd() { musicStopPlaying(); }

void KTCreateRingtoneViewController::movePlayLineRight() {
    if (m_waveView && m_waveScroll) m_waveView->movedPlayLineToTheRight(float(m_waveScroll->zoomScale()));
}

void KTCreateRingtoneViewController::forwardBtnClicked(const foundation::ObjectPtr&) {
    if (showMediaPickerWithChangeItem(false)) return;
    if (!m_waveView || !m_waveScroll) return;
    // During a preview the line's move is tested before anything stops, so a tap near the end of
    // the segment leaves the sound running. Then the sound is halted, the line moved and playback
    // taken up from it. Without a preview the line just moves, and the next play starts there.
    if (KTSoundManager::manager()->musicPlayed()) {
        if (!m_waveView->canMovePlayLineToTheRight(float(m_waveScroll->zoomScale()))) return;
        stopPlayMusicWithoutHidePlayLine();
        movePlayLineRight();
        seekAndPlayMusic();
    } else {
        movePlayLineRight();
    }
}

// ---- strip ------------------------------------------------------------------------------------

void KTCreateRingtoneViewController::moveToLeftBtnClicked(const foundation::ObjectPtr&) {
    if (showMediaPickerWithChangeItem(false)) return;
    stopPlayMusic();
    moveWaveScrollLeft(true);
}

void KTCreateRingtoneViewController::moveToRightBtnClicked(const foundation::ObjectPtr&) {
    if (showMediaPickerWithChangeItem(false)) return;
    stopPlayMusic();
    moveWaveScrollLeft(false);
}

void KTCreateRingtoneViewController::moveWaveScrollLeft(bool towardsStart) {
    if (!m_waveScroll) return;
    // The step is a fixed 200 ms, so the distance in points grows with the zoom: 1 point at 200 ms
    // per point, 5 points at 40.
    const float msInPx = KTSoundManager::manager()->msInPx();
    if (!(msInPx > 0)) return;
    const double left = KTSoundManager::getINDENT_WAVE_IMG_LEFT();
    const double right = KTSoundManager::getINDENT_WAVE_IMG_RIGHT();
    const double viewWidth = view()->frame().width();
    const double contentWidth = m_waveScroll->contentSize().width;
    double x = m_waveScroll->contentOffset().x + (towardsStart ? -kArrowStepMs : kArrowStepMs) / msInPx;
    // The left edge is checked again after the right one. For a strip 100 wide in a view 320 wide
    // with an indent of 10, the right edge gives 100 - 320 + 10 = -210, far before the beginning,
    // and the last check brings it back to -left.
    if (x + left < 0) x = -left;
    if (x + viewWidth > contentWidth + right) x = contentWidth - viewWidth + right;
    if (x + left < 0) x = -left;
    m_waveScroll->setContentOffset({x, m_waveScroll->contentOffset().y}, false);
}

ui::ViewPtr KTCreateRingtoneViewController::viewForZoomingInScrollView(ui::ScrollView&) { return m_waveImg; }

double KTCreateRingtoneViewController::overviewZoomScale() const {
    // The view shows a minute at zoom 1 (see recalculateScale).
    const double length = KTSoundManager::manager()->lengthActiveElemet();
    // A song of a minute or less needs no zooming out. One of 240000 ms gets 60000 / 240000 =
    // 0.25. The negated test also sends an unknown length to 1.0.
    if (!(length > 60000)) return 1.0;
    return 60000.0 / length;
}

void KTCreateRingtoneViewController::scrollViewDidZoom(ui::ScrollView& scrollView) {
    foundation::Log("Wave scroll view Zoom scale: %f", scrollView.zoomScale());
    // The segment's limits are lengths of sound: zoomed out, they take fewer points.
    if (m_waveView) m_waveView->setDistanceScale(float(std::min(1.0, scrollView.zoomScale())));
    expandHorizontallyWithScale(float(scrollView.zoomScale()));
    // The scale first: the markers and labels are placed with the new one.
    recalculateScale();
    placeMarkersAtSegment();
    layoutChorusBands();
    changeLabelsUI();
    updateWaveformVisibleRange();
}

void KTCreateRingtoneViewController::expandHorizontallyWithScale(float scale) {
    if (!m_waveImg || !m_waveScroll) return;
    // Just the width is scaled, so the waveform gets longer but not taller. The offset, the
    // content height and the frame's top are then put back, which leaves nothing to scroll
    // vertically.
    m_waveImg->setTransform(ui::AffineTransform::makeScale(scale, 1.0));
    m_waveScroll->setContentOffset({m_waveScroll->contentOffset().x, 0});
    m_waveScroll->setContentSize({m_waveScroll->contentSize().width, m_waveScroll->frame().height()});
    ui::Rect frame = m_waveImg->frame();
    frame.origin.y = 0;
    m_waveImg->setFrame(frame);
}

void KTCreateRingtoneViewController::scrollViewDidEndZooming(ui::ScrollView& scrollView, ui::View*, double) {
    // A text tone has one zoom, so a pinch springs back. The scale is computed after that and the
    // markers after the scale.
    if (isTextToneCategory()) scrollView.setZoomScale(kMaxZoom, true);
    recalculateScale();
    placeMarkersAtSegment();
    changeLabelsUI();
    updateWaveformVisibleRange();
}

void KTCreateRingtoneViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // A pinch moves the content under the markers and they move with it (so does the strip
    // this screen scrolls to show a segment); a plain scroll slides the sound under markers that
    // stay put, which is a change of the segment, undone by Ctrl+Z.
    if (scrollView.isZooming() || m_viewOnly > 0) {
        placeMarkersAtSegment();
    } else {
        // The pause is counted from the last scroll, not from the first: movements at 0, 0.3 and
        // 0.7 seconds are one undo step, and the next at 1.3 starts another. The segment has to be
        // stored before takeSegmentFromMarkers replaces it.
        const double now = foundation::RunLoop::main().clock().now();
        if (m_undoHold == 0 && !(m_lastScroll && now - *m_lastScroll < kScrollUndoPause)) rememberSegment();
        m_lastScroll = now;
        updateSoundEnd();
        takeSegmentFromMarkers();
    }
    layoutChorusBands();
    stopPlayMusic();
    changeLabelsUI();
    // Keeps the peak computation pointed at the part now in view.
    updateWaveformVisibleRange();
}

void KTCreateRingtoneViewController::scrollViewDidEndDragging(ui::ScrollView&, bool) { changeLabelsUI(); }

// ---- waveform ---------------------------------------------------------------------------------

bool KTCreateRingtoneViewController::realWaveformEnabled() {
    // The second argument asks for the real waveform when the settings say nothing about it.
    return outside::Settings::shared().boolForKey(outside::settings::kRealWaveform, true);
}

std::shared_ptr<ui::Image> KTCreateRingtoneViewController::waveformImage(double width) {
    // Returns the picture of the song's own waveform, or nullptr when that is switched off or the
    // sound is not a readable local file; updateUI then repeats the stock tile.
    auto path = realWaveformEnabled() ? soundFilePath(*KTSoundManager::manager()) : std::nullopt;
    // As the peak cache knows a sound: a re-recording at the same path is another sound.
    auto identity = path ? wavepeaks::identify(*path) : foundation::Result<wavepeaks::SongIdentity>::failure("no sound");
    if (!identity) {
        forgetWaveform();
        return nullptr;
    }
    // The strip is kept as long as the sound is the same, so peaks already computed survive a
    // rebuild of the screen. The identity is stored beside it, because startWaveform needs both.
    if (*identity != m_waveformSound || !m_waveformStrip) {
        forgetWaveform();
        auto tile = picture("Nav_Wave_Ringtone.png");
        if (!tile) return nullptr;
        m_waveformStrip = std::make_shared<KTWaveformStrip>(tile, KTSoundManager::getMAX_COUNT_MSINPX_ZOOM_MAX());
        m_waveformSound = *identity;
    }
    // A new image is made on each call even for a kept strip, as the width may have changed, and
    // the strip is told which view shows it.
    auto image = m_waveformStrip->makeImage(width);
    m_waveformStrip->setImageView(m_waveImg);
    return image;
}

std::pair<double, double> KTCreateRingtoneViewController::visibleSeconds() const {
    // The part of the song between the two indents, in seconds. It is not capped to the song, so
    // the second value can lie beyond the end.
    const double left = KTSoundManager::getINDENT_WAVE_IMG_LEFT();
    const double right = KTSoundManager::getINDENT_WAVE_IMG_RIGHT();
    const double width = m_waveView ? m_waveView->frame().width() : m_waveScroll ? m_waveScroll->frame().width() : 0;
    return {timeAtWaveX(left) / 1000.0, timeAtWaveX(width - right) / 1000.0};
}

void KTCreateRingtoneViewController::startWaveform() {
    // Needs the strip that waveformImage made, and does nothing if a source exists or the peaks
    // are complete. The callbacks hold the strip weakly, so results that arrive after
    // forgetWaveform are dropped.
    if (!m_waveformStrip || m_peakSource || m_waveformStrip->peaks().isFinished()) return;
    std::weak_ptr<KTWaveformStrip> strip = m_waveformStrip;
    WavePeakSource::Callbacks callbacks;
    callbacks.length = [strip](std::int64_t columns) {
        if (auto s = strip.lock()) s->setLength(columns);
    };
    callbacks.chunk = [strip](WavePeakChunk chunk) {
        if (auto s = strip.lock()) s->addChunk(chunk);
    };
    const std::string path = m_waveformSound->path;
    std::weak_ptr<KTCreateRingtoneViewController> weak = self();
    // The same decode finds the song's beats and sections.
    const bool analyze = m_analysisState == AnalysisState::working && m_analysisSound == m_waveformSound;
    const wavepeaks::SongIdentity sound = *m_waveformSound;
    if (analyze) callbacks.analysis = analysisCallback(sound);
    // The song is as long as what decodes, not what its header claims.
    callbacks.audioEnd = [weak](std::int64_t frames) {
        // Decoded frames are turned into milliseconds by the decoder's rate: at 44100 frames per
        // second, 441000 frames are 10000 ms. The manager's length changes with this, so the limit
        // for the markers is set anew.
        KTSoundManager::manager()->songAudioEndsAt(double(frames) * 1000.0 / media::Decoder::kSampleRate);
        if (auto screen = weak.lock()) screen->updateSoundEnd();
    };
    // Success marks the strip as finished, so it is not computed again. After a failure it stays
    // unfinished, which lets a later appearance try once more, and an analysis that hung on this
    // decode is reported as failed too.
    callbacks.finished = [strip, path, weak, sound, analyze](foundation::Status status) {
        if (!status) {
            // The strip keeps the stock picture where no peaks came.
            foundation::LogString("create screen: no waveform for " + path + ": " + status.message());
            if (auto screen = weak.lock(); screen && analyze) screen->analysisFinished(sound, status.error());
            return;
        }
        if (auto s = strip.lock()) s->finish();
    };
    // The range now in view is passed along as a starting point, and updateWaveformVisibleRange
    // follows it as the user scrolls.
    const auto [from, to] = visibleSeconds();
    m_peakSource = WavePeakSource::start(path, from, to, std::move(callbacks), foundation::Container::caches() / "peaks");
    m_peakSourceAnalyzes = analyze;
}

void KTCreateRingtoneViewController::updateWaveformVisibleRange() {
    // A finished source has nothing left to order, so scrolling a complete strip skips the
    // conversion.
    if (!m_peakSource || m_peakSource->isFinished()) return;
    const auto [from, to] = visibleSeconds();
    m_peakSource->setVisibleRange(from, to);
}

void KTCreateRingtoneViewController::stopWaveform() {
    // An analysis cut short starts again with the next computation.
    for (auto* source : {&m_peakSource, &m_analysisSource}) {
        // Cancels and releases both sources but keeps the strip and its peaks. forgetWaveform is
        // the one that drops those as well.
        if (!*source) continue;
        (*source)->cancel();
        source->reset();
    }
    m_peakSourceAnalyzes = false;
}

void KTCreateRingtoneViewController::forgetWaveform() {
    stopWaveform();
    // The strip and the identity go together: startWaveform reads the identity wherever there is a
    // strip.
    m_waveformStrip.reset();
    m_waveformSound.reset();
}

// ---- markers ----------------------------------------------------------------------------------

void KTCreateRingtoneViewController::buttonToucheBegan(const std::shared_ptr<KTChangePositionButton>& button) {
    if (!KTSoundManager::manager()->haveMediaObject()) return;
    // Stored at the first touch, while the markers still stand where they were. A touch that moves
    // nothing leaves an entry that undoSegment passes over.
    rememberSegment();
    // A word about the last suggestion (nothing repeats) is old news once a marker moves.
    if (m_timeMessageLbl && !m_timeMessageLbl->isHidden() && !m_refusedField.lock()) showTimeMessage("");
    m_activeButton = button;
    changeLabelsUI();
    if (m_timeCloudView && button) {
        // The cloud is tied to the marker and placed before it is shown, so it does not flash up
        // where the last marker was.
        m_timeCloudView->setWatchButton(button);
        m_timeCloudView->watched();
        m_timeCloudView->setHidden(false);
    }
}

void KTCreateRingtoneViewController::buttonChangePosition(const std::shared_ptr<KTChangePositionButton>&) {
    // The canvas is redrawn even without a sound, as the markers can be dragged on an empty view
    // too; the segment, the preview and the labels concern a loaded sound.
    if (m_waveView) m_waveView->redrawCanvas();
    if (!KTSoundManager::manager()->haveMediaObject()) return;
    takeSegmentFromMarkers();
    stopPlayMusic();
    if (m_timeCloudView) m_timeCloudView->watched();
    changeLabelsUI();
}

void KTCreateRingtoneViewController::buttonToucheEnd(const std::shared_ptr<KTChangePositionButton>&) {
    if (!KTSoundManager::manager()->haveMediaObject()) return;
    if (m_timeCloudView) {
        m_timeCloudView->setHidden(true);
        m_timeCloudView->setWatchButton(nullptr);
    }
    m_activeButton.reset();
}

// With a sound loaded this does nothing, so a stray tap on the strip cannot replace the song.
void KTCreateRingtoneViewController::touchInEmptyView() { showMediaPickerWithChangeItem(false); }

void KTCreateRingtoneViewController::fadeBtnClicked(const foundation::ObjectPtr&) {
    stopPlayMusic();
    m_fade = !m_fade;
    if (m_fadeBtn) m_fadeBtn->setSelected(m_fade);
    // The manager needs the new state before the loudness is updated, because the fade is part of
    // what is measured and part of the reading's key.
    KTSoundManager::manager()->setFade(m_fade);
    updateLoudnessUI();
}

// ---- loudness ---------------------------------------------------------------------------------

void KTCreateRingtoneViewController::setUpLoudness() {
    // The choice to normalise is remembered in the user defaults between runs, unlike the fade,
    // which viewDidLoad switches off. The manager gets it first and the button shows the same
    // value.
    const bool on = foundation::UserDefaults::standardUserDefaults().boolForKey(kNormalizeKey);
    KTSoundManager::manager()->setNormalize(on);
    if (m_normalizeBtn) {
        // Drawn like the fade box.
        m_normalizeBtn->setImage(picture("Check_Bar_Normalize_Off_Ringtone.png"), ui::ControlState::Normal);
        m_normalizeBtn->setImage(picture("Check_Bar_Normalize_On_Ringtone.png"), ui::ControlState::Selected);
        m_normalizeBtn->setImage(picture("Check_Bar_Normalize_On_Ringtone.png"), ui::ControlState::Highlighted);
        m_normalizeBtn->setSelected(on);
    }
    if (m_loudnessLbl) m_loudnessLbl->setText("");
}

void KTCreateRingtoneViewController::normalizeBtnClicked(const foundation::ObjectPtr&) {
    stopPlayMusic();
    auto manager = KTSoundManager::manager();
    // The manager holds the state and the button copies it, so the two cannot drift apart. The
    // choice is also written to the defaults, where setUpLoudness finds it.
    const bool on = !manager->normalize();
    manager->setNormalize(on);
    if (m_normalizeBtn) m_normalizeBtn->setSelected(on);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(on, kNormalizeKey);
    defaults.synchronize();
    updateLoudnessUI();
}

void KTCreateRingtoneViewController::updateLoudnessUI() {
    auto manager = KTSoundManager::manager();
    auto asset = manager->activeAsset();
    // Decides whether a new measurement is needed. It is called on each scroll and marker move, so
    // it compares keys and lets at most one measurement run at a time.
    if (!manager->haveMediaObject() || !asset || !m_waveView || !m_waveView->firstButton() || !m_waveView->secondButton()) {
        m_loudness = {};
        showLoudness();
        return;
    }
    const double from = timeAtWaveX(m_waveView->firstButton()->center().x);
    const double to = std::min(timeAtWaveX(m_waveView->secondButton()->center().x), manager->lengthActiveElemet());
    if (to <= from) {
        // With an empty key the label goes blank, and the result of a measurement still running no
        // longer matches and is discarded.
        m_loudness.key.clear();
        m_loudness.known = false;
        showLoudness();
        return;
    }
    // The key names whatever the reading depends on: the file, both times to the millisecond, the
    // fade, the normalising and the target. A segment from 10000 to 30000 with the fade on and
    // normalising off contributes "|10000|30000|1|0|" and the target. An equal key means the
    // reading shown is still right or already under way.
    char key[96];
    std::snprintf(key, sizeof key, "|%.0f|%.0f|%d|%d|%g", from, to, int(manager->fade()), int(manager->normalize()),
                  manager->loudnessTarget());
    const std::string wanted = asset->path() + key;
    if (wanted == m_loudness.key) return;
    if (m_loudness.measuring) {
        m_loudness.pendingKey = wanted;  // measured once the running reading is in
        return;
    }
    measureLoudness(wanted, from, to, manager->fade());
}

void KTCreateRingtoneViewController::measureLoudness(const std::string& key, double fromMs, double toMs, bool fade) {
    // The key and the flags are set before the work is scheduled, so calls in the meantime see a
    // measurement running and queue behind it. The asset, the times and the level are captured by
    // value, because the screen may change while the background work reads them.
    m_loudness.key = key;
    m_loudness.known = false;
    m_loudness.measuring = true;
    m_loudness.pendingKey.clear();
    showLoudness();
    auto asset = KTSoundManager::manager()->activeAsset();
    const media::ToneLevel level = KTSoundManager::manager()->toneLevel();
    std::weak_ptr<KTCreateRingtoneViewController> weak = self();
    foundation::BackgroundWork::shared().schedule(
        [asset, fromMs, toMs, fade, level](const foundation::CancellationToken&) {
            return KTSoundManager::segmentLevel(asset, fromMs, toMs, fade, level);
        },
        [weak, key, normalize = level.normalize](foundation::Result<media::TonePlan> result) {
            auto screen = weak.lock();
            if (!screen) return;
            auto& reading = screen->m_loudness;
            // Cleared before updateLoudnessUI is called below; otherwise that call would queue the
            // next measurement behind one that has already ended.
            reading.measuring = false;
            // A result is taken over just if its key is still the current one. Without the test, a
            // reading cleared in the meantime would reappear for a segment that is gone.
            if (reading.key == key) {
                // Without normalising, the line tells what Save writes: a loud song (a surround
                // downmix) as the limiter leaves it.
                reading.value = result ? (normalize ? result->sourceLoudness : result->expectedLoudness) : std::nullopt;
                reading.shortOfTarget =
                    result && result->targetOutOfReach ? result->expectedLoudness : std::optional<double>{};
                reading.known = bool(result);
                if (!result) foundation::Log("Loudness: %s", result.message().c_str());
            }
            screen->showLoudness();
            // The queued key just tells that something changed. updateLoudnessUI builds the key
            // afresh from the markers as they stand now, so the positions passed over during a
            // drag are not measured one by one.
            if (!reading.pendingKey.empty()) screen->updateLoudnessUI();
        });
}

void KTCreateRingtoneViewController::showLoudness() {
    if (!m_loudnessLbl) return;
    auto manager = KTSoundManager::manager();
    // An empty key means nothing to measure and gives a blank label. Otherwise the text is a
    // placeholder while the reading is unknown, "silent" when it is known but has no value, and a
    // number when it has one.
    if (m_loudness.key.empty()) {
        m_loudnessLbl->setText("");
        return;
    }
    // Typographic minus signs, as level meters print them.
    auto lufs = [](double v) {
        char text[32];
        // The sign is written separately and the number taken without it, so -14.3 is printed as a
        // typographic minus and 14.
        std::snprintf(text, sizeof text, "%s%.0f", v < 0 ? "\u2212" : "", std::fabs(v));
        return std::string(text);
    };
    std::string text;
    if (!m_loudness.known)
        text = "\u2026 LUFS";
    else if (!m_loudness.value)
        text = "silent";
    else
        text = lufs(*m_loudness.value) + " LUFS";
    // With normalising on, an arrow leads from the song's own loudness to the target, or to the
    // nearest value within reach together with the reason.
    if (manager->normalize()) {
        // Never a figure the tone will not reach: short of the target, where it lands.
        if (m_loudness.known && m_loudness.shortOfTarget)
            text += " \u2192 " + lufs(*m_loudness.shortOfTarget) + " (" + lufs(manager->loudnessTarget()) +
                    " would take too much limiting)";
        else
            text += " \u2192 " + lufs(manager->loudnessTarget());
    }
    m_loudnessLbl->setText(text);
}

// ---- saving -----------------------------------------------------------------------------------

void KTCreateRingtoneViewController::saveBtnClicked(const foundation::ObjectPtr&) {
    if (showMediaPickerWithChangeItem(false)) return;
    stopPlayMusic();
    auto manager = KTSoundManager::manager();
    // The manager must know its delegate before the export starts, as the outcome is reported
    // through trimmSoundSuccessfuly or trimmSoundFalied.
    manager->setSoundManagerDelegate(std::static_pointer_cast<KTSoundManagerProtocol>(self()));
    if (!m_waveView || !m_waveView->firstButton() || !m_waveView->secondButton()) return;
    // Checked before the buttons are switched off and the ring starts, so a refused save leaves
    // the screen usable.
    if (explainEmptySegment(true)) return;
    const double start = segmentStartMs();
    const double end = segmentEndMs();
    if (m_saveMusicBtn) m_saveMusicBtn->setImage(picture("BG_Bat_Save_On_Ringtone.png"), ui::ControlState::Normal);
    // The animation gets the segment's length in milliseconds. It ends on its own schedule and not
    // with the export, which is why the success alert waits for both.
    if (m_animButton) m_animButton->startAnimationInView(view(), end - start);
    setActivateToAllButton(false);
    // Set before the export starts. If it succeeded within the call, setting the flag afterwards
    // would overwrite the cleared one and the screen would count as saving for good.
    m_trimmed = true;
    manager->startTrimmAndSaveFrom(start, end, m_isTextTone);
}

void KTCreateRingtoneViewController::animationStarted() { m_buttonAnimationEnded = false; }

void KTCreateRingtoneViewController::animationEnded() {
    setActivateToAllButton(true);
    // The animation and the export may finish in either order. Each notes its own end and checks
    // the other's, so the success alert comes from whichever is last, and just once.
    m_buttonAnimationEnded = true;
    if (!m_trimmed) showSaveSuccessfulAlert();
    if (m_saveMusicBtn) m_saveMusicBtn->setImage(picture("BG_Bat_Save_Off_Ringtone.png"), ui::ControlState::Normal);
}

void KTCreateRingtoneViewController::trimmSoundFalied() {
    if (m_animButton) m_animButton->stopAnimation();
    // The general sentence is enough by itself; the trimmer's reason is added on a new line when
    // there is a trimmer and it names one.
    std::string message = m_isTextTone ? "Your text tone is not created." : "Your ringtone is not created.";
    // The reason, where one is known (Documents a file or read-only, a full disk), so the user can act on it.
    if (auto trimmer = KTSoundManager::manager()->trimmer())
        if (const std::string reason = trimmer->lastFailureReason(); !reason.empty()) message += "\n" + reason;
    auto alert = std::make_shared<ui::AlertView>("Failed!", message, std::weak_ptr<ui::AlertViewDelegate>(), "OK");
    alert->show();
}

namespace {

// The instruction video of the settings; nothing when the build names none (or names something
// that is not a web page): the success alert then offers no video.
std::optional<foundation::URL> instructionVideoURL() {
    const std::string address = outside::Settings::shared().stringForKey(outside::settings::kInstructionVideo);
    // Returns an address for http and https pages alone. An empty setting is normal and stays
    // quiet, while any other text that does not qualify is logged.
    auto url = foundation::URL::fromString(address);
    if (url && (url->scheme() == "http" || url->scheme() == "https")) return url;
    if (!address.empty()) foundation::Log("The instruction video address is not a web page: %s", address.c_str());
    return std::nullopt;
}

}  // namespace

void KTCreateRingtoneViewController::trimmSoundSuccessfuly() {
    // m_trimmed is cleared first, which allows drops, file opening and undo again and tells
    // animationEnded that the tone is written.
    m_trimmed = false;
    if (auto trimmer = KTSoundManager::manager()->trimmer(); trimmer && !trimmer->lastOutputPath().empty())
        m_savedTonePath = trimmer->lastOutputPath();
    else
        m_savedTonePath.clear();
    // The Send button depends on m_savedTonePath: it is enabled once there is a file to send and
    // disabled if the trimmer named none.
    configureSendBtn();
    if (m_buttonAnimationEnded) showSaveSuccessfulAlert();
}

void KTCreateRingtoneViewController::showSaveSuccessfulAlert() {
    services::ActionTracker::track("Text Tone - Saved");
    // It says where the tone is and offers to show it there; with a video address it also offers
    // the video of how a tone gets onto a phone.
    const bool video = instructionVideoURL().has_value();
    // Without a file path the alert names the documents folder and leaves the tone's name out of
    // the sentence.
    const std::filesystem::path folder =
        m_savedTonePath.empty() ? foundation::Container::documents() : m_savedTonePath.parent_path();
    const std::string name = m_savedTonePath.empty() ? std::string() : "\u201C" + m_savedTonePath.filename().string() + "\u201D";
    std::string message = foundation::stringWithFormat(localized(video ? "SAVE ALERT MESSAGE" : "SAVE ALERT MESSAGE NO VIDEO"),
                                                       {name, media::FileBrowserController::displayName(folder)});
    // Without a file name the sentence keeps one space.
    if (auto at = message.find("  "); at != std::string::npos) message.erase(at, 1);
    // The list of buttons varies: Send needs a saved file and the video needs an address. Their
    // indexes shift accordingly, so clickedButtonAtIndex looks them up by title.
    std::vector<std::string> others{localized("SAVE ALERT BUTTON SHOW")};
    if (!m_savedTonePath.empty()) others.push_back(localized("SEND TO PHONE"));
    if (video) others.push_back(localized("SAVE ALERT BUTTON NO"));
    auto alert = std::make_shared<ui::AlertView>(localized("SAVE ALERT TITLE"), message,
                                                 std::static_pointer_cast<ui::AlertViewDelegate>(self()),
                                                 localized(video ? "SAVE ALERT BUTTON OK" : "ALERT BUTTON OK"), others);
    alert->setTag(kSaveAlertTag);
    alert->show();
}

void KTCreateRingtoneViewController::clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    if (alert.tag() == kHintAlertTag) {
        // Index 1 is the button beside OK in the hint. Choosing it sets kShowAlertKey, after which
        // viewWillAppear does not show the hint again.
        if (buttonIndex != 1) return;
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setBool(true, kShowAlertKey);
        defaults.synchronize();
    } else if (alert.tag() == kSaveAlertTag) {
        if (buttonIndex == alert.indexOfButtonWithTitle(localized("SAVE ALERT BUTTON SHOW"))) {
            // The file manager shows the tone; without one its folder opens; with neither the user
            // is told where the tone is.
            const auto tone = m_savedTonePath.empty() ? foundation::Container::documents() / "" : m_savedTonePath;
            // The path is copied into the callback, since the answer may come after another save
            // has changed m_savedTonePath.
            outside::DesktopServices::showInFolder(tone, [tone](outside::DesktopServices::ShownBy by) {
                if (by != outside::DesktopServices::ShownBy::Nothing) return;
                showNotice(localized("SHOW FOLDER FAILED TITLE"),
                           foundation::stringWithFormat(localized("SHOW FOLDER FAILED MESSAGE"), {foundation::shownName(tone.string())}));
            });
        } else if (buttonIndex == alert.indexOfButtonWithTitle(localized("SEND TO PHONE"))) {
            sendSavedTone();
        } else if (buttonIndex == alert.indexOfButtonWithTitle(localized("SAVE ALERT BUTTON NO"))) {
            // The address is read from the settings again, and the user is told when the system
            // could not open it.
            if (auto url = instructionVideoURL(); url && !ui::Application::sharedApplication().openURL(*url))
                showNotice(localized("OPEN LINK FAILED TITLE"),
                           foundation::stringWithFormat(localized("OPEN LINK FAILED MESSAGE"), {url->absoluteString()}));
        }
    }
}

// ---- recording --------------------------------------------------------------------------------

void KTCreateRingtoneViewController::switchBtnClicked(const foundation::ObjectPtr&) { goToRecordScreen(); }

void KTCreateRingtoneViewController::goToRecordScreen() {
    // Leads to the record screen by way of the microphone permission: any preview stops, an open
    // hint is closed, and the screen is pushed once recording is allowed.
    if (KTSoundManager::manager()->musicPlayed()) stopPlayMusic();
    // The hint explains picking a song; on the way to a recording it would only stand in front
    // of the record screen.
    if (auto hint = m_hintAlert.lock(); hint && hint->isVisible())
        hint->dismissWithClickedButtonIndex(hint->cancelButtonIndex(), false);
    // Systems before 7 have no permission to ask for.
    if (ui::Device::currentDevice().systemMajorVersion() < 7) {
        showRecordController();
        return;
    }
    std::weak_ptr<KTCreateRingtoneViewController> weak = self();
    media::AudioSession::sharedInstance().requestRecordPermission([weak](bool granted) {
        // The answer may come from any thread; the screen is used on the main loop only.
        foundation::postToMainIfAlive(weak, [granted](KTCreateRingtoneViewController& screen) {
            screen.microphoneRequestHandler(granted);
        });
    });
}

void KTCreateRingtoneViewController::microphoneRequestHandler(bool granted) {
    if (granted)
        showRecordController();
    else
        showAlertNoMicrophoneAccess();
}

void KTCreateRingtoneViewController::showRecordController() {
    // The nib name gets its "-iPad" ending on a pad. Without a navigation controller nothing is
    // pushed and the new screen is simply released.
    auto record = std::make_shared<KTRecordRingtoneViewController>(deviceSensitiveNibName("KTRecordRingtoneViewController"));
    if (auto nav = navigationController()) nav->pushViewController(record, true);
}

void KTCreateRingtoneViewController::showAlertNoMicrophoneAccess() {
    auto alert = std::make_shared<ui::AlertView>(localized("NO MICROPHONE ALERT TITLE"), localized("NO MICROPHONE ALERT MESSAGE"),
                                                 std::weak_ptr<ui::AlertViewDelegate>(),
                                                 localized("NO MICROPHONE ALERT BUTTON OK"));
    alert->setTag(kNoMicrophoneAlertTag);
    alert->show();
}

void KTCreateRingtoneViewController::getMusicFromRecord() {
    // A new recording counts as a new sound, so updateUI opens it from its beginning with a fresh
    // segment instead of keeping the old one.
    m_soundChanged = true;
    updateUI();
}

// ---- tone format ------------------------------------------------------------------------------

KTToneFormat KTCreateRingtoneViewController::savedToneFormat() {
    // The user's own choice comes first, then the format from the settings, then M4R. A stored
    // name that is no longer known gives no format and falls through to the next source.
    if (auto chosen = toneFormatNamed(foundation::UserDefaults::standardUserDefaults().stringForKey(kToneFormatKey)))
        return *chosen;
    if (auto configured = toneFormatNamed(outside::Settings::shared().stringForKey(outside::settings::kToneFormat)))
        return *configured;
    return KTToneFormat::M4R;
}

std::shared_ptr<KTToneFormatMenu> KTCreateRingtoneViewController::formatMenu() const {
    auto menu = m_formatMenu.lock();
    // Answers the menu just while it is open. handleKeyCommand uses this to give the menu the
    // keys, and formatBtnClicked to avoid opening a second one.
    return menu && menu->isOpen() ? menu : nullptr;
}

void KTCreateRingtoneViewController::formatBtnClicked(const foundation::ObjectPtr&) {
    if (formatMenu() || !view()) return;
    stopPlayMusic();
    std::weak_ptr<KTCreateRingtoneViewController> weak = self();
    // The screen keeps a weak reference to the menu, and the menu's callback a weak one to the
    // screen, so neither prolongs the other's life.
    auto menu = std::make_shared<KTToneFormatMenu>(KTSoundManager::manager()->toneFormat(),
                                                   [weak](std::optional<KTToneFormat> format) {
                                                       if (auto screen = weak.lock()) screen->toneFormatChosen(format);
                                                   });
    m_formatMenu = menu;
    menu->showInView(view());
}

void KTCreateRingtoneViewController::toneFormatChosen(std::optional<KTToneFormat> format) {
    // An empty format means the menu was closed without a choice, and the old one stays in force.
    if (!format) return;
    KTSoundManager::manager()->setToneFormat(*format);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Stored by name instead of by number, so the saved choice does not depend on the order of the
    // formats. savedToneFormat reads it back through toneFormatNamed.
    defaults.setString(toneFormatInfo(*format).name, kToneFormatKey);
    defaults.synchronize();
    configureFormatBtn();
}

void KTCreateRingtoneViewController::configureFormatBtn() {
    if (m_formatBtn) m_formatBtn->setTitle(toneFormatInfo(KTSoundManager::manager()->toneFormat()).name);
}

// ---- send to phone ----------------------------------------------------------------------------

void KTCreateRingtoneViewController::sendBtnClicked(const foundation::ObjectPtr&) { sendSavedTone(); }

void KTCreateRingtoneViewController::sendSavedTone() {
    if (m_savedTonePath.empty()) return;
    // The helper is made on the first send and kept for later ones. It reports its progress as a
    // title for the button, and an empty title means it is idle again.
    if (!m_sendToPhone) {
        std::weak_ptr<KTCreateRingtoneViewController> weak = self();
        m_sendToPhone = std::make_shared<KTSendToPhone>([weak](const std::string& busy) {
            if (auto screen = weak.lock()) screen->configureSendBtn(busy);
        });
    }
    m_sendToPhone->start(m_savedTonePath, m_isTextTone, savedToneFormat());
}

void KTCreateRingtoneViewController::configureSendBtn(const std::string& busyTitle) {
    if (!m_sendBtn) return;
    // A non-empty title means a transfer is running: it is shown on the button, which is disabled
    // meanwhile so that a second transfer cannot be started from it.
    const bool busy = !busyTitle.empty();
    m_sendBtn->setTitle(busy ? busyTitle : localized("SEND TO PHONE"));
    m_sendBtn->setTitleColor(ui::Color(1, 1, 1, 0.35), ui::ControlState::Disabled);
    m_sendBtn->setEnabled(!busy && !m_savedTonePath.empty());
    // While nothing is saved the tool tip explains why the button is disabled; afterwards it names
    // the file that would be sent.
    m_sendBtn->setToolTip(m_savedTonePath.empty()
                              ? localized("TOOLTIP SEND NOTHING SAVED")
                              : foundation::stringWithFormat(localized("TOOLTIP SEND"),
                                                             {"\u201C" + m_savedTonePath.filename().string() + "\u201D"}));
}

void KTCreateRingtoneViewController::configureAccessibility() {
    // Gives each control a spoken name and, where its state changes, a function that fills in the
    // state when it is asked for. Nothing has to be updated here when the sound or the segment
    // changes.
    std::weak_ptr<KTCreateRingtoneViewController> weak = self();
    using ui::AccessibleDescription;
    using ui::AccessibleRole;
    if (m_waveView) {
        const std::pair<std::shared_ptr<KTChangePositionButton>, bool> markers[] = {{m_waveView->firstButton(), true},
                                                                                      {m_waveView->secondButton(), false}};
        for (const auto& [marker, start] : markers) {
            if (!marker) continue;
            marker->setAccessibilityLabel(localized(start ? "ACCESSIBLE START MARKER" : "ACCESSIBLE END MARKER"));
            // A marker is described as a slider in seconds, from 0 to the song's length in steps
            // of 0.1, the precision the time fields show. Without a sound it keeps the role but
            // gets no value.
            marker->setAccessibilityAmender([weak, start = start](AccessibleDescription& d) {
                d.role = AccessibleRole::Slider;
                d.actions.clear();
                auto screen = weak.lock();
                auto manager = KTSoundManager::manager();
                if (!screen || !manager->haveMediaObject()) return;
                const double ms = start ? screen->segmentStartMs() : screen->segmentEndMs();
                d.value = ui::AccessibleValue{std::max(0.0, ms) / 1000, 0, manager->lengthActiveElemet() / 1000, 0.1};
            });
            // A time set on the marker goes the way of a typed one; a refused one is said, as the
            // field shows it.
            marker->setAccessibilityValueSetter([weak, start = start](double seconds) {
                auto screen = weak.lock();
                // A value that is not finite is turned away here, because comparisons with NaN are
                // false and it would slip past the range checks of moveMarkerToTime.
                if (!screen || !std::isfinite(seconds)) return false;
                auto refused = screen->moveMarkerToTime(start, seconds * 1000);
                if (refused) ui::postAccessibilityNotification(ui::AccessibilityNotification::Announcement, nullptr, *refused);
                return !refused;
            });
        }
    }
    const std::pair<ui::View*, const char*> names[] = {{m_timeLeftLbl.get(), "ACCESSIBLE STRIP START"},
                                                       {m_timeRightLbl.get(), "ACCESSIBLE STRIP END"},
                                                       {m_timeSizeLbl.get(), "ACCESSIBLE SEGMENT LENGTH"},
                                                       {m_timeCloudLbl.get(), "ACCESSIBLE MARKER TIME"},
                                                       {m_waveScroll.get(), "ACCESSIBLE WAVEFORM"}};
    for (const auto& [view, key] : names)
        if (view) view->setAccessibilityLabel(localized(key));
    if (m_startTimeField) m_startTimeField->setAccessibilityLabel(localized("ACCESSIBLE START TIME"));
    if (m_endTimeField) m_endTimeField->setAccessibilityLabel(localized("ACCESSIBLE END TIME"));
    if (m_moveToLeftBtn) m_moveToLeftBtn->setAccessibilityLabel(localized("ACCESSIBLE SCROLL LEFT"));
    if (m_moveToRightBtn) m_moveToRightBtn->setAccessibilityLabel(localized("ACCESSIBLE SCROLL RIGHT"));
    if (m_normalizeBtn) m_normalizeBtn->setAccessibilityLabel(localized("ACCESSIBLE NORMALIZE"));
    for (const auto& box : {m_fadeBtn, m_normalizeBtn}) {
        if (!box) continue;
        // The button owns the function set on it, so a strong reference to the button inside that
        // function would keep the button alive for good.
        std::weak_ptr<ui::Button> weakBox = box;
        box->setAccessibilityAmender([weakBox](AccessibleDescription& d) {
            d.role = AccessibleRole::CheckBox;
            d.actions = {"toggle"};
            if (auto b = weakBox.lock(); b && b->isSelected()) d.states |= ui::AccessibleState::Checked;
        });
    }
    if (m_playBtn) {
        m_playBtn->setAccessibilityAmender([](AccessibleDescription& d) {
            d.role = AccessibleRole::ToggleButton;
            // Asks the manager instead of the screen, so the spoken state agrees with the picture
            // that configurePlayBtn chooses.
            if (KTSoundManager::manager()->musicPlayed()) d.states |= ui::AccessibleState::Playing;
        });
    }
    if (m_suggestBtn) {
        // Its tool tip tells of the work; its name stays.
        m_suggestBtn->setAccessibilityLabel(localized("TOOLTIP SUGGEST"));
        m_suggestBtn->setAccessibilityAmender([weak](AccessibleDescription& d) {
            auto screen = weak.lock();
            if (!screen || screen->m_analysisState != AnalysisState::working) return;
            d.states |= ui::AccessibleState::Busy;
            d.description = localized("TOOLTIP SUGGEST WORKING");
        });
    }
}

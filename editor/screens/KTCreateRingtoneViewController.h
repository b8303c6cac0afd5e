#pragma once
// The editor screen on which a ringtone or text tone is made: choose a song (or take the sound
// just recorded), see it as a scrollable, zoomable strip with two markers, preview the segment
// between them, turn the fade on or off and save the segment as a tone.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chrome/Screens.h"
#include "editor/screens/KTOtherViewController.h"
#include "editor/sound/KTSoundManagerProtocol.h"
#include "editor/sound/KTToneFormat.h"
#include "editor/sound/WavePeakCache.h"
#include "editor/views/KTAnimationButton.h"
#include "editor/views/KTWaveView.h"
#include "platform/foundation/Cancellation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/FileBrowserController.h"
#include "platform/media/MusicLibrary.h"
#include "platform/media/SongAnalysis.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScrollView.h"

namespace ui {
class Button;
class Image;
class ImageView;
class Label;
class TextField;
}  // namespace ui
namespace media { class MediaItem; }
class KTChangePositionButton;
class KTTimeCloudView;
class KTInfoView;
class KTWaveformStrip;
class KTToneFormatMenu;
class KTSendToPhone;
class WavePeakSource;

class KTCreateRingtoneViewController : public KTOtherViewController,
                                       public CreateScreen,
                                       public media::MediaPickerControllerDelegate,
                                       public media::FileBrowserDelegate,
                                       public KTWaveViewDelegate,
                                       public ui::ScrollViewDelegate,
                                       public KTAnimationButtonDelegate,
                                       public ui::AlertViewDelegate,
                                       public KTSoundManagerProtocol {
public:
    // Alert tags.
    enum : int { kHintAlertTag = 1, kSaveAlertTag = 2, kNoMicrophoneAlertTag = 3 };
    // The user default that turns the first-use hint off for good.
    static constexpr const char* kShowAlertKey = "ShowAlert";
    // The user default that remembers the loudness check box (off when absent).
    static constexpr const char* kNormalizeKey = "NormalizeLoudness";

    explicit KTCreateRingtoneViewController(std::string nibName = {}) : KTOtherViewController(std::move(nibName)) {}
    TS_CLASS_NAME(KTCreateRingtoneViewController)
    const foundation::ActionTable& actionTable() const override;
    const foundation::OutletTable& outletTable() const override;

    bool isTextTone() const { return m_isTextTone; }
    void setIsTextTone(bool textTone) { m_isTextTone = textTone; }

    // --- screen life ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void updateUI() override;
    void hitBackButton() override;

    // A song file dropped on the window while this screen shows is taken as if picked (the
    // picker takes drops itself while it is open).
    void droppedFile(const std::string& path);
    // CreateScreen: takes a song file as if picked (a launch with a file, a file chooser).
    void openSongFile(const std::string& path) override;
    // Ctrl+O and the picker's "Open a file…" row: the desktop's file chooser when a portal
    // answers, else our file browser.
    void openFileChooser() override;
    bool isChoosingFile() const { return m_choosingFile; }

    // Space plays and stops, Ctrl+S saves, Left and Right nudge the strip: each as a tap on its
    // button would, and not while that button cannot be tapped. `[` and `]` select the start or
    // end marker (it takes the keyboard focus); with one selected, Left and Right move it by
    // kMarkerStepMs (Shift: kMarkerBigStepMs). `+` and `-` zoom, Home and End show the sound's
    // start and end.
    bool handleKeyCommand(const ui::KeyCommand& command) override;
    static constexpr double kMarkerStepMs = 100;
    static constexpr double kMarkerBigStepMs = 1000;
    // The marker the keyboard moves, if one is selected.
    std::shared_ptr<KTChangePositionButton> selectedMarker() const;
    void selectMarker(const std::shared_ptr<KTChangePositionButton>& marker);
    // Moves the marker by `ms` of sound; at the edge of the view the strip scrolls on under it
    // and the other marker keeps its time.
    void moveMarkerBy(const std::shared_ptr<KTChangePositionButton>& marker, double ms);
    // The widest zoom: the whole sound in the view, never narrower than the normal widest.
    double overviewZoomScale() const;

    // --- buttons ---
    void playButtonClicked(const foundation::ObjectPtr& sender);
    void selectMusicClicked(const foundation::ObjectPtr& sender);
    void moveToLeftBtnClicked(const foundation::ObjectPtr& sender);
    void moveToRightBtnClicked(const foundation::ObjectPtr& sender);
    void forwardBtnClicked(const foundation::ObjectPtr& sender);
    void fadeBtnClicked(const foundation::ObjectPtr& sender);
    void normalizeBtnClicked(const foundation::ObjectPtr& sender);
    void switchBtnClicked(const foundation::ObjectPtr& sender);
    void saveBtnClicked(const foundation::ObjectPtr& sender);
    void moreButtonClicked(const foundation::ObjectPtr& sender);
    // Moves both markers to the suggested segment (the chorus) and scrolls the strip there; does
    // nothing while the song is still being analysed.
    void suggestBtnClicked(const foundation::ObjectPtr& sender);
    // A band of the ruler: moves the segment to that occurrence of the chorus.
    void chorusBandClicked(const foundation::ObjectPtr& sender);

    // --- editing ---
    void configurePlayBtn();
    void changeLabelsUI();
    void setActivateToAllButton(bool enabled);
    void selectedItemsChanged(const std::shared_ptr<media::MediaItem>& item);
    // Opens the picker when there is no sound yet, or always with `change`; true when it did.
    bool showMediaPickerWithChangeItem(bool change);
    void moveWaveScrollLeft(bool towardsStart);
    void expandHorizontallyWithScale(float scale);
    // The preview's start (the play line; -1 beyond the sound) and end (the second marker, capped
    // at the sound's length), in milliseconds.
    double getLeftSideToPlayMusic();
    double getRightSideToPlayMusic();
    void startPlayMusic();
    void seekAndPlayMusic();
    void stopPlayMusic() override;
    void stopPlayMusicWithoutHidePlayLine();
    void movePlayLineRight();
    // The time at a point of the wave view, in milliseconds.
    double timeAtWaveX(double x) const;

    // --- saving, hint and recording ---
    void showSaveSuccessfulAlert();
    // The tone the last save wrote (empty before one finished).
    const std::filesystem::path& savedTonePath() const { return m_savedTonePath; }
    void showAlertNoMicrophoneAccess();
    void goToRecordScreen() override;
    void microphoneRequestHandler(bool granted);
    void showRecordController();
    void getMusicFromRecord();

    // --- tone format ---
    // The user default that remembers the chosen format ("m4r", "m4a", "ogg", "mp3"); before the
    // first choice the ToneFormat setting (TONESMITH_TONEFORMAT) decides, else m4r.
    static constexpr const char* kToneFormatKey = "ToneFormat";
    static KTToneFormat savedToneFormat();
    // Opens the format menu (stops a preview first).
    void formatBtnClicked(const foundation::ObjectPtr& sender);
    // The menu's answer: a format is remembered and used for the next saves; nullopt changes nothing.
    void toneFormatChosen(std::optional<KTToneFormat> format);
    // formatBtn's title is the format Save writes.
    void configureFormatBtn();
    const std::shared_ptr<ui::Button>& formatBtn() const { return m_formatBtn; }
    // The open format menu, if any.
    std::shared_ptr<KTToneFormatMenu> formatMenu() const;

    // --- send to phone (KTSendToPhone) ---
    // Sends the tone the last save wrote to a phone found now; before a save the button waits.
    void sendBtnClicked(const foundation::ObjectPtr& sender);
    void sendSavedTone();
    // The button's title and tool tip: what a send is doing, else what it would send.
    void configureSendBtn(const std::string& busyTitle = {});
    const std::shared_ptr<ui::Button>& sendBtn() const { return m_sendBtn; }

    // KTWaveViewDelegate
    void waveMoveToLeft() override {}
    void waveMoveToRight() override {}
    void buttonChangePosition(const std::shared_ptr<KTChangePositionButton>& button) override;
    void buttonToucheBegan(const std::shared_ptr<KTChangePositionButton>& button) override;
    void buttonToucheEnd(const std::shared_ptr<KTChangePositionButton>& button) override;
    void musicStartPlaying() override {}
    void musicStopPlaying() override;
    void musicPlayingEnd() override;
    void touchInEmptyView() override;

    // ui::ScrollViewDelegate
    ui::ViewPtr viewForZoomingInScrollView(ui::ScrollView& scrollView) override;
    void scrollViewDidZoom(ui::ScrollView& scrollView) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndZooming(ui::ScrollView& scrollView, ui::View* view, double scale) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;

    // media::MediaPickerControllerDelegate
    void didPickMediaItems(const foundation::ObjectPtr& picker, const media::MediaItemCollection& collection) override;
    void mediaPickerDidCancel(const foundation::ObjectPtr& picker) override;
    void mediaPickerWantsFile(const foundation::ObjectPtr& picker) override;

    // media::FileBrowserDelegate
    void fileBrowserDidChooseFile(media::FileBrowserController& browser, const std::filesystem::path& file) override;
    void fileBrowserDidCancel(media::FileBrowserController& browser) override;

    // KTAnimationButtonDelegate
    void animationStarted() override;
    void animationEnded() override;

    // KTSoundManagerProtocol
    void trimmSoundSuccessfuly() override;
    void trimmSoundFalied() override;

    // ui::AlertViewDelegate
    void clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    // --- state, for tests ---
    bool fade() const { return m_fade; }
    bool trimmed() const { return m_trimmed; }
    bool buttonAnimationEnded() const { return m_buttonAnimationEnded; }
    bool alertShow() const { return m_alertShow; }
    const std::shared_ptr<KTWaveView>& waveView() const { return m_waveView; }
    const std::shared_ptr<ui::ScrollView>& waveScroll() const { return m_waveScroll; }
    const std::shared_ptr<ui::ImageView>& waveImg() const { return m_waveImg; }
    const std::shared_ptr<ui::ImageView>& playLine() const { return m_playLine; }
    const std::shared_ptr<ui::Label>& timeLeftLbl() const { return m_timeLeftLbl; }
    const std::shared_ptr<ui::Label>& timeRightLbl() const { return m_timeRightLbl; }
    const std::shared_ptr<ui::Label>& timeSizeLbl() const { return m_timeSizeLbl; }
    const std::shared_ptr<ui::Label>& timeCloudLbl() const { return m_timeCloudLbl; }
    const std::shared_ptr<ui::Label>& artistNameLbl() const { return m_artistNameLbl; }
    const std::shared_ptr<ui::Label>& songNameLbl() const { return m_songNameLbl; }
    const std::shared_ptr<ui::Button>& playBtn() const { return m_playBtn; }
    const std::shared_ptr<ui::Button>& saveMusicBtn() const { return m_saveMusicBtn; }
    const std::shared_ptr<ui::Button>& fadeBtn() const { return m_fadeBtn; }
    const std::shared_ptr<ui::Button>& normalizeBtn() const { return m_normalizeBtn; }
    const std::shared_ptr<ui::Label>& loudnessLbl() const { return m_loudnessLbl; }
    // The segment's loudness as last measured (LUFS; nothing for silence or before a reading).
    std::optional<double> segmentLoudness() const { return m_loudness.value; }
    const std::shared_ptr<KTAnimationButton>& animButton() const { return m_animButton; }
    const std::shared_ptr<KTTimeCloudView>& timeCloudView() const { return m_timeCloudView; }
    // The buttons setActivateToAllButton switches, in order.
    std::vector<std::shared_ptr<ui::Button>> switchableButtons() const;
    // The song's waveform in the strip: its peaks and the computation filling them in (none when
    // the setting shows the stock picture, or once it was cancelled).
    const std::shared_ptr<KTWaveformStrip>& waveformStrip() const { return m_waveformStrip; }
    const std::shared_ptr<WavePeakSource>& peakSource() const { return m_peakSource; }
    // The setting that draws the song's real waveform instead of the stock picture.
    static bool realWaveformEnabled();

    // The segment as Save will write it, in milliseconds: from the first marker (0 before the
    // sound) to the second one, capped at the sound's length.
    double segmentStartMs() const;
    double segmentEndMs() const;
    // The fields under the strip that show the segment's start and end and take a typed time.
    const std::shared_ptr<ui::TextField>& startTimeField() const { return m_startTimeField; }
    const std::shared_ptr<ui::TextField>& endTimeField() const { return m_endTimeField; }
    // Why the last typed time was refused; hidden when none was.
    const std::shared_ptr<ui::Label>& timeMessageLbl() const { return m_timeMessageLbl; }

    // --- typing a time ---
    // Editing starts with the field's text selected, so typing replaces it.
    void timeFieldEditingBegan(const foundation::ObjectPtr& sender);
    // Return: moves the field's marker to the typed time, or refuses it in place with the reason.
    void timeFieldReturned(const foundation::ObjectPtr& sender);
    // Editing ended (Return, Escape or a tap elsewhere): the field shows the segment again.
    void timeFieldEditingEnded(const foundation::ObjectPtr& sender);
    // Moves the start (or end) marker to `ms`, zooming and scrolling the strip to show the
    // segment. Nothing changes when the time is refused; the answer is then the reason.
    std::optional<std::string> moveMarkerToTime(bool start, double ms);

    // --- the song's analysis and Suggest ---
    enum class AnalysisState { none, working, done, failed };
    AnalysisState analysisState() const { return m_analysisState; }
    // The current sound's analysis, once done.
    const std::optional<media::SongAnalysis>& songAnalysis() const { return m_analysis; }
    const std::shared_ptr<ui::Button>& suggestBtn() const { return m_suggestBtn; }
    // The ruler's bands, one per occurrence of the chorus (outlets chorusBand1, chorusBand2, …).
    const std::vector<std::shared_ptr<ui::Button>>& chorusBands() const { return m_chorusBands; }
    // Ctrl+Z: the markers as they were before the last suggestion, band, typed time or drag.
    bool undoSegment();
    // The segment, the analysis and the suggestion, for the view-tree dump.
    void describeState(nlohmann::json& out) const override;

private:
    bool isTextToneCategory() const;
    // Whether the tone is held to a text tone's length (the screen's flag or the picked entry).
    bool holdsTextTone() const;

    // --- the segment: kept as times, so a zoom moves the markers with the sound ---
    // A new sound starts at its beginning, with the markers where the nib puts them.
    void startSoundAtBeginning();
    // Tells the wave view where the sound ends on screen (the right marker never passes it).
    void updateSoundEnd();
    void takeSegmentFromMarkers();
    void placeMarkersAtSegment();
    // Moves the segment's start (or end) by `ms` of sound, within the song and the length limit.
    void moveSegmentEdge(bool start, double ms);
    // While one lives, scrolls and zooms of the strip change the view only: the markers follow
    // the segment (the screen moving the strip to show a segment, or rebuilding it).
    struct ViewOnly {
        explicit ViewOnly(KTCreateRingtoneViewController& s) : screen(s) { ++screen.m_viewOnly; }
        ~ViewOnly() { --screen.m_viewOnly; }
        KTCreateRingtoneViewController& screen;
    };
    // While one lives, the segment's changes make no further Ctrl+Z steps (one was kept).
    struct UndoHold {
        explicit UndoHold(KTCreateRingtoneViewController& s) : screen(s) { ++screen.m_undoHold; }
        ~UndoHold() { --screen.m_undoHold; }
        KTCreateRingtoneViewController& screen;
    };
    int m_viewOnly = 0;
    int m_undoHold = 0;
    std::optional<double> m_lastScroll;  // clock time of the last plain scroll
    void showTimeMessage(const std::string& message);
    // Zooms and scrolls the strip to show [from, to) (ms) and puts the markers there; the reason
    // when the strip cannot show it. `remember` keeps the segment before for Ctrl+Z.
    std::optional<std::string> showSegment(double fromMs, double toMs, bool remember);
    void rememberSegment();
    // The analysis follows the sound: a new sound starts a new one (with the peaks when the strip
    // computes them, else on its own).
    void noteSoundForAnalysis();
    void startAnalysisAlone();
    // Hands a computation's analysis of `sound` to analysisFinished, while this screen lives.
    std::function<void(foundation::Result<media::SongAnalysis>)> analysisCallback(const wavepeaks::SongIdentity& sound);
    void analysisFinished(const wavepeaks::SongIdentity& sound, foundation::Result<media::SongAnalysis> analysis);
    void configureSuggestBtn();
    // What a screen reader is told of the editor's controls beyond their classes: the markers as
    // sliders of their times, the boxes as check boxes, Play's playing, Suggest's work.
    void configureAccessibility();
    void makeChorusBands();
    void layoutChorusBands();
    // The sheet shown over the screens (the picker, the file browser), if any.
    std::shared_ptr<ui::ViewController> modalOnTop();
    // Our own file browser, in place of the desktop's chooser.
    void showFileBrowser();
    // When the segment holds no sound to play or save, tells the user why and answers true.
    bool explainEmptySegment(bool forSave);
    // Tells the user once per process when previews cannot be heard (no sound output).
    void noticeMissingOutput();
    // A picked item the sound manager cannot open: the user is told why; the loaded sound stays.
    void refuseItem(const media::MediaItem& item);
    void recalculateScale();
    // The strip's picture drawn from the loaded sound's peaks, `width` points wide; nullptr when
    // the setting is off or the sound has no file.
    std::shared_ptr<ui::Image> waveformImage(double width);
    // Starts computing the peaks the strip still lacks, the part on screen first.
    void startWaveform();
    void updateWaveformVisibleRange();
    // Stops the computation (the peaks already known stay for this sound).
    void stopWaveform();
    void forgetWaveform();
    // Seconds of the sound between the strip's visible edges.
    std::pair<double, double> visibleSeconds() const;
    // --- loudness: the check box beside the fade box and the readout of the segment's level ---
    struct LoudnessReading {
        // What was measured: sound file, segment, fade and levelling; a change starts a new one.
        std::string key;
        std::optional<double> value;
        // Normalising: where the tone will land, when that is short of the target.
        std::optional<double> shortOfTarget;
        bool known = false;
        bool measuring = false;
        std::string pendingKey;  // asked for while a measurement ran
    };
    void setUpLoudness();
    // Keeps the readout current (measuring off the main thread when the segment changed).
    void updateLoudnessUI();
    void measureLoudness(const std::string& key, double fromMs, double toMs, bool fade);
    void showLoudness();

    std::shared_ptr<KTCreateRingtoneViewController> self() { return sharedAs<KTCreateRingtoneViewController>(); }

    std::shared_ptr<KTWaveView> m_waveView;
    std::shared_ptr<KTInfoView> m_infoView;
    std::shared_ptr<ui::Label> m_artistNameLbl, m_songNameLbl;
    std::shared_ptr<ui::Button> m_moveToLeftBtn, m_moveToRightBtn, m_switchBtn, m_playBtn, m_selectMusicBtn,
        m_saveMusicBtn, m_fadeBtn, m_changePosLeftBtn, m_changePosRightBtn, m_forwardButton;
    std::shared_ptr<ui::ImageView> m_waveBackgroundImg;
    std::shared_ptr<ui::ScrollView> m_waveScroll;
    std::shared_ptr<ui::ImageView> m_waveImg;
    std::shared_ptr<KTTimeCloudView> m_timeCloudView;
    std::shared_ptr<ui::Label> m_timeCloudLbl, m_timeLeftLbl, m_timeRightLbl, m_timeSizeLbl;
    std::shared_ptr<ui::ImageView> m_playLine;
    std::shared_ptr<ui::Button> m_normalizeBtn;
    std::shared_ptr<ui::Label> m_loudnessLbl;
    LoudnessReading m_loudness;

    bool m_isTextTone = false;
    bool m_fade = false;
    std::shared_ptr<KTAnimationButton> m_animButton;
    std::weak_ptr<KTChangePositionButton> m_activeButton;
    bool m_alertShow = false;
    bool m_trimmed = false;
    bool m_buttonAnimationEnded = false;
    foundation::Observation m_dropObservation;
    std::shared_ptr<KTWaveformStrip> m_waveformStrip;
    std::shared_ptr<WavePeakSource> m_peakSource;
    std::optional<wavepeaks::SongIdentity> m_waveformSound;  // the sound the peaks are of

    bool m_soundChanged = false;          // the next updateUI starts the sound at its beginning
    bool m_haveSegment = false;
    double m_segmentFromMs = 0, m_segmentToMs = 0;  // marker centres as times, unclamped
    float m_nibFirstCentre = 0, m_nibSecondCentre = 0;
    // The round buttons as the nib places them, and the height it was laid out for: a compact
    // screen lays them out anew, a tall one from these.
    std::vector<std::pair<std::shared_ptr<ui::Button>, ui::Rect>> m_nibRoundButtons;
    double m_nibHeight = 0;
    void layoutForHeight();
    std::shared_ptr<ui::TextField> m_startTimeField, m_endTimeField;
    std::shared_ptr<ui::Label> m_timeMessageLbl;
    // A field whose typed time was refused keeps the keyboard when Return ends its editing.
    std::weak_ptr<ui::TextField> m_refusedField;
    bool m_timeEditingJustEnded = false;
    std::filesystem::path m_savedTonePath;
    // The desktop's file chooser while it is open.
    bool m_choosingFile = false;
    foundation::CancellationToken m_fileChooser;
    // The hint raised as the screen appeared; the recording road takes it away again.
    std::weak_ptr<ui::AlertView> m_hintAlert;
    // The song's analysis and Suggest.
    std::shared_ptr<ui::Button> m_suggestBtn;
    AnalysisState m_analysisState = AnalysisState::none;
    std::optional<wavepeaks::SongIdentity> m_analysisSound;  // the sound it is of
    std::optional<media::SongAnalysis> m_analysis;
    std::string m_analysisError;
    bool m_peakSourceAnalyzes = false;            // m_peakSource delivers the analysis too
    std::shared_ptr<WavePeakSource> m_analysisSource;  // the analysis alone, when there is no strip
    std::vector<std::shared_ptr<ui::Button>> m_chorusBands;
    std::vector<std::pair<double, double>> m_segmentUndo;  // ms, oldest first
    // Tone format.
    std::shared_ptr<ui::Button> m_formatBtn;
    std::weak_ptr<KTToneFormatMenu> m_formatMenu;
    // Send to Phone.
    std::shared_ptr<ui::Button> m_sendBtn;
    std::shared_ptr<KTSendToPhone> m_sendToPhone;
};

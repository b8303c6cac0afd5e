#pragma once
// The selection overlay of the editor's wave strip: two markers bounding the segment (with limits
// on their positions and distance, in points, by device family), the highlight drawn by a layer
// delegate, and the play line that runs over the segment during a preview on a 10 ms timer whose
// speed is re-planned against the clock on every tick.
#include <algorithm>
#include <memory>
#include <optional>

#include "editor/views/DrawLayer.h"
#include "editor/views/KTChangePositionButton.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

// What the wave view tells the create screen. Every message is optional: the default bodies do
// nothing.
class KTWaveViewDelegate {
public:
    virtual ~KTWaveViewDelegate() = default;
    // A push of the whole selection was refused at the left / right limit.
    virtual void waveMoveToLeft() {}
    virtual void waveMoveToRight() {}
    // One or both markers moved; `button` is the one dragged.
    virtual void buttonChangePosition(const std::shared_ptr<KTChangePositionButton>& button) { (void)button; }
    virtual void buttonToucheBegan(const std::shared_ptr<KTChangePositionButton>& button) { (void)button; }
    // The marker's touch ended or was cancelled.
    virtual void buttonToucheEnd(const std::shared_ptr<KTChangePositionButton>& button) { (void)button; }
    virtual void musicStartPlaying() {}
    // A run was stopped, by request or at its natural end.
    virtual void musicStopPlaying() {}
    // Part of the protocol, but the view reports a natural end through musicStopPlaying.
    virtual void musicPlayingEnd() {}
    // A touch on the view itself (not on a marker) ended.
    virtual void touchInEmptyView() {}
};

class KTWaveView : public ui::View, public KTChangePositionButtonDelegate {
public:
    static constexpr const char* kShadowLeftImageName = "Nav_Wave_Back_Light_End_Grad_L.png";
    static constexpr const char* kShadowRightImageName = "Nav_Wave_Back_Light_End_Grad_R.png";
    // The play line's picture, drawn by the art generator, for nibs to name.
    static constexpr const char* kPlayLineImageName = "Wave_PlayLine.png";
    // The play line's timer interval in seconds.
    static constexpr double kTickInterval = 0.01;
    // A forward step of the play line, in milliseconds of sound at zoom 1.
    static constexpr double kForwardStepMs = 5000;

    // initWithCoder: layer, shadows and limits for the current device family.
    KTWaveView();
    explicit KTWaveView(const ui::Rect& frame);
    ~KTWaveView() override;
    static std::shared_ptr<KTWaveView> create(const ui::Rect& frame = {}) {
        return std::make_shared<KTWaveView>(frame);
    }
    TS_CLASS_NAME(KTWaveView)

    void awakeFromNib() override;
    void defaultLayerInit();

    // Markers. Setting one also names it as the outlet "firstButton" / "secondButton" when it has
    // no outlet name yet, so scripts reach it.
    const std::shared_ptr<KTChangePositionButton>& firstButton() const { return m_firstButton; }
    void setFirstButton(std::shared_ptr<KTChangePositionButton> button);
    const std::shared_ptr<KTChangePositionButton>& secondButton() const { return m_secondButton; }
    void setSecondButton(std::shared_ptr<KTChangePositionButton> button);
    const std::shared_ptr<ui::Button>& fadeBtn() const { return m_fadeBtn; }
    // Also hands the button to the draw layer.
    void setFadeBtn(std::shared_ptr<ui::Button> button);
    const std::shared_ptr<ui::ImageView>& playLine() const { return m_playLine; }
    // The line moves a fraction of a pixel per tick: it is drawn on whole pixels and redrawn only
    // when it reaches the next one.
    void setPlayLine(std::shared_ptr<ui::ImageView> line) {
        m_playLine = std::move(line);
        if (m_playLine) m_playLine->setSnapsToPixels(true);
    }
    // Not retained: the screen owns this view.
    std::shared_ptr<KTWaveViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<KTWaveViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // KTChangePositionButtonDelegate: the marker rules (point.x = requested move).
    void wantChangePosition(const std::shared_ptr<KTChangePositionButton>& button, ui::Point point) override;
    void buttonToucheBegan(const std::shared_ptr<KTChangePositionButton>& button) override;
    void buttonToucheEnd(const std::shared_ptr<KTChangePositionButton>& button) override;

    // Where the sound ends, in this view's x (none: no end in reach). The right marker never
    // passes it; markers beyond it come back.
    void setSoundEndX(std::optional<float> x);
    std::optional<float> soundEndX() const { return m_soundEndX; }
    // Puts the markers' centres as near these x as the limits allow (the right one follows the
    // left one within the distances), with the play line on the first; no delegate message.
    void placeMarkers(float firstCentre, float secondCentre);
    // Puts the markers' centres at these x exactly, on screen or not (a zoom shows the segment
    // as it is); only the sound's end holds the right one back. No delegate message.
    void showMarkersAt(float firstCentre, float secondCentre);
    // The longest segment a drag may make, in points at the current zoom (none: the nib's
    // largest distance); the screen keeps it at the tone's length limit in seconds.
    void setLongestDistance(std::optional<float> points) { m_longestDistance = points; }
    // Whether the markers stand so close that their grips are drawn apart (the second one's
    // raised above the first's), each keeping its own place to grab.
    bool gripsSpread() const { return m_gripsSpread; }
    ui::ViewPtr hitTest(ui::Point point) override;

    // Zoomed out beyond the widest normal scale the strip holds more sound per point: the marker
    // distances shrink by `scale` (at most 1) so they still mean the same lengths of sound.
    void setDistanceScale(float scale) { m_distanceScale = std::clamp(scale, 0.0f, 1.0f); }
    float distanceScale() const { return m_distanceScale; }

    // b - a.
    static float distanceBetweenCGFloatX(float a, float b) { return b - a; }
    // Hands the markers' centres to the draw layer and redraws.
    void redrawCanvas();

    // Play line. startPlayMusic runs it from where it stands over `ms` milliseconds of sound.
    void startPlayMusic(double ms);
    void stopPlayMusic();
    void stopPlayMusicWithRemoveLine();
    void stopPlayMusicWithoutHidePlayLine();
    void stopMusic();
    void hidePlayLine();
    void showRedLine();
    // Whether a forward step (5 s of sound at the zoom) stays left of the second marker and
    // inside the sound.
    bool canMovePlayLineToTheRight(float zoomScale) const;
    void movedPlayLineToTheRight(float zoomScale);
    // One timer tick.
    void moveRedLine();

    void touchesEnded(const ui::TouchSet& touches) override;
    void layoutSubviews() override;

    // State, for the screen and for tests.
    bool musicPlaying() const { return m_musicPlaying; }
    float endXToRedLine() const { return m_endXToRedLine; }
    float animationVelocity() const { return m_animationVelocity; }
    double timeAnimation() const { return m_timeAnimation; }
    bool hasRedLineTimer() const { return m_redLineTimer.isValid(); }
    const std::shared_ptr<DrawLayer>& drawLayerObj() const { return m_drawLayerObj; }
    const std::shared_ptr<ui::Layer>& myLayer() const { return m_myLayer; }
    int minLeftPositionToButton() const { return m_minLeftPositionToButton; }
    int maxRightPositionToButton() const { return m_maxRightPositionToButton; }
    int minDistanceBetweenButtons() const { return m_minDistanceBetweenButtons; }
    int maxDistanceBetweenButtons() const { return m_maxDistanceBetweenButtons; }

    // Nib keys of View; outlet "delegate" (connect it to the owner).
    const foundation::OutletTable& outletTable() const override;

private:
    // Marker origins allowed now: within the limits and the sound, and the distances between
    // them (the smallest shrinks for a sound too short to hold it).
    struct MarkerBounds {
        float lowest = 0, highest = 0, minDistance = 0, maxDistance = 0;
    };
    MarkerBounds markerBounds() const;
    void commonInit();
    void putPlayLineOnFirstButton();
    std::optional<float> m_soundEndX;

    std::shared_ptr<KTChangePositionButton> m_firstButton;
    std::shared_ptr<KTChangePositionButton> m_secondButton;
    std::shared_ptr<ui::Button> m_fadeBtn;
    std::weak_ptr<KTWaveViewDelegate> m_delegate;
    std::shared_ptr<DrawLayer> m_drawLayerObj;
    std::shared_ptr<ui::Layer> m_myLayer;
    bool m_musicPlaying = false;
    foundation::ScopedTimer m_redLineTimer;
    float m_endXToRedLine = 0;
    float m_animationVelocity = 0;
    double m_startTime = 0;
    double m_endTime = 0;
    double m_timeAnimation = 0;
    // Clock time of the previous tick; none yet in this run.
    std::optional<double> m_previousTickTime;
    int m_minLeftPositionToButton = -14;
    int m_maxRightPositionToButton = 279;
    int m_minDistanceBetweenButtons = 30;
    int m_maxDistanceBetweenButtons = 194;
    float m_distanceScale = 1;
    std::optional<float> m_longestDistance;
    bool m_gripsSpread = false;
    // Raises the second marker's grip while the two would overlap.
    void spreadGrips();
    std::shared_ptr<ui::ImageView> m_playLine;
    std::shared_ptr<ui::ImageView> m_shadowLeft;
    std::shared_ptr<ui::ImageView> m_shadowRight;
};

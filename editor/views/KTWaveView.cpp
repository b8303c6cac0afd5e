#include "editor/views/KTWaveView.h"

#include <algorithm>
#include <cmath>

#include "chrome/Device.h"
#include "editor/sound/KTSoundManager.h"
#include "platform/ui/Image.h"

namespace {

// Positions within this much of the run's end count as arrived: the re-planned last step lands
// on the end up to rounding.
constexpr double kArrivalSlack = 1e-3;

struct Limits {
    int minLeft, maxRight, minDistance, maxDistance;
};
// Marker limits in points by device family: the distances allow 40 s at zoom 1 on both.
constexpr Limits kPhoneLimits{-14, 279, 30, 194};
constexpr Limits kPadLimits{-31, 667, 72, 464};

std::shared_ptr<ui::ImageView> shadowView(const char* name, bool pad) {
    auto image = ui::Image::imageNamed(name);
    auto view = image ? ui::ImageView::withImage(image) : ui::ImageView::create();
    if (pad || !image) view->setFrame({0, 0, 46, pad ? 377.0 : 157.0});
    view->setUserInteractionEnabled(false);
    return view;
}

}  // namespace

KTWaveView::KTWaveView() { commonInit(); }
KTWaveView::KTWaveView(const ui::Rect& frame) : ui::View(frame) { commonInit(); }

KTWaveView::~KTWaveView() {
    // Delayed requests skip a target that has gone, so none is cancelled here: a view released at
    // process exit may outlive the main run loop.
    m_redLineTimer.invalidate();
}

void KTWaveView::commonInit() {
    m_drawLayerObj = std::make_shared<DrawLayer>();
    defaultLayerInit();
    const bool pad = isIPad();
    m_shadowLeft = shadowView(kShadowLeftImageName, pad);
    m_shadowRight = shadowView(kShadowRightImageName, pad);
    addSubview(m_shadowLeft);
    addSubview(m_shadowRight);
    m_drawLayerObj->setShadowLeftImg(m_shadowLeft);
    m_drawLayerObj->setShadowRightImg(m_shadowRight);
    m_musicPlaying = false;
    const Limits& limits = pad ? kPadLimits : kPhoneLimits;
    m_minLeftPositionToButton = limits.minLeft;
    m_maxRightPositionToButton = limits.maxRight;
    m_minDistanceBetweenButtons = limits.minDistance;
    m_maxDistanceBetweenButtons = limits.maxDistance;
}

void KTWaveView::defaultLayerInit() {
    m_myLayer = ui::Layer::create();
    m_myLayer->setFrame(bounds());
    m_myLayer->setDelegate(m_drawLayerObj);
    layer()->addSublayer(m_myLayer);
}

void KTWaveView::layoutSubviews() {
    ui::View::layoutSubviews();
    // A nib gives the frame after creation: the canvas follows the view's size.
    if (m_myLayer && m_myLayer->frame() != bounds()) m_myLayer->setFrame(bounds());
}

void KTWaveView::awakeFromNib() { redrawCanvas(); }

const foundation::OutletTable& KTWaveView::outletTable() const {
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&this->ui::View::outletTable());
        t.add("delegate", [](foundation::Object& self, const foundation::ObjectPtr& value) {
            static_cast<KTWaveView&>(self).setDelegate(std::dynamic_pointer_cast<KTWaveViewDelegate>(value));
        });
        return t;
    }();
    return table;
}

namespace {

void attachMarker(KTWaveView& view, const std::shared_ptr<KTChangePositionButton>& button, const char* outlet) {
    if (!button) return;
    if (button->outletName().empty()) button->setOutletName(outlet);
    if (!button->delegate()) button->setDelegate(view.sharedAs<KTWaveView>());
}

}  // namespace

void KTWaveView::setFirstButton(std::shared_ptr<KTChangePositionButton> button) {
    m_firstButton = std::move(button);
    attachMarker(*this, m_firstButton, "firstButton");
}

void KTWaveView::setSecondButton(std::shared_ptr<KTChangePositionButton> button) {
    m_secondButton = std::move(button);
    attachMarker(*this, m_secondButton, "secondButton");
}

void KTWaveView::setFadeBtn(std::shared_ptr<ui::Button> button) {
    m_fadeBtn = std::move(button);
    m_drawLayerObj->setFadeBtn(m_fadeBtn);
}

// ---- markers -----------------------------------------------------------------------------------

KTWaveView::MarkerBounds KTWaveView::markerBounds() const {
    MarkerBounds b;
    // The limits themselves can be reached: the left one is the start of the strip, and the
    // largest distance must be reachable exactly.
    b.lowest = static_cast<float>(m_minLeftPositionToButton);
    b.highest = static_cast<float>(m_maxRightPositionToButton);
    if (m_soundEndX && m_secondButton)
        b.highest = std::min(b.highest, *m_soundEndX - static_cast<float>(m_secondButton->frame().width() / 2));
    b.highest = std::max(b.highest, b.lowest);
    // A sound shorter than the smallest distance still gets both markers on it.
    b.minDistance = std::min(static_cast<float>(m_minDistanceBetweenButtons) * m_distanceScale, b.highest - b.lowest);
    b.maxDistance = m_longestDistance ? std::max(*m_longestDistance, b.minDistance)
                                      : static_cast<float>(m_maxDistanceBetweenButtons) * m_distanceScale;
    return b;
}

void KTWaveView::wantChangePosition(const std::shared_ptr<KTChangePositionButton>& button, ui::Point point) {
    if (!button || !m_firstButton || !m_secondButton) return;
    const bool isLeft = button == m_firstButton;
    if (!isLeft && button != m_secondButton) return;
    const float dx = static_cast<float>(point.x);
    const float left = static_cast<float>(m_firstButton->frame().origin.x);
    const float right = static_cast<float>(m_secondButton->frame().origin.x);
    const MarkerBounds b = markerBounds();

    // The dragged marker goes where the finger asks, up to its edge; the other one follows at the
    // largest distance or is pushed at the smallest, so both extremes can be reached exactly.
    float left1 = left, right1 = right;
    bool atEdge = false;
    if (isLeft) {
        const float wanted = left + dx;
        left1 = std::clamp(wanted, b.lowest, b.highest - b.minDistance);
        atEdge = left1 != wanted;
        if (right1 - left1 > b.maxDistance) right1 = left1 + b.maxDistance;
        if (right1 - left1 < b.minDistance) right1 = left1 + b.minDistance;
    } else {
        const float wanted = right + dx;
        right1 = std::clamp(wanted, b.lowest + b.minDistance, b.highest);
        atEdge = right1 != wanted;
        if (right1 - left1 > b.maxDistance) left1 = right1 - b.maxDistance;
        if (right1 - left1 < b.minDistance) left1 = right1 - b.minDistance;
    }
    if (atEdge) {
        if (auto d = delegate()) dx < 0 ? d->waveMoveToLeft() : d->waveMoveToRight();
    }
    if (left1 == left && right1 == right) return;
    m_firstButton->setToXPosition(left1);
    m_secondButton->setToXPosition(right1);
    putPlayLineOnFirstButton();
    if (m_playLine && !m_playLine->isHidden()) m_playLine->setHidden(true);
    // The highlight follows the markers even before the screen asks for a redraw.
    redrawCanvas();
    if (auto d = delegate()) d->buttonChangePosition(button);
}

void KTWaveView::placeMarkers(float firstCentre, float secondCentre) {
    if (!m_firstButton || !m_secondButton) return;
    const MarkerBounds b = markerBounds();
    const float half = static_cast<float>(m_firstButton->frame().width() / 2);
    const float left = std::clamp(firstCentre - half, b.lowest, b.highest - b.minDistance);
    const float right = std::clamp(secondCentre - half, left + b.minDistance, std::min(left + b.maxDistance, b.highest));
    m_firstButton->setToXPosition(left);
    m_secondButton->setToXPosition(right);
    putPlayLineOnFirstButton();
    redrawCanvas();
}

void KTWaveView::showMarkersAt(float firstCentre, float secondCentre) {
    if (!m_firstButton || !m_secondButton) return;
    const float half = static_cast<float>(m_firstButton->frame().width() / 2);
    float left = firstCentre - half, right = std::max(secondCentre - half, left);
    if (m_soundEndX) {
        const float end = *m_soundEndX - static_cast<float>(m_secondButton->frame().width() / 2);
        if (right > end) right = end;
        left = std::min(left, right);
    }
    m_firstButton->setToXPosition(left);
    m_secondButton->setToXPosition(right);
    putPlayLineOnFirstButton();
    redrawCanvas();
}

void KTWaveView::setSoundEndX(std::optional<float> x) {
    if (m_soundEndX == x) return;
    m_soundEndX = x;
    // Markers left past the new end come back onto the sound; markers off screen stay there.
    if (!m_firstButton || !m_secondButton || !m_soundEndX) return;
    const float end = *m_soundEndX - static_cast<float>(m_secondButton->frame().width() / 2);
    if (m_secondButton->frame().origin.x <= end) return;
    const float distance = std::min(static_cast<float>(m_secondButton->frame().origin.x - m_firstButton->frame().origin.x),
                                    markerBounds().minDistance);
    m_secondButton->setToXPosition(end);
    if (m_firstButton->frame().origin.x > end - distance) m_firstButton->setToXPosition(end - distance);
    putPlayLineOnFirstButton();
    redrawCanvas();
}

void KTWaveView::buttonToucheBegan(const std::shared_ptr<KTChangePositionButton>& button) {
    if (auto d = delegate()) d->buttonToucheBegan(button);
}

void KTWaveView::buttonToucheEnd(const std::shared_ptr<KTChangePositionButton>& button) {
    if (auto d = delegate()) d->buttonToucheEnd(button);
}

void KTWaveView::redrawCanvas() {
    const float first = m_firstButton ? static_cast<float>(m_firstButton->center().x) : 0.0f;
    const float second = m_secondButton ? static_cast<float>(m_secondButton->center().x) : 0.0f;
    m_drawLayerObj->setFirstBtnX(first, second);
    spreadGrips();
    setNeedsDisplay();
    m_myLayer->setNeedsDisplay();
}

namespace {
// The grip the marker picture draws near its bottom (see the art generator), in points.
struct Grip {
    double width, height, bottomMargin, gap;
};
Grip gripOf(bool pad) { return pad ? Grip{32, 54.4, 64, 10} : Grip{20, 34, 10, 6}; }
}  // namespace

void KTWaveView::spreadGrips() {
    if (!m_firstButton || !m_secondButton) return;
    const Grip grip = gripOf(isIPad());
    // Closer than a grip's width, the grips would lie on each other (a short segment seen whole).
    const bool spread = m_secondButton->center().x - m_firstButton->center().x < grip.width + grip.gap;
    if (spread == m_gripsSpread) return;
    m_gripsSpread = spread;
    m_secondButton->setImageEdgeInsets(ui::EdgeInsets{0, 0, spread ? grip.height + grip.gap : 0, 0});
}

ui::ViewPtr KTWaveView::hitTest(ui::Point point) {
    auto hit = ui::View::hitTest(point);
    if (!m_gripsSpread || !m_firstButton || !m_secondButton || (hit != m_firstButton && hit != m_secondButton)) return hit;
    const ui::Rect a = m_firstButton->frame(), b = m_secondButton->frame();
    if (!a.contains(point) || !b.contains(point)) return hit;
    // Where the two overlap, the raised grip and all above it are the second marker's, the first
    // marker's grip and all below it the first's.
    const Grip grip = gripOf(isIPad());
    const double firstGripTop = a.maxY() - grip.bottomMargin - grip.height;
    return point.y < firstGripTop - grip.gap / 2 ? m_secondButton : m_firstButton;
}

void KTWaveView::putPlayLineOnFirstButton() {
    if (!m_playLine || !m_firstButton) return;
    m_playLine->setCenter({m_firstButton->center().x, m_playLine->center().y});
}

// ---- play line ---------------------------------------------------------------------------------

void KTWaveView::startPlayMusic(double ms) {
    if (m_musicPlaying) stopPlayMusicWithRemoveLine();
    m_musicPlaying = true;
    showRedLine();
    const float msInPx = KTSoundManager::manager()->msInPx();
    const float distance = static_cast<float>(ms / msInPx);
    m_timeAnimation = ms / 1000;
    const float x = m_playLine ? static_cast<float>(m_playLine->center().x) : 0.0f;
    m_endXToRedLine = x + distance;
    auto& loop = foundation::RunLoop::main();
    m_startTime = loop.clock().now();
    m_endTime = m_startTime + m_timeAnimation;
    // A new run re-plans from its own start: a tick time left from an earlier run would count
    // the pause between the runs as time already spent.
    m_previousTickTime.reset();
    m_animationVelocity = static_cast<float>((m_endXToRedLine - x) * kTickInterval / (m_endTime - m_startTime));
    std::weak_ptr<KTWaveView> weak = sharedAs<KTWaveView>();
    m_redLineTimer = loop.scheduleTimer(kTickInterval, true, [weak](foundation::Timer& timer) {
        if (auto self = weak.lock()) self->moveRedLine();
        else timer.invalidate();
    });
    if (auto d = delegate()) d->musicStartPlaying();
}

void KTWaveView::moveRedLine() {
    const double now = foundation::RunLoop::main().clock().now();
    const float x = m_playLine ? static_cast<float>(m_playLine->center().x) : 0.0f;
    if (m_previousTickTime) {
        // Late ticks are absorbed: the speed is re-planned from the distance and time left.
        m_startTime += now - *m_previousTickTime;
        m_animationVelocity =
            static_cast<float>(std::fabs(m_endXToRedLine - x) * kTickInterval / (m_endTime - m_startTime));
    }
    m_previousTickTime = now;
    float next = x + m_animationVelocity;
    const double timeLeft = m_endTime - m_startTime;
    // The run is over once the line arrives or the planned time is used up (a time left of zero
    // or less, or no number, would otherwise give a speed that never gets there).
    if (next >= m_endXToRedLine - kArrivalSlack || m_animationVelocity < 0 || !(timeLeft > 0)) {
        auto self = shared_from_this();
        std::weak_ptr<KTWaveView> weak = sharedAs<KTWaveView>();
        foundation::RunLoop::main().performAfterDelay(self, 0, [weak] {
            if (auto view = weak.lock()) view->hidePlayLine();
        });
        next = m_endXToRedLine;
    }
    if (!std::isfinite(next) || !m_playLine) return;
    m_playLine->setCenter({next, m_playLine->center().y});
}

void KTWaveView::stopPlayMusic() {
    const bool wasRunning = m_musicPlaying;
    // State first: the delegate may start or stop a run from its callback.
    m_redLineTimer.invalidate();
    m_musicPlaying = false;
    foundation::RunLoop::main().cancelPreviousPerformRequests(static_cast<const foundation::Object*>(this));
    if (wasRunning)
        if (auto d = delegate()) d->musicStopPlaying();
}

void KTWaveView::stopPlayMusicWithRemoveLine() {
    stopPlayMusic();
    foundation::RunLoop::main().cancelPreviousPerformRequests(static_cast<const foundation::Object*>(this));
}

void KTWaveView::stopPlayMusicWithoutHidePlayLine() { stopPlayMusic(); }

void KTWaveView::stopMusic() {
    stopPlayMusic();
    hidePlayLine();
}

void KTWaveView::hidePlayLine() {
    stopPlayMusic();
    if (m_playLine) m_playLine->setHidden(true);
    m_previousTickTime.reset();
    m_startTime = 0;
    m_animationVelocity = 0;
    putPlayLineOnFirstButton();
}

void KTWaveView::showRedLine() {
    if (m_playLine) m_playLine->setHidden(false);
}

bool KTWaveView::canMovePlayLineToTheRight(float zoomScale) const {
    if (!m_playLine || !m_secondButton) return false;
    auto manager = KTSoundManager::manager();
    const float msInPx = manager->msInPx();
    const float step = static_cast<float>(kForwardStepMs / (msInPx * zoomScale));
    const float target = static_cast<float>(m_playLine->center().x) + step;
    return target < m_secondButton->center().x && target < manager->lengthActiveElemet() / msInPx;
}

void KTWaveView::movedPlayLineToTheRight(float zoomScale) {
    if (!canMovePlayLineToTheRight(zoomScale)) return;
    const float msInPx = KTSoundManager::manager()->msInPx();
    const float step = static_cast<float>(kForwardStepMs / (msInPx * zoomScale));
    m_playLine->setCenter({m_playLine->center().x + step, m_playLine->center().y});
    showRedLine();
}

void KTWaveView::touchesEnded(const ui::TouchSet&) {
    if (auto d = delegate()) d->touchInEmptyView();
}

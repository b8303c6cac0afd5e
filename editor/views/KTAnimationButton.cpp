#include "editor/views/KTAnimationButton.h"

#include <cmath>

#include "chrome/Device.h"
#include "platform/ui/Image.h"

namespace {

constexpr double kDegreesToRadians = M_PI / 180.0;

std::shared_ptr<ui::ImageView> dotView(const char* name) {
    auto image = ui::Image::imageNamed(name);
    return image ? ui::ImageView::withImage(image) : ui::ImageView::create();
}

}  // namespace

void KTAnimationButtonLayer::drawLayer(ui::Layer&, ui::GraphicsContext&) {}

// The view's frame is read from m_button, not from the parameter, which has been moved from by
// then; this relies on m_button being declared first. Without a button the frame is the default
// one.
KTAnimationButton::KTAnimationButton(std::shared_ptr<ui::Button> button, std::weak_ptr<KTAnimationButtonDelegate> delegate)
    : m_button(std::move(button)),
      m_animationView(ui::View::create(m_button ? m_button->frame() : ui::Rect{})),
      m_delegate(std::move(delegate)),
      m_drawLayerObj(std::make_shared<KTAnimationButtonLayer>()) {
    // Clear, but it takes touches: while the ring runs it covers the save button, so a second
    // save cannot start before the first has finished.
    m_animationView->setBackgroundColor(ui::Color::clearColor());
    defaultInitNumbers();
}

KTAnimationButton::~KTAnimationButton() { removeTimer(); }

void KTAnimationButton::defaultInitNumbers() {
    m_activeCountElement = -1;
    m_rotationAngle = -90.0f;
    m_deltaRotation = 14.0f;
    const ui::Size size = m_animationView->frame().size;
    m_center = {size.width / 2, size.height / 2};
    m_radius = isIPad() ? 55.0f : 24.0f;
}

void KTAnimationButton::startAnimationInView(const ui::ViewPtr& view, double length) {
    m_animationStarted = true;
    // Over the button where it is now: a compact screen moves and shrinks it after loading.
    if (m_button) m_animationView->setFrame(m_button->frame());
    defaultInitNumbers();
    m_previousBrightDot.reset();
    if (view) view->addSubview(m_animationView);
    float perEighthSecond = static_cast<float>(length / 8000.0);
    float interval = perEighthSecond / 25;
    // A length that is no number or negative steps as fast as the run loop allows.
    if (!(interval >= 0)) interval = 0;
    m_stepInterval = interval;
    std::weak_ptr<KTAnimationButton> weak = sharedAs<KTAnimationButton>();
    // Replacing the handle cancels a timer left from a stopped run, so it cannot step this one.
    m_timer = foundation::RunLoop::main().scheduleTimer(interval, true, [weak](foundation::Timer& timer) {
        if (auto self = weak.lock()) self->changeProgress();
        else timer.invalidate();
    });
    if (auto d = delegate()) d->animationStarted();
}

void KTAnimationButton::changeProgress() {
    if (!m_animationStarted) {
        removeTimer();
        return;
    }
    // Starts from -1, so the first tick is step 0, which has no earlier dot to dim.
    ++m_activeCountElement;
    auto dim = getDimImage();
    auto bright = getLuminescentImage();
    if (m_activeCountElement > 0) {
        if (m_previousBrightDot) m_previousBrightDot->removeFromSuperview();
        // One step back is where the last bright dot stood: at step 1 the angle is -76, so the dim
        // dot goes to -90, the top of the ring.
        const double a = (m_rotationAngle - m_deltaRotation) * kDegreesToRadians;
        dim->setCenter({m_center.x + m_radius * std::cos(a), m_center.y + m_radius * std::sin(a)});
        m_animationView->addSubview(dim);
    }
    const double b = m_rotationAngle * kDegreesToRadians;
    bright->setCenter({m_center.x + m_radius * std::cos(b), m_center.y + m_radius * std::sin(b)});
    m_previousBrightDot = bright;
    m_animationView->addSubview(bright);
    // True at step 26, the 27th call, after its dot was added, so stopAnimation clears that one
    // too.
    if (m_activeCountElement > kLastStep - 1) stopAnimation();
    m_rotationAngle += m_deltaRotation;
}

void KTAnimationButton::stopAnimation() {
    m_animationStarted = false;
    m_animationView->removeFromSuperview();
    if (auto d = delegate()) d->animationEnded();
    // A copy, because removing a dot changes the view's own list during the loop.
    auto dots = m_animationView->subviews();
    for (auto& dot : dots) dot->removeFromSuperview();
    m_previousBrightDot.reset();
}

std::shared_ptr<ui::ImageView> KTAnimationButton::getDimImage() const { return dotView(kDimDotImageName); }
std::shared_ptr<ui::ImageView> KTAnimationButton::getLuminescentImage() const { return dotView(kBrightDotImageName); }

void KTAnimationButton::removeTimer() { m_timer.invalidate(); }

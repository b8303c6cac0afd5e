/*
 * Reports touches on the marker to its delegate, each time after the base button has handled them.
 * A drag sends a begin, then displacements, then an end; the two position setters are how an
 * accepted move comes back.
 */
#include "editor/views/KTChangePositionButton.h"

KTChangePositionButton::KTChangePositionButton() = default;
KTChangePositionButton::KTChangePositionButton(const ui::Rect& frame) : ui::Button(frame) {}
KTChangePositionButton::~KTChangePositionButton() { m_delegate.reset(); }

std::shared_ptr<KTChangePositionButton> KTChangePositionButton::self() {
    return sharedAs<KTChangePositionButton>();
}

void KTChangePositionButton::addedToXPosition(float dx) {
    ui::Rect f = frame();
    f.origin.x += dx;
    setFrame(f);
}

void KTChangePositionButton::setToXPosition(float x) {
    ui::Rect f = frame();
    f.origin.x = x;
    setFrame(f);
}

void KTChangePositionButton::touchesBegan(const ui::TouchSet& touches) {
    ui::Button::touchesBegan(touches);
    if (auto d = delegate()) d->buttonToucheBegan(self());
}

void KTChangePositionButton::touchesMoved(const ui::TouchSet& touches) {
    ui::Button::touchesMoved(touches);
    // The base class still gets an empty set, but front() below needs an element.
    if (touches.empty()) return;
    const ui::Touch& touch = *touches.front();
    // Both locations in the marker's current coordinates: the marker may have moved since the
    // previous event, but a horizontal shift cancels out of the difference.
    const double dx = touch.locationInView(this).x - touch.previousLocationInView(this).x;
    // Only x is a displacement: a finger going from 10 to 14 sends 4, together with the unchanged
    // frame y.
    if (auto d = delegate()) d->wantChangePosition(self(), ui::Point{dx, frame().origin.y});
}

void KTChangePositionButton::touchesEnded(const ui::TouchSet& touches) {
    ui::Button::touchesEnded(touches);
    if (auto d = delegate()) d->buttonToucheEnd(self());
}

// A cancelled touch sends the same end message, so the delegate can close a drag however it
// finishes.
void KTChangePositionButton::touchesCancelled(const ui::TouchSet& touches) {
    ui::Button::touchesCancelled(touches);
    if (auto d = delegate()) d->buttonToucheEnd(self());
}

/*
 * Keeps a tree of views with their geometry, look, layout and touches, and tells the window at the
 * root which area to redraw. Bounds, center and transform are stored and the frame is worked out
 * from them; chaining each view's map to its superview gives coordinate conversion. The geometry
 * setters report to a capturing Animator, then invalidate before and after the change, so the old
 * and the new place are both redrawn. Invalidation uses the presentation values, hit testing and
 * conversion the stored ones. A superview holds its subviews by shared pointer and they point back
 * with a raw one, which has to be cleared when they part.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewInternal.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// This view's coordinates to its superview's.
AffineTransform toSuperview(const Rect& bounds, Point center, const AffineTransform& t) {
    // The transform acts around the center of the bounds. With bounds 0, 0, 100, 50, center 200,
    // 100 and no transform, the point 0, 0 goes to -50, -25 and then to 150, 75. A bounds origin
    // of 0, 30 would put the point 0, 30 there instead, which is how moving the origin scrolls the
    // content.
    Point bc{bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2};
    return AffineTransform::makeTranslation(-bc.x, -bc.y).concat(t).concat(AffineTransform::makeTranslation(center.x, center.y));
}

// Where the renderer puts the view now: its in-flight values while it animates.
AffineTransform presentedToSuperview(const View& v) {
    return toSuperview(v.presentationBounds(), v.presentationCenter(), v.presentationTransform());
}

// Takes either the enum's number or its name; a number out of range or an unknown name gives
// nullopt.
std::optional<ContentMode> contentModeFromValue(const foundation::Value& v) {
    if (v.isNumber()) {
        auto n = v.asInteger();
        if (n < 0 || n > int(ContentMode::BottomRight)) return std::nullopt;
        return ContentMode(n);
    }
    // The order has to match ContentMode, since a name's index is cast to the enum, and the loop
    // needs an entry for each value up to BottomRight.
    static const char* names[] = {"scaleToFill", "scaleAspectFit", "scaleAspectFill", "redraw", "center",
                                  "top",         "bottom",         "left",            "right",  "topLeft",
                                  "topRight",    "bottomLeft",     "bottomRight"};
    std::string s = v.asString();
    for (int i = 0; i <= int(ContentMode::BottomRight); ++i)
        if (s == names[i]) return ContentMode(i);
    return std::nullopt;
}

}  // namespace

View::View() = default;

View::View(const Rect& frame) { setFrame(frame); }

// Subviews and the layer can outlive this view when others hold them, so their pointers back to it
// are cleared.
View::~View() {
    for (auto& s : m_subviews) s->m_superviewRaw = nullptr;
    if (m_layer) m_layer->setHostView(nullptr);
}

// Worked out on each call. Bounds of 100 by 50 around center 200, 100 with a scale of 2 give a
// frame of 100, 50, 200, 100; setFrame divides by the scale to get back.
Rect View::frame() const {
    if (m_transform.isIdentity())
        return {m_center.x - m_bounds.size.width / 2, m_center.y - m_bounds.size.height / 2, m_bounds.size.width,
                m_bounds.size.height};
    Rect local{-m_bounds.size.width / 2, -m_bounds.size.height / 2, m_bounds.size.width, m_bounds.size.height};
    return m_transform.apply(local).offsetBy(m_center.x, m_center.y);
}

void View::setFrame(const Rect& f) {
    TS_ASSERT_MAIN_THREAD();
    // Reported ahead of the change, while the view still has its old values, and even if the new
    // value turns out to be the same.
    if (Animator::isCapturing()) Animator::recordChange(*this, Animator::Property::Frame);
    invalidateExtent();
    Rect r = f.standardized();
    Size size = r.size;
    // With a horizontal scale of 2, a frame 200 wide gives bounds 100 wide; the absolute value
    // keeps a mirrored view's size positive. When b or c is not zero the size stays and the view
    // just moves.
    if (!m_transform.isIdentity()) {
        // Only an axis-aligned transform tells how the frame's size maps back to the bounds.
        if (m_transform.b == 0 && m_transform.c == 0 && m_transform.a != 0 && m_transform.d != 0)
            size = {r.size.width / std::fabs(m_transform.a), r.size.height / std::fabs(m_transform.d)};
        else
            size = m_bounds.size;
    }
    m_center = r.center();
    setBoundsSizeInternal(size);
    invalidateExtent();
}

// Shared by setFrame and setBounds, which invalidate the extent around it. The new size has to be
// stored before the subviews are resized, since resizeSubviewsFrom compares it with the old one.
// Layout is just flagged here and runs at the next layoutIfNeeded.
void View::setBoundsSizeInternal(Size size) {
    if (size == m_bounds.size) return;
    Size old = m_bounds.size;
    m_bounds.size = size;
    m_needsLayout = true;
    if (m_layer) m_layer->setFrame({0, 0, size.width, size.height});
    if (m_autoresizesSubviews) resizeSubviewsFrom(old);
    setNeedsDisplay();
}

// The center stays put, so a new size grows or shrinks the view evenly on both sides, and a new
// origin shifts the subviews within it.
void View::setBounds(const Rect& b) {
    TS_ASSERT_MAIN_THREAD();
    if (Animator::isCapturing()) Animator::recordChange(*this, Animator::Property::Frame);
    if (b.origin == m_bounds.origin && b.size == m_bounds.size) return;
    invalidateExtent();
    m_bounds.origin = b.origin;
    setBoundsSizeInternal(b.size);
    invalidateExtent();
}

void View::setSnapsToPixels(bool snaps) {
    if (snaps == m_snapsToPixels) return;
    m_snapsToPixels = snaps;
    invalidateExtent();
}

void View::setCenter(Point c) {
    TS_ASSERT_MAIN_THREAD();
    if (Animator::isCapturing()) Animator::recordChange(*this, Animator::Property::Frame);
    if (c == m_center) return;
    if (m_snapsToPixels && m_superviewRaw) {
        // Drawn at the nearest whole pixel: the same pixel before and after means nothing to redraw.
        const double scale = Screen::mainScreen().scale();
        // The pixel where the origin of the bounds lands in root coordinates. At scale 2, x values
        // of 10.1 and 10.2 both give 20, while 10.3 gives 21.
        auto pixel = [&] {
            Point o = transformToRoot().apply(m_bounds.origin);
            return Point{std::floor(o.x * scale + 0.5), std::floor(o.y * scale + 0.5)};
        };
        const Point before = pixel();
        const Point old = m_center;
        m_center = c;
        // The new center is kept even though nothing is redrawn, so small steps add up until a
        // pixel is crossed.
        if (pixel() == before) return;
        // Puts the old center back so that the first invalidation below covers the place being
        // left.
        m_center = old;
    }
    invalidateExtent();
    m_center = c;
    invalidateExtent();
}

void View::setTransform(const AffineTransform& t) {
    TS_ASSERT_MAIN_THREAD();
    if (Animator::isCapturing()) Animator::recordChange(*this, Animator::Property::Transform);
    if (t == m_transform) return;
    invalidateExtent();
    m_transform = t;
    invalidateExtent();
}

void View::setHidden(bool hidden) {
    TS_ASSERT_MAIN_THREAD();
    if (hidden == m_hidden) return;
    // The extent of a hidden view is empty, so invalidate while it shows.
    if (hidden) invalidateExtent();
    m_hidden = hidden;
    if (!hidden) invalidateExtent();
}

void View::setAlpha(double alpha) {
    TS_ASSERT_MAIN_THREAD();
    if (Animator::isCapturing()) Animator::recordChange(*this, Animator::Property::Alpha);
    // Clamped before the comparison, so 1.5 on a view at 1 is no change. The extent does not
    // depend on alpha, so invalidating once is enough.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == m_alpha) return;
    m_alpha = alpha;
    invalidateExtent();
}

void View::setBackgroundColor(const Color& color) {
    TS_ASSERT_MAIN_THREAD();
    if (Animator::isCapturing()) Animator::recordChange(*this, Animator::Property::BackgroundColor);
    m_backgroundColor = color;
    setNeedsDisplay();
}

void View::setClipsToBounds(bool clips) {
    if (clips == m_clipsToBounds) return;
    invalidateExtent();
    m_clipsToBounds = clips;
}

void View::setContentMode(ContentMode mode) {
    m_contentMode = mode;
    setNeedsDisplay();
}

// Shares the change in size equally among a subview's flexible margins and dimensions. If the
// width goes from 100 to 160 and the left margin and width are flexible, each gets 30: the subview
// moves right by 30 and widens by 30. A flexible right margin takes its share simply by leaving it
// out of the position and length.
void View::resizeSubviewsFrom(Size old) {
    double dw = m_bounds.size.width - old.width, dh = m_bounds.size.height - old.height;
    for (auto& s : m_subviews) {
        unsigned m = s->m_autoresizingMask;
        if (m == Autoresizing::None) continue;
        Rect f = s->frame();
        auto distribute = [](double delta, bool lead, bool size, bool trail, double& pos, double& len) {
            int parts = int(lead) + int(size) + int(trail);
            if (parts == 0) return;
            double share = delta / parts;
            if (lead) pos += share;
            if (size) len += share;
        };
        distribute(dw, m & Autoresizing::FlexibleLeftMargin, m & Autoresizing::FlexibleWidth,
                   m & Autoresizing::FlexibleRightMargin, f.origin.x, f.size.width);
        distribute(dh, m & Autoresizing::FlexibleTopMargin, m & Autoresizing::FlexibleHeight,
                   m & Autoresizing::FlexibleBottomMargin, f.origin.y, f.size.height);
        // Shrinking can take a length below zero, hence the limit. setFrame carries the resizing
        // on to the subview's own subviews.
        s->setFrame({f.origin.x, f.origin.y, std::max(0.0, f.size.width), std::max(0.0, f.size.height)});
    }
}

// Also null when the superview is not, or no longer, held by a shared pointer.
ViewPtr View::superview() const {
    if (!m_superviewRaw) return nullptr;
    auto self = m_superviewRaw->weak_from_this().lock();
    return std::static_pointer_cast<View>(self);
}

// Climbs to the root and tests that view alone; a tree whose root is not a Window has none.
std::shared_ptr<Window> View::window() const {
    const View* v = this;
    while (v->m_superviewRaw) v = v->m_superviewRaw;
    if (auto* w = dynamic_cast<const Window*>(v)) {
        auto self = const_cast<Window*>(w)->weak_from_this().lock();
        return std::static_pointer_cast<Window>(self);
    }
    return nullptr;
}

// A view counts as its own descendant, so insertSubview also refuses to put a view inside itself.
bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->m_superviewRaw)
        if (v == view) return true;
    return false;
}

// Unlinks without hooks or redrawing. The list may hold the last reference and m_superviewRaw is
// written after the erase, so callers keep a shared pointer of their own.
void View::detachFromSuperview() {
    View* parent = m_superviewRaw;
    if (!parent) return;
    auto& list = parent->m_subviews;
    auto it = std::find_if(list.begin(), list.end(), [this](const ViewPtr& v) { return v.get() == this; });
    if (it != list.end()) list.erase(it);
    m_superviewRaw = nullptr;
}

// Runs the hook on this view before its subviews. It is called once before the move with `did`
// false and once after with true; newWindow reaches the first hook only.
void View::notifyWindowChange(Window* newWindow, bool did) {
    if (did)
        didMoveToWindow();
    else
        willMoveToWindow(newWindow);
    // A copy, because a hook may add or remove subviews while the loop runs.
    auto children = m_subviews;
    for (auto& c : children) c->notifyWindowChange(newWindow, did);
}

// Adds a view, moves it here from another superview, or reorders it among its siblings. Reordering
// runs no hooks. An index past the end appends.
void View::insertSubview(const ViewPtr& view, size_t index) {
    TS_ASSERT_MAIN_THREAD();
    if (!view || isDescendantOfView(view.get())) return;  // a view cannot contain its ancestor
    ViewPtr keep = view;
    // Both windows are read before anything moves; the window hooks run only if they differ.
    Window* oldWindow = view->window().get();
    Window* newWindow = window().get();
    if (view->m_superviewRaw == this) {
        // Reordering among siblings.
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        size_t pos = size_t(it - m_subviews.begin());
        m_subviews.erase(it);
        // Erasing moves the later views down by one. In A, B, C, moving A to index 2 has to insert
        // at 1 to give B, A, C.
        if (index > pos) --index;
        m_subviews.insert(m_subviews.begin() + std::min(index, m_subviews.size()), view);
        view->invalidateExtent();
        return;
    }
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) view->notifyWindowChange(newWindow, false);
    if (view->m_superviewRaw) {
        view->m_superviewRaw->willRemoveSubview(view.get());
        // Invalidated while still attached, since the old area is found by climbing through the
        // old superview to its window.
        view->invalidateExtent();
        view->detachFromSuperview();
    }
    m_subviews.insert(m_subviews.begin() + std::min(index, m_subviews.size()), view);
    view->m_superviewRaw = this;
    // Linked in both directions by now, so this covers the new place, and the hooks that follow
    // see the finished tree.
    view->invalidateExtent();
    view->didMoveToSuperview();
    if (oldWindow != newWindow) view->notifyWindowChange(newWindow, true);
    didAddSubview(view.get());
}

void View::addSubview(const ViewPtr& view) { insertSubview(view, m_subviews.size()); }

// A sibling that is not in this view sends the new one to the front. The index is taken before any
// removal; insertSubview corrects it when the view is already a child here.
void View::insertSubviewBelow(const ViewPtr& view, const ViewPtr& sibling) {
    auto it = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    if (it == m_subviews.end()) return addSubview(view);
    insertSubview(view, size_t(it - m_subviews.begin()));
}

void View::insertSubviewAbove(const ViewPtr& view, const ViewPtr& sibling) {
    auto it = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    if (it == m_subviews.end()) return addSubview(view);
    insertSubview(view, size_t(it - m_subviews.begin()) + 1);
}

void View::removeFromSuperview() {
    TS_ASSERT_MAIN_THREAD();
    View* parent = m_superviewRaw;
    if (!parent) return;
    // Keep ourselves alive through the notifications even when the superview held the last reference.
    auto keep = weak_from_this().lock();
    // Read before detaching, as the view cannot find its window afterwards, and used for both
    // rounds of window hooks.
    bool hadWindow = window() != nullptr;
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    if (hadWindow) notifyWindowChange(nullptr, false);
    // Has to come before the detach: without a superview there is no path to the window to
    // invalidate.
    invalidateExtent();
    detachFromSuperview();
    didMoveToSuperview();
    if (hadWindow) notifyWindowChange(nullptr, true);
}

// The end of the list is the front, which hitTest tries first. No hooks run, as the view keeps its
// superview.
void View::bringSubviewToFront(const ViewPtr& view) {
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (it == m_subviews.end()) return;
    // Holds the view through the erase, which drops the list's reference.
    ViewPtr v = *it;
    m_subviews.erase(it);
    m_subviews.push_back(v);
    v->invalidateExtent();
}

void View::sendSubviewToBack(const ViewPtr& view) {
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (it == m_subviews.end()) return;
    ViewPtr v = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), v);
    v->invalidateExtent();
}

// Searches depth first, this view before its subviews, and returns the first match.
ViewPtr View::viewWithTag(int tag) {
    if (m_tag == tag) return std::static_pointer_cast<View>(weak_from_this().lock());
    for (auto& s : m_subviews)
        if (auto v = s->viewWithTag(tag)) return v;
    return nullptr;
}

bool View::pointInside(Point point) const { return m_bounds.contains(point); }

// Finds the frontmost view at a point given in this view's coordinates, or this view itself when
// no subview takes it. A point that fails pointInside does not reach the subviews, even one that
// sticks out beyond the bounds.
ViewPtr View::hitTest(Point point) {
    if (m_hidden || !m_userInteractionEnabled || m_alpha < 0.01) return nullptr;
    if (!pointInside(point)) return nullptr;
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        View& s = **it;
        // Uses the stored geometry, so a view being animated is hit where its stored values put it
        // rather than where it is drawn.
        auto inv = toSuperview(s.m_bounds, s.m_center, s.m_transform).inverted();
        if (!inv) continue;  // a view squashed to nothing cannot be hit
        if (auto hit = s.hitTest(inv->apply(point))) return hit;
    }
    return std::static_pointer_cast<View>(weak_from_this().lock());
}

// Joins the maps from this view upwards. It stops at the root, whose own center and transform are
// not included.
AffineTransform View::transformToRoot() const {
    AffineTransform m;
    for (const View* v = this; v->m_superviewRaw; v = v->m_superviewRaw)
        m = m.concat(toSuperview(v->m_bounds, v->m_center, v->m_transform));
    return m;
}

// Goes through root coordinates; a null view means the root's. If the target's map cannot be
// inverted, the point is returned in root coordinates.
Point View::convertPointToView(Point point, const View* view) const {
    Point root = transformToRoot().apply(point);
    if (!view) return root;
    auto inv = view->transformToRoot().inverted();
    return inv ? inv->apply(root) : root;
}

Point View::convertPointFromView(Point point, const View* view) const {
    Point root = view ? view->transformToRoot().apply(point) : point;
    auto inv = transformToRoot().inverted();
    return inv ? inv->apply(root) : root;
}

// Joins both maps into one before applying it, so the rect is mapped a single time. A target that
// cannot be inverted leaves it in root coordinates.
Rect View::convertRectToView(const Rect& rect, const View* view) const {
    AffineTransform m = transformToRoot();
    if (view) {
        if (auto inv = view->transformToRoot().inverted()) m = m.concat(*inv);
    }
    return m.apply(rect);
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
    AffineTransform m = view ? view->transformToRoot() : AffineTransform{};
    if (auto inv = transformToRoot().inverted()) m = m.concat(*inv);
    return m.apply(rect);
}

void View::setNeedsDisplay() { setNeedsDisplayInRect(presentationBounds()); }

void View::setNeedsDisplayInRect(const Rect& rect) {
    // Recorded before the early returns, so the request is remembered for a view that is hidden or
    // outside a window.
    m_needsDisplay = true;
    ++m_displayRequests;
    if (m_hidden || rect.isEmpty()) return;
    // Only the part inside the bounds shows; with ancestors that clip, less still.
    const View* root = this;
    while (root->m_superviewRaw) root = root->m_superviewRaw;
    auto* window = dynamic_cast<const Window*>(root);
    if (!window) return;
    Rect r = rect.standardized();
    const View* v = this;
    while (v->m_superviewRaw) {
        if (v->m_hidden) return;
        r = presentedToSuperview(*v).apply(r);
        v = v->m_superviewRaw;
        // Cut to ancestors that clip and to the root, in that ancestor's coordinates. An empty
        // result means nothing shows, and the climb ends there.
        if (v->m_clipsToBounds || !v->m_superviewRaw) r = r.intersection(v->presentationBounds());
        if (r.isEmpty()) return;
    }
    const_cast<Window*>(window)->invalidateRect(r);
}

// The area this view and its visible subviews cover, in its own coordinates. A view 100 wide with
// a 20-wide subview at x 90 reaches to 110, unless it clips, when its bounds are the answer.
Rect View::subtreeExtent() const {
    Rect r = presentationBounds();
    if (m_clipsToBounds) return r;
    for (auto& s : m_subviews) {
        if (s->m_hidden) continue;
        r = r.unionWith(presentedToSuperview(*s).apply(s->subtreeExtent()));
    }
    return r;
}

// Carries the subtree's extent up to the root, cutting it at ancestors that clip. Empty when this
// view or an ancestor is hidden, which is why setHidden invalidates while the view is showing.
Rect View::visibleExtentInRoot() const {
    if (m_hidden) return {};
    Rect r = subtreeExtent();
    const View* v = this;
    while (v->m_superviewRaw) {
        r = presentedToSuperview(*v).apply(r);
        v = v->m_superviewRaw;
        if (v->m_hidden) return {};
        if (v->m_clipsToBounds || !v->m_superviewRaw) r = r.intersection(v->presentationBounds());
        if (r.isEmpty()) return {};
    }
    return r;
}

void View::invalidateExtent() {
    const View* root = this;
    while (root->m_superviewRaw) root = root->m_superviewRaw;
    auto* window = dynamic_cast<const Window*>(root);
    // When the whole window is to be redrawn anyway, the walk over the subtree is saved.
    if (!window || window->isFullyInvalid()) return;
    Rect r = visibleExtentInRoot();
    if (!r.isEmpty()) const_cast<Window*>(window)->invalidateRect(r);
}

void View::drawRect(GraphicsContext&, const Rect&) {}

void View::drawOverSubviews(GraphicsContext&, const Rect&) {}

// Made on first use, with the current size; setBoundsSizeInternal keeps it in step from then on.
const std::shared_ptr<Layer>& View::layer() const {
    if (!m_layer) {
        m_layer = Layer::create();
        m_layer->setFrame({0, 0, m_bounds.size.width, m_bounds.size.height});
        m_layer->setHostView(const_cast<View*>(this));
    }
    return m_layer;
}

void View::layoutIfNeeded() {
    if (m_needsLayout) {
        // Cleared before the call, so a size change that layoutSubviews makes to this view flags
        // it again for the next pass. Subviews come afterwards, so sizes set on them here are laid
        // out in this same pass.
        m_needsLayout = false;
        layoutSubviews();
    }
    auto children = m_subviews;  // layout may add or remove subviews
    for (auto& c : children) c->layoutIfNeeded();
}

void View::layoutSubviews() {}

Size View::sizeThatFits(Size) const { return m_bounds.size; }

// Keeps the frame's top left corner rather than the center. The default sizeThatFits returns the
// current size, so an untransformed view stays as it is unless that is overridden.
void View::sizeToFit() {
    Size s = sizeThatFits(m_bounds.size);
    Rect f = frame();
    setFrame({f.origin.x, f.origin.y, s.width, s.height});
}

// Passes touches to the next responder if one is set and still alive, otherwise to the superview.
// The default touch methods all call this, so touches climb until a view overrides them, and end
// unhandled at the root.
void View::forwardTouches(const TouchSet& touches, TouchPhase phase) {
    ViewPtr next = m_nextResponder.lock();
    if (!next) next = superview();
    if (!next) return;
    switch (phase) {
        case TouchPhase::Began: next->touchesBegan(touches); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: next->touchesMoved(touches); break;
        case TouchPhase::Ended: next->touchesEnded(touches); break;
        case TouchPhase::Cancelled: next->touchesCancelled(touches); break;
    }
}

void View::touchesBegan(const TouchSet& touches) { forwardTouches(touches, TouchPhase::Began); }
void View::touchesMoved(const TouchSet& touches) { forwardTouches(touches, TouchPhase::Moved); }
void View::touchesEnded(const TouchSet& touches) { forwardTouches(touches, TouchPhase::Ended); }
void View::touchesCancelled(const TouchSet& touches) { forwardTouches(touches, TouchPhase::Cancelled); }

void View::willMoveToSuperview(View*) {}
void View::didMoveToSuperview() {}
void View::willMoveToWindow(Window*) {}
void View::didMoveToWindow() {}
void View::didAddSubview(View*) {}
void View::willRemoveSubview(View*) {}

// Sets one property by name and returns false for an unknown key or a value that cannot be read,
// leaving the view unchanged. The order of calls matters: a frame set after a scaling transform
// has its size divided by the scale, one set before it does not.
bool View::setNibProperty(const std::string& key, const foundation::Value& value) {
    auto str = value.asString();
    if (key == "frame") {
        auto r = rectFromString(str);
        if (!r) return false;
        setFrame(*r);
    } else if (key == "bounds") {
        auto r = rectFromString(str);
        if (!r) return false;
        setBounds(*r);
    } else if (key == "center") {
        auto p = pointFromString(str);
        if (!p) return false;
        setCenter(*p);
    } else if (key == "transform") {
        auto t = affineTransformFromString(str);
        if (!t) return false;
        setTransform(*t);
    } else if (key == "hidden") {
        setHidden(value.asBool());
    } else if (key == "alpha") {
        if (!value.isNumber() && !value.isString()) return false;
        setAlpha(value.asReal(1.0));
    } else if (key == "backgroundColor") {
        auto c = Color::fromNibValue(value);
        if (!c) return false;
        setBackgroundColor(*c);
    } else if (key == "opaque") {
        setOpaque(value.asBool());
    } else if (key == "clipsToBounds") {
        setClipsToBounds(value.asBool());
    } else if (key == "userInteractionEnabled") {
        setUserInteractionEnabled(value.asBool());
    } else if (key == "exclusiveTouch") {
        setExclusiveTouch(value.asBool());
    } else if (key == "multipleTouchEnabled") {
        setMultipleTouchEnabled(value.asBool());
    } else if (key == "tag") {
        setTag(int(value.asInteger()));
    } else if (key == "contentMode") {
        auto m = contentModeFromValue(value);
        if (!m) return false;
        setContentMode(*m);
    } else if (key == "autoresizingMask") {
        setAutoresizingMask(unsigned(value.asInteger()));
    } else if (key == "autoresizesSubviews") {
        setAutoresizesSubviews(value.asBool());
    } else {
        return false;
    }
    return true;
}

// Each presentation value falls back on its own to the stored one, so animating the center alone
// leaves the bounds, transform and colors as set.
Rect View::presentationBounds() const {
    return m_presentation && m_presentation->bounds ? *m_presentation->bounds : m_bounds;
}
Point View::presentationCenter() const {
    return m_presentation && m_presentation->center ? *m_presentation->center : m_center;
}
AffineTransform View::presentationTransform() const {
    return m_presentation && m_presentation->transform ? *m_presentation->transform : m_transform;
}
double View::presentationAlpha() const {
    return m_presentation && m_presentation->alpha ? *m_presentation->alpha : m_alpha;
}
Color View::presentationBackgroundColor() const {
    return m_presentation && m_presentation->backgroundColor ? *m_presentation->backgroundColor : m_backgroundColor;
}

void View::describeAccessibility(AccessibleDescription& description) const { describeStandardView(*this, description); }

bool View::performAccessibilityAction(const std::string&) { return false; }

// Returns false when no setter is installed; otherwise the setter decides whether the value was
// taken.
bool View::setAccessibilityValue(double value) { return m_accessibilityValueSetter && m_accessibilityValueSetter(value); }

}  // namespace ui

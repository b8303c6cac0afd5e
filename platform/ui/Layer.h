#pragma once
// A layer: a rectangle drawn by its delegate, with sublayers. Every view has one; the view's
// content is drawn first, then its layer's sublayers (in the view's coordinates), then its subviews.
#include <memory>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {

class Layer;
class GraphicsContext;
class View;

// The drawing delegate: draws the layer's content in the layer's own coordinates (origin at the
// layer's top left, size = its bounds).
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    virtual void drawLayer(Layer& layer, GraphicsContext& context) {
        (void)layer;
        (void)context;
    }
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    virtual ~Layer() = default;
    static std::shared_ptr<Layer> create() { return std::make_shared<Layer>(); }

    Rect frame() const { return m_frame; }
    void setFrame(const Rect& frame);
    Rect bounds() const { return {0, 0, m_frame.size.width, m_frame.size.height}; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color& color);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);

    // The delegate is not retained.
    std::shared_ptr<LayerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<LayerDelegate> delegate) { m_delegate = std::move(delegate); }

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    std::shared_ptr<Layer> superlayer() const { return m_superlayer.lock(); }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    void removeFromSuperlayer();

    // Marks the content for redrawing: the view the layer tree belongs to is invalidated.
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    int displayRequestCount() const { return m_displayRequests; }

    // Draws the content in layer coordinates: the background, then the delegate. Subclasses may
    // override to draw themselves.
    virtual void drawInContext(GraphicsContext& context);
    // Draws this layer and its sublayers with the context's CTM at the superlayer's coordinates.
    void render(GraphicsContext& context);

    // The view whose layer this is (set by the view; not retained, cleared when the view goes).
    void setHostView(View* view) { m_hostView = view; }

private:
    // Invalidates the view at the root of this layer tree.
    void invalidateHost();
    View* m_hostView = nullptr;
    Rect m_frame;
    bool m_hidden = false;
    double m_opacity = 1;
    Color m_backgroundColor;
    bool m_masksToBounds = false;
    std::weak_ptr<LayerDelegate> m_delegate;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    std::weak_ptr<Layer> m_superlayer;
    bool m_needsDisplay = true;
    int m_displayRequests = 0;
};

}  // namespace ui

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <vector>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Module.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/AccessibilityBus.h"
#include "platform/host/FirstFrame.h"
#include "platform/host/Host.h"
#include "platform/host/ViewTree.h"
#include "platform/host/WindowSupport.h"
#include "platform/ui/AccessibilityEngine.h"
#include "platform/ui/Animation.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace host {

namespace {

struct SDLSession {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    ~SDLSession() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

SDL_Rect usableDisplayArea() {
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
    return usable;
}

// The device screen scaled down to fit the desktop (never up beyond its pixel size).
WindowMemory::Size initialWindowSize(double pointsW, double pointsH, double scale) {
    double pw = pointsW * scale, ph = pointsH * scale;
    SDL_Rect usable = usableDisplayArea();
    double fit = 1;
    if (usable.w > 0 && usable.h > 0) fit = std::min({1.0, (usable.w * 0.95) / pw, (usable.h * 0.9) / ph});
    return {std::max(1, static_cast<int>(std::lround(pw * fit))), std::max(1, static_cast<int>(std::lround(ph * fit)))};
}

// The bundle's application icon, when there is one.
void setWindowIcon(SDL_Window* window) {
    auto path = foundation::Bundle::mainBundle().pathForResource("AppIcon-64.png");
    if (!path) return;
    cairo_surface_t* png = cairo_image_surface_create_from_png(path->c_str());
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
        int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
        int stride = cairo_image_surface_get_stride(png);
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (icon) {
            // cairo keeps colour premultiplied by alpha; SDL wants it straight.
            const unsigned char* src = cairo_image_surface_get_data(png);
            for (int y = 0; y < h; ++y) {
                auto* in = reinterpret_cast<const std::uint32_t*>(src + size_t(y) * stride);
                auto* out = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(icon->pixels) + size_t(y) * icon->pitch);
                for (int x = 0; x < w; ++x) {
                    std::uint32_t p = in[x], a = p >> 24;
                    auto straight = [a](std::uint32_t c) { return a ? std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) : 0; };
                    out[x] = (a << 24) | (straight((p >> 16) & 0xFF) << 16) | (straight((p >> 8) & 0xFF) << 8) | straight(p & 0xFF);
                }
            }
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        }
    } else {
        foundation::LogString("cannot read the application icon " + path->string());
    }
    cairo_surface_destroy(png);
}

// Ctrl+V in a field inserts the clipboard's text.
void pasteIntoField(ui::TextField& field) {
    if (!SDL_HasClipboardText()) return;
    if (char* text = SDL_GetClipboardText()) {
        field.insertText(text);
        SDL_free(text);
    }
}

// The command an SDL key press names; nullopt for keys the desktop keeps (with the logo key).
// The characters of typing keys arrive separately, as text input.
std::optional<ui::KeyCommand> keyCommandFor(const SDL_Keysym& key) {
    if (key.mod & KMOD_GUI) return std::nullopt;
    std::string name = SDL_GetKeyName(key.sym);
    bool shift = (key.mod & KMOD_SHIFT) != 0;
    if (key.sym == SDLK_KP_ENTER) name = "return";
    else if (key.sym == SDLK_KP_PLUS) name = "+";
    else if (key.sym == SDLK_KP_MINUS) name = "-";
    else if (key.sym == SDLK_EQUALS && shift) name = "+", shift = false;  // where + shares its key with =
    auto command = ui::KeyCommand::named(name);
    if (!command) return std::nullopt;
    command->ctrl = (key.mod & KMOD_CTRL) != 0;
    command->alt = (key.mod & KMOD_ALT) != 0;
    command->shift = shift;
    return command;
}

// Keys that may act again while held.
bool repeats(const ui::KeyCommand& command) {
    for (const char* k : {"left", "right", "up", "down", "backspace", "delete"})
        if (command.key == k) return true;
    return false;
}

// Creates the window at the size remembered for the device (else the screen fitted to the
// desktop) and a renderer for it. False, having said why, when either cannot be made.
bool openWindow(SDLSession& sdl, const std::string& device, const WindowMemory& memory, const ui::Rect& bounds, double scale) {
    WindowMemory::Size size = initialWindowSize(bounds.width(), bounds.height(), scale);
    if (auto it = memory.sizes.find(device); it != memory.sizes.end()) {
        SDL_Rect usable = usableDisplayArea();
        size = clampWindowSize(it->second, usable.w, usable.h);
    }
    sdl.window = SDL_CreateWindow(windowTitle(device).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  size.width, size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!sdl.window) {
        std::cerr << "tonesmith: cannot open a window: " << SDL_GetError() << "\n";
        return false;
    }
    SDL_SetWindowMinimumSize(sdl.window, 160, 160);
    setWindowIcon(sdl.window);
    // The frames are drawn by cairo: the window only shows a bitmap, which the software
    // renderer does without starting OpenGL (whose drivers alone take longer to load than the
    // whole launch). SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION in the environment
    // still choose otherwise.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!sdl.renderer) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    if (!sdl.renderer) {
        std::cerr << "tonesmith: cannot draw into the window: " << SDL_GetError() << "\n";
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    return true;
}

// A wake-up event for the run loop's posted work is in SDL's queue.
std::atomic<bool> s_wakePending{false};
// While the accessibility bus is joined the window waits on it too, which SDL's event does not wake.
std::atomic<ui::AccessibilityEngine*> s_accessibilityWait{nullptr};

// The launched application shown in the window: events in, frames out, until the window closes.
class WindowLoop {
public:
    WindowLoop(SDLSession& sdl, ui::Application& app, std::string device, const ui::Rect& bounds, double scale)
        : m_sdl(sdl), m_app(app), m_device(std::move(device)), m_scale(scale),
          m_contentW(bounds.width() * scale), m_contentH(bounds.height() * scale) {
        // SDL starts with text input on; it is on only while a text field has the keyboard.
        SDL_StopTextInput();
        SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
        relayout();
    }

    // Runs until the window is closed, Ctrl+Q or F2. Answers the device F2 switches to, else "".
    std::string run() {
        while (m_running) {
            handleEvents();
            if (!m_running) break;
            if (foundation::RunLoop::main().runOnce() > 0) m_dirty = true;
            followTextField();
            if (ui::Animator::runningCount() > 0) m_dirty = true;
            const bool changed = m_dirty;
            drawFrame();
            if (m_accessibility) m_accessibility->refresh(changed);
            else if (m_presented && !m_accessibilityAsked) askForAccessibility();
        }
        if (m_accessibility) {
            s_accessibilityWait = nullptr;
            m_accessibility->stop();
        }
        return m_switchTo;
    }

private:
    // How long to wait for an event before the run loop's timers are due. Work posted from other
    // threads wakes the wait (the run loop's post hook pushes an event), so an idle window sleeps
    // until its next timer instead of waking fifty times a second.
    static int eventTimeoutMs() {
        double delay = foundation::RunLoop::main().nextTimerDelay();
        int timeoutMs = 250;
        if (ui::Animator::runningCount() > 0) timeoutMs = 8;
        else if (delay >= 0) timeoutMs = std::clamp(static_cast<int>(std::ceil(delay * 1000)), 0, 250);
        return timeoutMs;
    }

    // Waits for the next event, then handles it and every other one already queued. With the
    // accessibility bus the wait is on both the window system and the bus, and what the bus asked
    // is answered before the window's events are handled.
    void handleEvents() {
        SDL_Event e;
        bool got = false;
        if (m_accessibility) {
            SDL_PumpEvents();
            bool queued = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            m_accessibility->wait(queued ? 0 : eventTimeoutMs(), m_windowSystemFd);
            got = SDL_PollEvent(&e) != 0;
        } else {
            got = SDL_WaitEventTimeout(&e, eventTimeoutMs()) != 0;
        }
        while (got && m_running) {
            dispatch(e);
            m_dirty = true;
            got = SDL_PollEvent(&e) != 0;
        }
    }

    // Where the device screen lies in the window: recomputed on every resize, and the one
    // transform both drawing and the mouse go through.
    void relayout() {
        int ww = 0, wh = 0, ow = 0, oh = 0;
        SDL_GetWindowSize(m_sdl.window, &ww, &wh);
        if (SDL_GetRendererOutputSize(m_sdl.renderer, &ow, &oh) != 0 || ow <= 0) ow = ww, oh = wh;
        m_windowToDrawable = ww > 0 ? double(ow) / ww : 1;
        m_box = Letterbox::fit(m_contentW, m_contentH, ow, oh);
    }
    ui::Point drawable(int x, int y) const { return ui::Point{x * m_windowToDrawable, y * m_windowToDrawable}; }
    ui::Point toPoints(ui::Point devicePixels) const { return ui::Point{devicePixels.x / m_scale, devicePixels.y / m_scale}; }
    // nullopt on a bar: no finger touches the screen there.
    std::optional<ui::Point> onScreen(int x, int y) const {
        auto p = m_box.toContent(drawable(x, y));
        if (!p) return std::nullopt;
        return toPoints(*p);
    }
    ui::Point anywhere(int x, int y) const { return toPoints(m_box.toContentUnclamped(drawable(x, y))); }

    void dispatch(SDL_Event& e) {
        auto window = m_app.keyWindow();
        switch (e.type) {
            case SDL_USEREVENT:
                // The run loop's wake-up: the posted work runs next in run().
                s_wakePending = false;
                break;
            case SDL_QUIT:
                m_running = false;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT && window) {
                    if (auto p = onScreen(e.button.x, e.button.y)) {
                        m_fingerDown = true;
                        window->sendTouch(ui::TouchPhase::Began, *p, 0, e.button.clicks);
                    }
                }
                break;
            case SDL_MOUSEMOTION:
                if (m_fingerDown && window) {
                    window->sendTouch(ui::TouchPhase::Moved, anywhere(e.motion.x, e.motion.y));
                } else if (window) {
                    // A resting pointer shows the tool tip of what lies under it.
                    if (auto p = onScreen(e.motion.x, e.motion.y)) window->sendHover(*p);
                    else window->endHover();
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && m_fingerDown && window) {
                    m_fingerDown = false;
                    window->sendTouch(ui::TouchPhase::Ended, anywhere(e.button.x, e.button.y));
                }
                break;
            case SDL_MOUSEWHEEL:
                if (window) wheel(*window, e.wheel);
                break;
            case SDL_TEXTINPUT:
                if (auto field = ui::TextField::firstResponder()) field->insertText(e.text.text);
                break;
            case SDL_KEYDOWN:
                keyDown(e.key);
                break;
            case SDL_DROPFILE:
                if (e.drop.file) {
                    m_app.openDroppedFile(e.drop.file);
                    SDL_free(e.drop.file);
                }
                break;
            case SDL_WINDOWEVENT:
                windowEvent(e.window, window.get());
                break;
            default:
                break;
        }
    }

    // The scroll view under the pointer scrolls; ctrl+wheel pinches it. A touchpad's precise
    // values keep their fractions, so it scrolls smoothly.
    void wheel(ui::Window& window, const SDL_MouseWheelEvent& wheel) {
        auto p = onScreen(wheel.mouseX, wheel.mouseY);
        if (!p) return;
        double dx = wheel.preciseX, dy = wheel.preciseY;
        if (dx == 0 && dy == 0) dx = wheel.x, dy = wheel.y;
        if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
        const SDL_Keymod mod = SDL_GetModState();
        // Shift turns the wheel sideways: up is back.
        if ((mod & KMOD_SHIFT) && dx == 0) dx = -dy, dy = 0;
        window.sendWheel(*p, dx, dy, (mod & KMOD_CTRL) != 0);
    }

    void keyDown(const SDL_KeyboardEvent& key) {
        auto command = keyCommandFor(key.keysym);
        if (!command || (key.repeat && !repeats(*command))) return;
        if (command->is("ctrl+q")) {
            m_running = false;
        } else if (command->is("f2")) {
            m_switchTo = nextDeviceName(m_device);
            m_running = false;
        } else if (auto field = ui::TextField::firstResponder(); field && command->is("ctrl+v")) {
            pasteIntoField(*field);
        } else {
            ui::sendKeyCommand(*command);
        }
    }

    void windowEvent(const SDL_WindowEvent& event, ui::Window* window) {
        // The desktop may have lost what the window showed: present it again.
        if (event.event == SDL_WINDOWEVENT_EXPOSED || event.event == SDL_WINDOWEVENT_SIZE_CHANGED) m_exposed = true;
        if (event.event == SDL_WINDOWEVENT_SIZE_CHANGED) relayout();
        if (event.event == SDL_WINDOWEVENT_LEAVE && window) window->endHover();
        if (event.event == SDL_WINDOWEVENT_FOCUS_LOST) m_app.resignActive();
        else if (event.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            if (m_presented && !m_accessibility) askForAccessibility();
            if (m_app.applicationState() == ui::ApplicationState::Background) m_app.enterForeground();
            else m_app.becomeActive();
        } else if (event.event == SDL_WINDOWEVENT_MINIMIZED) m_app.enterBackground();
        else if (event.event == SDL_WINDOWEVENT_RESTORED) m_app.enterForeground();
    }

    // Text input (and the desktop's input method) is on while a text field has the keyboard.
    void followTextField() {
        if (bool wants = ui::TextField::firstResponder() != nullptr; wants != m_textInput) {
            m_textInput = wants;
            if (wants) SDL_StartTextInput();
            else SDL_StopTextInput();
        }
    }

    // Views invalidate what they change; a frame is drawn only when something did.
    void drawFrame() {
        auto window = m_app.keyWindow();
        if (window && window->hasInvalidRegion()) m_dirty = true;
        if (!(m_dirty || m_exposed) || !window) return;
        m_dirty = false;
        const auto& image = m_renderer.render(*window, m_scale);
        if (!image) return;
        int w = image->pixelWidth(), h = image->pixelHeight();
        bool fresh = false;
        if (!m_sdl.texture || m_sdl.textureWidth != w || m_sdl.textureHeight != h) {
            if (m_sdl.texture) SDL_DestroyTexture(m_sdl.texture);
            m_sdl.texture = SDL_CreateTexture(m_sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
            m_sdl.textureWidth = w;
            m_sdl.textureHeight = h;
            fresh = true;
        }
        // cairo's ARGB32 is SDL's ARGB8888 on little-endian machines. Only the pixels the
        // frame changed are copied into the texture.
        cairo_surface_flush(image->surface());
        const unsigned char* pixels = cairo_image_surface_get_data(image->surface());
        int stride = cairo_image_surface_get_stride(image->surface());
        std::vector<ui::PixelRect> changed = m_renderer.changedPixels();
        if (fresh) changed.assign(1, ui::PixelRect{0, 0, w, h});
        for (const auto& r : changed) {
            SDL_Rect area{r.x, r.y, r.width, r.height};
            SDL_UpdateTexture(m_sdl.texture, &area, pixels + size_t(r.y) * stride + size_t(r.x) * 4, stride);
        }
        if (!changed.empty() || m_exposed) {
            SDL_SetRenderDrawColor(m_sdl.renderer, 24, 24, 24, 255);
            SDL_RenderClear(m_sdl.renderer);
            SDL_Rect dst{int(m_box.area.x()), int(m_box.area.y()), int(m_box.area.width()), int(m_box.area.height())};
            SDL_RenderCopy(m_sdl.renderer, m_sdl.texture, nullptr, &dst);
            SDL_RenderPresent(m_sdl.renderer);
            firstFrameDrawn();
            m_presented = true;
        }
        m_exposed = false;
    }

    // Once the first frame is up: whether an assistive technology listens is asked in the
    // background, and only then is the accessibility module loaded and joined to the bus.
    // A screen reader started later is found when the window next gains the focus.
    void askForAccessibility() {
        m_accessibilityAsked = true;
        if (m_accessibilityAsking) return;
        m_accessibilityAsking = true;
        std::weak_ptr<int> alive = m_alive;
        foundation::BackgroundWork::shared().schedule(
            [](const foundation::CancellationToken&) { return accessibilityBusWanted(); },
            [this, alive](bool wanted) {
                if (!alive.lock()) return;
                m_accessibilityAsking = false;
                if (wanted && !m_accessibility) startAccessibility();
            });
    }

    void startAccessibility() {
        auto engine = foundation::moduleInterface<ui::AccessibilityEngine>("a11y");
        if (!engine) return;  // the loader said why
        ui::AccessibilityHost host;
        host.applicationName = "Tonesmith";
        host.windowTitle = [this] { return std::string(SDL_GetWindowTitle(m_sdl.window)); };
        host.windowOnScreen = [this] {
            int x = 0, y = 0, w = 0, h = 0;
            SDL_GetWindowPosition(m_sdl.window, &x, &y);
            SDL_GetWindowSize(m_sdl.window, &w, &h);
            return ui::Rect{double(x), double(y), double(w), double(h)};
        };
        host.toScreen = [this](const ui::Rect& points) { return toScreen(points); };
        if (auto started = (*engine)->start(host); !started) {
            foundation::LogString("screen readers cannot see the window: " + started.message());
            return;
        }
        m_accessibility = *engine;
        m_windowSystemFd = windowSystemFd(m_sdl.window);
        s_accessibilityWait = m_accessibility;
    }

    // Window points through the device scale, the letterbox and the drawable's pixel density to
    // the desktop's pixels.
    ui::Rect toScreen(const ui::Rect& points) const {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(m_sdl.window, &wx, &wy);
        const double perPoint = m_scale * m_box.scale / m_windowToDrawable;
        const double ox = m_box.area.x() / m_windowToDrawable, oy = m_box.area.y() / m_windowToDrawable;
        return ui::Rect{wx + ox + points.x() * perPoint, wy + oy + points.y() * perPoint, points.width() * perPoint,
                        points.height() * perPoint};
    }

    SDLSession& m_sdl;
    ui::Application& m_app;
    const std::string m_device;
    const double m_scale, m_contentW, m_contentH;
    ui::Renderer m_renderer;
    Letterbox m_box;
    double m_windowToDrawable = 1;
    bool m_running = true, m_dirty = true, m_fingerDown = false, m_exposed = true, m_textInput = false;
    bool m_presented = false, m_accessibilityAsked = false, m_accessibilityAsking = false;
    ui::AccessibilityEngine* m_accessibility = nullptr;
    int m_windowSystemFd = -1;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::string m_switchTo;
};

// The device last shown, unless the command line chose one.
void adoptRememberedDevice(HostOptions& options, const WindowMemory& memory) {
    if (!options.deviceChosen && !memory.device.empty() && ui::deviceProfileNamed(memory.device)) {
        options.device = memory.device;
        (void)applyHostOptions(options);
    }
}

// Remembers the window's size for the device and the device to show next time.
void rememberWindow(WindowMemory& memory, SDL_Window* window, const std::string& device, const std::string& switchTo) {
    // A maximised or full-screen window says nothing about the size the user chose.
    if (!(SDL_GetWindowFlags(window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        if (ww > 0 && wh > 0) memory.sizes[device] = {ww, wh};
    }
    memory.device = switchTo.empty() ? device : switchTo;
    if (auto saved = memory.save(WindowMemory::file()); !saved)
        foundation::LogString("cannot remember the window size: " + saved.message());
}

}  // namespace

int runWindowHost(const HostOptions& options, const ui::ApplicationDelegateFactory& factory) {
    return runWindowHost(options, factory, [](const std::string& device) {
        std::string failure = reexecute(relaunchArguments(ownArguments(), device));
        std::cerr << "tonesmith: " << failure << "\n";
        return 1;
    });
}

int runWindowHost(const HostOptions& given, const ui::ApplicationDelegateFactory& factory, const RestartHandler& restart) {
    HostOptions options = given;
    // The container comes from the options: the memory is read once they apply.
    if (auto applied = applyHostOptions(options); !applied) {
        std::cerr << "tonesmith: " << applied.message() << "\n";
        return 2;
    }
    WindowMemory memory = WindowMemory::load(WindowMemory::file());
    adoptRememberedDevice(options, memory);
    std::string switchTo;
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::cerr << "tonesmith: cannot open a window: " << SDL_GetError() << "\n";
            return 1;
        }
        SDLSession sdl;
        auto& screen = ui::Screen::mainScreen();
        const double scale = screen.scale();
        const ui::Rect bounds = screen.bounds();
        if (!openWindow(sdl, options.device, memory, bounds, scale)) return 1;

        foundation::RunLoop::main().adoptCurrentThread();
        // Work posted from other threads wakes the window's wait for events; one wake-up event at
        // a time is enough however much is posted.
        s_wakePending = false;
        foundation::RunLoop::main().setPostHook([] {
            if (auto* engine = s_accessibilityWait.load()) engine->wakeUp();
            if (s_wakePending.exchange(true)) return;
            SDL_Event wake{};
            wake.type = SDL_USEREVENT;
            SDL_PushEvent(&wake);
        });
        struct Unhook {
            ~Unhook() { foundation::RunLoop::main().setPostHook(nullptr); }
        } unhook;
        auto& app = ui::Application::sharedApplication();
        if (!app.launch(factory, launchOptions(options))) {
            std::cerr << "tonesmith: the application did not finish launching\n";
            return 1;
        }
        switchTo = WindowLoop(sdl, app, options.device, bounds, scale).run();
        app.terminate();
        rememberWindow(memory, sdl.window, options.device, switchTo);
    }
    if (!switchTo.empty()) return restart(switchTo);
    return 0;
}

}  // namespace host

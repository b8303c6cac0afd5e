#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/FirstFrame.h"
#include "platform/host/Host.h"
#include "platform/host/ViewTree.h"
#include "platform/host/WindowSupport.h"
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
    if (!options.deviceChosen && !memory.device.empty() && ui::deviceProfileNamed(memory.device)) {
        options.device = memory.device;
        (void)applyHostOptions(options);
    }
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
        const double contentW = bounds.width() * scale, contentH = bounds.height() * scale;
        WindowMemory::Size size = initialWindowSize(bounds.width(), bounds.height(), scale);
        if (auto it = memory.sizes.find(options.device); it != memory.sizes.end()) {
            SDL_Rect usable = usableDisplayArea();
            size = clampWindowSize(it->second, usable.w, usable.h);
        }
        sdl.window = SDL_CreateWindow(windowTitle(options.device).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      size.width, size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!sdl.window) {
            std::cerr << "tonesmith: cannot open a window: " << SDL_GetError() << "\n";
            return 1;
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
            return 1;
        }
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");

        foundation::RunLoop::main().adoptCurrentThread();
        auto& app = ui::Application::sharedApplication();
        if (!app.launch(factory, launchOptions(options))) {
            std::cerr << "tonesmith: the application did not finish launching\n";
            return 1;
        }

        ui::Renderer renderer;
        bool running = true, dirty = true, fingerDown = false, exposed = true;
        // SDL starts with text input on; it is on only while a text field has the keyboard.
        SDL_StopTextInput();
        SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
        bool textInput = false;

        // Where the device screen lies in the window: recomputed on every resize, and the one
        // transform both drawing and the mouse go through.
        Letterbox box;
        double windowToDrawable = 1;
        auto relayout = [&] {
            int ww = 0, wh = 0, ow = 0, oh = 0;
            SDL_GetWindowSize(sdl.window, &ww, &wh);
            if (SDL_GetRendererOutputSize(sdl.renderer, &ow, &oh) != 0 || ow <= 0) ow = ww, oh = wh;
            windowToDrawable = ww > 0 ? double(ow) / ww : 1;
            box = Letterbox::fit(contentW, contentH, ow, oh);
        };
        relayout();
        auto drawable = [&](int x, int y) { return ui::Point{x * windowToDrawable, y * windowToDrawable}; };
        auto toPoints = [&](ui::Point devicePixels) { return ui::Point{devicePixels.x / scale, devicePixels.y / scale}; };
        // nullopt on a bar: no finger touches the screen there.
        auto onScreen = [&](int x, int y) -> std::optional<ui::Point> {
            auto p = box.toContent(drawable(x, y));
            if (!p) return std::nullopt;
            return toPoints(*p);
        };
        auto anywhere = [&](int x, int y) { return toPoints(box.toContentUnclamped(drawable(x, y))); };

        while (running) {
            auto& loop = foundation::RunLoop::main();
            double delay = loop.nextTimerDelay();
            int timeoutMs = 20;  // posted work from other threads is picked up at least this often
            if (ui::Animator::runningCount() > 0) timeoutMs = 8;
            else if (delay >= 0) timeoutMs = std::clamp(static_cast<int>(delay * 1000), 0, 20);

            SDL_Event e;
            bool got = SDL_WaitEventTimeout(&e, timeoutMs) != 0;
            while (got && running) {
                auto window = app.keyWindow();
                switch (e.type) {
                    case SDL_QUIT:
                        running = false;
                        break;
                    case SDL_MOUSEBUTTONDOWN:
                        if (e.button.button == SDL_BUTTON_LEFT && window) {
                            if (auto p = onScreen(e.button.x, e.button.y)) {
                                fingerDown = true;
                                window->sendTouch(ui::TouchPhase::Began, *p, 0, e.button.clicks);
                            }
                        }
                        break;
                    case SDL_MOUSEMOTION:
                        if (fingerDown && window) {
                            window->sendTouch(ui::TouchPhase::Moved, anywhere(e.motion.x, e.motion.y));
                        } else if (window) {
                            // A resting pointer shows the tool tip of what lies under it.
                            if (auto p = onScreen(e.motion.x, e.motion.y)) window->sendHover(*p);
                            else window->endHover();
                        }
                        break;
                    case SDL_MOUSEBUTTONUP:
                        if (e.button.button == SDL_BUTTON_LEFT && fingerDown && window) {
                            fingerDown = false;
                            window->sendTouch(ui::TouchPhase::Ended, anywhere(e.button.x, e.button.y));
                        }
                        break;
                    case SDL_MOUSEWHEEL: {
                        // The scroll view under the pointer scrolls; ctrl+wheel pinches it. A
                        // touchpad's precise values keep their fractions, so it scrolls smoothly.
                        if (!window) break;
                        auto p = onScreen(e.wheel.mouseX, e.wheel.mouseY);
                        if (!p) break;
                        double dx = e.wheel.preciseX, dy = e.wheel.preciseY;
                        if (dx == 0 && dy == 0) dx = e.wheel.x, dy = e.wheel.y;
                        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
                        const SDL_Keymod mod = SDL_GetModState();
                        // Shift turns the wheel sideways: up is back.
                        if ((mod & KMOD_SHIFT) && dx == 0) dx = -dy, dy = 0;
                        window->sendWheel(*p, dx, dy, (mod & KMOD_CTRL) != 0);
                        break;
                    }
                    case SDL_TEXTINPUT:
                        if (auto field = ui::TextField::firstResponder()) field->insertText(e.text.text);
                        break;
                    case SDL_KEYDOWN: {
                        auto command = keyCommandFor(e.key.keysym);
                        if (!command || (e.key.repeat && !repeats(*command))) break;
                        if (command->is("ctrl+q")) {
                            running = false;
                        } else if (command->is("f2")) {
                            switchTo = nextDeviceName(options.device);
                            running = false;
                        } else if (auto field = ui::TextField::firstResponder(); field && command->is("ctrl+v")) {
                            pasteIntoField(*field);
                        } else {
                            ui::sendKeyCommand(*command);
                        }
                        break;
                    }
                    case SDL_DROPFILE:
                        if (e.drop.file) {
                            app.openDroppedFile(e.drop.file);
                            SDL_free(e.drop.file);
                        }
                        break;
                    case SDL_WINDOWEVENT:
                        // The desktop may have lost what the window showed: present it again.
                        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                            exposed = true;
                        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) relayout();
                        if (e.window.event == SDL_WINDOWEVENT_LEAVE && window) window->endHover();
                        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) app.resignActive();
                        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                            if (app.applicationState() == ui::ApplicationState::Background) app.enterForeground();
                            else app.becomeActive();
                        } else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) app.enterBackground();
                        else if (e.window.event == SDL_WINDOWEVENT_RESTORED) app.enterForeground();
                        break;
                    default:
                        break;
                }
                dirty = true;
                got = SDL_PollEvent(&e) != 0;
            }
            if (!running) break;
            if (loop.runOnce() > 0) dirty = true;
            if (bool wants = ui::TextField::firstResponder() != nullptr; wants != textInput) {
                textInput = wants;
                if (wants) SDL_StartTextInput();
                else SDL_StopTextInput();
            }
            if (ui::Animator::runningCount() > 0) dirty = true;

            auto window = app.keyWindow();
            // Views invalidate what they change; a frame is drawn only when something did.
            if (window && window->hasInvalidRegion()) dirty = true;
            if ((dirty || exposed) && window) {
                dirty = false;
                const auto& image = renderer.render(*window, scale);
                if (image) {
                    int w = image->pixelWidth(), h = image->pixelHeight();
                    bool fresh = false;
                    if (!sdl.texture || sdl.textureWidth != w || sdl.textureHeight != h) {
                        if (sdl.texture) SDL_DestroyTexture(sdl.texture);
                        sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
                        sdl.textureWidth = w;
                        sdl.textureHeight = h;
                        fresh = true;
                    }
                    // cairo's ARGB32 is SDL's ARGB8888 on little-endian machines. Only the pixels the
                    // frame changed are copied into the texture.
                    cairo_surface_flush(image->surface());
                    const unsigned char* pixels = cairo_image_surface_get_data(image->surface());
                    int stride = cairo_image_surface_get_stride(image->surface());
                    std::vector<ui::PixelRect> changed = renderer.changedPixels();
                    if (fresh) changed.assign(1, ui::PixelRect{0, 0, w, h});
                    for (const auto& r : changed) {
                        SDL_Rect area{r.x, r.y, r.width, r.height};
                        SDL_UpdateTexture(sdl.texture, &area, pixels + size_t(r.y) * stride + size_t(r.x) * 4, stride);
                    }
                    if (!changed.empty() || exposed) {
                        SDL_SetRenderDrawColor(sdl.renderer, 24, 24, 24, 255);
                        SDL_RenderClear(sdl.renderer);
                        SDL_Rect dst{int(box.area.x()), int(box.area.y()), int(box.area.width()), int(box.area.height())};
                        SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, &dst);
                        SDL_RenderPresent(sdl.renderer);
                        firstFrameDrawn();
                    }
                    exposed = false;
                }
            }
        }
        app.terminate();

        // A maximised or full-screen window says nothing about the size the user chose.
        if (!(SDL_GetWindowFlags(sdl.window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))) {
            int ww = 0, wh = 0;
            SDL_GetWindowSize(sdl.window, &ww, &wh);
            if (ww > 0 && wh > 0) memory.sizes[options.device] = {ww, wh};
        }
        memory.device = switchTo.empty() ? options.device : switchTo;
        if (auto saved = memory.save(WindowMemory::file()); !saved)
            foundation::LogString("cannot remember the window size: " + saved.message());
    }
    if (!switchTo.empty()) return restart(switchTo);
    return 0;
}

}  // namespace host

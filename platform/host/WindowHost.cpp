#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/host/Host.h"
#include "platform/host/ViewTree.h"
#include "platform/ui/Animation.h"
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

// The device screen scaled down to fit the desktop (never up beyond its pixel size).
void initialWindowSize(double pointsW, double pointsH, double scale, int& w, int& h) {
    double pw = pointsW * scale, ph = pointsH * scale;
    SDL_Rect usable{0, 0, 0, 0};
    double fit = 1;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        fit = std::min({1.0, (usable.w * 0.95) / pw, (usable.h * 0.9) / ph});
    w = std::max(1, static_cast<int>(std::lround(pw * fit)));
    h = std::max(1, static_cast<int>(std::lround(ph * fit)));
}

// Editing keys go to the field; the characters themselves arrive as text input.
void handleKeyDown(ui::TextField& field, const SDL_Keysym& key) {
    bool ctrl = (key.mod & KMOD_CTRL) != 0;
    switch (key.sym) {
        case SDLK_BACKSPACE: field.handleKey(ui::EditingKey::Backspace); break;
        case SDLK_DELETE: field.handleKey(ui::EditingKey::Delete); break;
        case SDLK_LEFT: field.handleKey(ui::EditingKey::Left); break;
        case SDLK_RIGHT: field.handleKey(ui::EditingKey::Right); break;
        case SDLK_HOME: field.handleKey(ui::EditingKey::Home); break;
        case SDLK_END: field.handleKey(ui::EditingKey::End); break;
        case SDLK_UP: field.handleKey(ui::EditingKey::Up); break;
        case SDLK_DOWN: field.handleKey(ui::EditingKey::Down); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: field.handleKey(ui::EditingKey::Return); break;
        case SDLK_ESCAPE: field.handleKey(ui::EditingKey::Escape); break;
        case SDLK_v:
            if (ctrl && SDL_HasClipboardText()) {
                char* text = SDL_GetClipboardText();
                if (text) {
                    field.insertText(text);
                    SDL_free(text);
                }
            }
            break;
        default: break;
    }
}

}  // namespace

int runWindowHost(const HostOptions& options, const ui::ApplicationDelegateFactory& factory) {
    if (auto applied = applyHostOptions(options); !applied) {
        std::cerr << "tonesmith: " << applied.message() << "\n";
        return 2;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::cerr << "tonesmith: cannot open a window: " << SDL_GetError() << "\n";
        return 1;
    }
    SDLSession sdl;
    auto& screen = ui::Screen::mainScreen();
    double scale = screen.scale();
    ui::Rect bounds = screen.bounds();
    int winW = 0, winH = 0;
    initialWindowSize(bounds.width(), bounds.height(), scale, winW, winH);
    sdl.window = SDL_CreateWindow("Tonesmith", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, winW, winH,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!sdl.window) {
        std::cerr << "tonesmith: cannot open a window: " << SDL_GetError() << "\n";
        return 1;
    }
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!sdl.renderer) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    if (!sdl.renderer) {
        std::cerr << "tonesmith: cannot draw into the window: " << SDL_GetError() << "\n";
        return 1;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_RenderSetLogicalSize(sdl.renderer, static_cast<int>(bounds.width() * scale), static_cast<int>(bounds.height() * scale));

    foundation::RunLoop::main().adoptCurrentThread();
    auto& app = ui::Application::sharedApplication();
    if (!app.launch(factory)) {
        std::cerr << "tonesmith: the application did not finish launching\n";
        return 1;
    }

    ui::Renderer renderer;
    bool running = true, dirty = true, fingerDown = false, exposed = true;
    // SDL starts with text input on; it is on only while a text field has the keyboard.
    SDL_StopTextInput();
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    bool textInput = false;
    // With a logical size set, SDL already reports mouse positions in device pixels.
    auto toPoints = [&](int x, int y) { return ui::Point{x / scale, y / scale}; };

    while (running) {
        auto& loop = foundation::RunLoop::main();
        double delay = loop.nextTimerDelay();
        int timeoutMs = 20;  // posted work from other threads is picked up at least this often
        if (ui::Animator::runningCount() > 0) timeoutMs = 8;
        else if (delay >= 0) timeoutMs = std::clamp(static_cast<int>(delay * 1000), 0, 20);

        SDL_Event e;
        bool got = SDL_WaitEventTimeout(&e, timeoutMs) != 0;
        while (got) {
            auto window = app.keyWindow();
            switch (e.type) {
                case SDL_QUIT:
                    running = false;
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.button == SDL_BUTTON_LEFT && window) {
                        fingerDown = true;
                        window->sendTouch(ui::TouchPhase::Began, toPoints(e.button.x, e.button.y), 0, e.button.clicks);
                    }
                    break;
                case SDL_MOUSEMOTION:
                    if (fingerDown && window) window->sendTouch(ui::TouchPhase::Moved, toPoints(e.motion.x, e.motion.y));
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT && fingerDown && window) {
                        fingerDown = false;
                        window->sendTouch(ui::TouchPhase::Ended, toPoints(e.button.x, e.button.y));
                    }
                    break;
                case SDL_MOUSEWHEEL:
                    // ctrl+wheel pinches the scroll view under the pointer.
                    if ((SDL_GetModState() & KMOD_CTRL) && window && e.wheel.y != 0) {
                        int mx = 0, my = 0;
                        SDL_GetMouseState(&mx, &my);
                        ui::Point p = toPoints(mx, my);
                        std::shared_ptr<ui::ScrollView> scroll;
                        for (auto v = window->hitTest(p); v && !scroll; v = v->superview())
                            scroll = std::dynamic_pointer_cast<ui::ScrollView>(v);
                        if (scroll) {
                            double factor = std::pow(1.1, e.wheel.y);
                            scroll->zoomBy(factor, scroll->convertPointFromView(p, nullptr));
                        }
                    }
                    break;
                case SDL_TEXTINPUT:
                    if (auto field = ui::TextField::firstResponder()) field->insertText(e.text.text);
                    break;
                case SDL_KEYDOWN:
                    if (auto field = ui::TextField::firstResponder()) handleKeyDown(*field, e.key.keysym);
                    break;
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
                    SDL_RenderClear(sdl.renderer);
                    SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr);
                    SDL_RenderPresent(sdl.renderer);
                }
                exposed = false;
            }
        }
    }
    app.terminate();
    return 0;
}

}  // namespace host

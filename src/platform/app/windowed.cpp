// The windowed driver. Sections:
//   1. the SDL input source      SDL events -> raw input events (pixels, y up)
//   2. desktop device services   rumble or a log line, clipboard, the link opener
//   3. audio output              the SDL audio device pulling the mixer
//   4. the window                SDL window + GLES 3 context, or one clear failure line
//   5. RunWindowed               the frame loop; the screenshot mode
#include "platform/app/windowed.h"

#include "platform/app/engine.h"
#include "platform/app/ad_overlay.h"
#include "platform/app/scenario.h"
#include "platform/app/shots.h"
#include "platform/audio/audio_system.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/graphics/texture.h"
#include "platform/input/input.h"
#include "platform/core/screen.h"
#include "platform/render/render_device.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui.h"

#include <SDL.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tc {

RenderDevice::Factory RenderDevice::factory = nullptr;

namespace {

// ---- 1. the SDL input source -------------------------------------------------------------

// Our key code for an SDL key: printable keys share their ASCII codes, the rest map by
// name. Unknown keys give None.
KeyCode KeyFromSdl(SDL_Keycode k) {
    if ((k >= 'a' && k <= 'z') || (k >= '0' && k <= '9') || k == SDLK_BACKSPACE || k == SDLK_TAB || k == SDLK_RETURN ||
        k == SDLK_ESCAPE || k == SDLK_SPACE || k == SDLK_DELETE || (k >= 33 && k <= 64) || (k >= 91 && k <= 96))
        return KeyCode(k);
    switch (k) {
        case SDLK_CLEAR: return KeyCode::Clear;
        case SDLK_PAUSE: return KeyCode::Pause;
        case SDLK_KP_0: return KeyCode::Keypad0;
        case SDLK_KP_1: return KeyCode::Keypad1;
        case SDLK_KP_2: return KeyCode::Keypad2;
        case SDLK_KP_3: return KeyCode::Keypad3;
        case SDLK_KP_4: return KeyCode::Keypad4;
        case SDLK_KP_5: return KeyCode::Keypad5;
        case SDLK_KP_6: return KeyCode::Keypad6;
        case SDLK_KP_7: return KeyCode::Keypad7;
        case SDLK_KP_8: return KeyCode::Keypad8;
        case SDLK_KP_9: return KeyCode::Keypad9;
        case SDLK_KP_PERIOD: return KeyCode::KeypadPeriod;
        case SDLK_KP_DIVIDE: return KeyCode::KeypadDivide;
        case SDLK_KP_MULTIPLY: return KeyCode::KeypadMultiply;
        case SDLK_KP_MINUS: return KeyCode::KeypadMinus;
        case SDLK_KP_PLUS: return KeyCode::KeypadPlus;
        case SDLK_KP_ENTER: return KeyCode::KeypadEnter;
        case SDLK_KP_EQUALS: return KeyCode::KeypadEquals;
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_INSERT: return KeyCode::Insert;
        case SDLK_HOME: return KeyCode::Home;
        case SDLK_END: return KeyCode::End;
        case SDLK_PAGEUP: return KeyCode::PageUp;
        case SDLK_PAGEDOWN: return KeyCode::PageDown;
        case SDLK_F1: return KeyCode::F1;
        case SDLK_F2: return KeyCode::F2;
        case SDLK_F3: return KeyCode::F3;
        case SDLK_F4: return KeyCode::F4;
        case SDLK_F5: return KeyCode::F5;
        case SDLK_F6: return KeyCode::F6;
        case SDLK_F7: return KeyCode::F7;
        case SDLK_F8: return KeyCode::F8;
        case SDLK_F9: return KeyCode::F9;
        case SDLK_F10: return KeyCode::F10;
        case SDLK_F11: return KeyCode::F11;
        case SDLK_F12: return KeyCode::F12;
        case SDLK_F13: return KeyCode::F13;
        case SDLK_F14: return KeyCode::F14;
        case SDLK_F15: return KeyCode::F15;
        case SDLK_NUMLOCKCLEAR: return KeyCode::Numlock;
        case SDLK_CAPSLOCK: return KeyCode::CapsLock;
        case SDLK_SCROLLLOCK: return KeyCode::ScrollLock;
        case SDLK_RSHIFT: return KeyCode::RightShift;
        case SDLK_LSHIFT: return KeyCode::LeftShift;
        case SDLK_RCTRL: return KeyCode::RightControl;
        case SDLK_LCTRL: return KeyCode::LeftControl;
        case SDLK_RALT: return KeyCode::RightAlt;
        case SDLK_LALT: return KeyCode::LeftAlt;
        case SDLK_LGUI: return KeyCode::LeftCommand;
        case SDLK_RGUI: return KeyCode::RightCommand;
        case SDLK_MODE: return KeyCode::AltGr;
        case SDLK_HELP: return KeyCode::Help;
        case SDLK_PRINTSCREEN: return KeyCode::Print;
        case SDLK_SYSREQ: return KeyCode::SysReq;
        case SDLK_MENU: return KeyCode::Menu;
        default: return KeyCode::None;
    }
}

// Collects SDL events between polls. Window coordinates (top-left origin, window
// points) become drawable pixels with y up, so high-DPI windows agree with the renderer.
class SdlInput final : public InputSource {
public:
    void SetScale(int windowW, int windowH, int drawableW, int drawableH) {
        sx_ = windowW > 0 ? float(drawableW) / float(windowW) : 1.0f;
        sy_ = windowH > 0 ? float(drawableH) / float(windowH) : 1.0f;
        drawW_ = drawableW;
        drawH_ = drawableH;
    }

    void Feed(const SDL_Event& e) {
        using K = RawInputEvent::Kind;
        switch (e.type) {
            case SDL_KEYDOWN:
                if (!e.key.repeat)
                    if (KeyCode k = KeyFromSdl(e.key.keysym.sym); k != KeyCode::None) push(K::KeyDown, int(k));
                break;
            case SDL_KEYUP:
                if (KeyCode k = KeyFromSdl(e.key.keysym.sym); k != KeyCode::None) push(K::KeyUp, int(k));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID) push(K::MouseMove, 0, point(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (e.button.which == SDL_TOUCH_MOUSEID) break;
                int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                        : e.button.button == SDL_BUTTON_MIDDLE                                       ? 2
                                                                                                     : int(e.button.button) - 1;
                if (b >= kMouseButtons) break;
                push(K::MouseMove, 0, point(e.button.x, e.button.y));
                push(e.type == SDL_MOUSEBUTTONDOWN ? K::MouseDown : K::MouseUp, b);
                break;
            }
            case SDL_MOUSEWHEEL: {
                float dy = float(e.wheel.y), dx = float(e.wheel.x);
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
                push(K::Scroll, 0, {dx, dy});
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // Finger positions are fractions of the window, top-left origin.
                Vector2 p{e.tfinger.x * float(drawW_), (1.0f - e.tfinger.y) * float(drawH_)};
                K kind = e.type == SDL_FINGERDOWN ? K::TouchBegin : e.type == SDL_FINGERUP ? K::TouchEnd : K::TouchMove;
                push(kind, fingerId(e.tfinger.fingerId, e.type == SDL_FINGERUP), p);
                break;
            }
            default: break;
        }
    }

    void Poll(RawInputState& state) override {
        state.events.insert(state.events.end(), queue_.begin(), queue_.end());
        queue_.clear();
    }

private:
    Vector2 point(int x, int y) const { return {float(x) * sx_, float(drawH_) - float(y) * sy_}; }
    void push(RawInputEvent::Kind kind, int code, Vector2 value = {0, 0}) { queue_.push_back({kind, code, value}); }
    // SDL finger ids are large numbers; the game sees small ones, reused once lifted.
    int fingerId(SDL_FingerID id, bool lifting) {
        for (size_t i = 0; i < fingers_.size(); ++i)
            if (fingers_[i] == id) {
                if (lifting) fingers_[i] = -1;
                return int(i);
            }
        for (size_t i = 0; i < fingers_.size(); ++i)
            if (fingers_[i] == -1) {
                fingers_[i] = lifting ? -1 : id;
                return int(i);
            }
        fingers_.push_back(lifting ? -1 : id);
        return int(fingers_.size() - 1);
    }

    std::vector<RawInputEvent> queue_;
    std::vector<SDL_FingerID> fingers_;
    float sx_ = 1, sy_ = 1;
    int drawW_ = 1, drawH_ = 1;
};

// ---- 2. desktop device services ------------------------------------------------------------

// A phone's services on a desktop: vibration rumbles a connected game pad (or says once
// in the log that there is none), the share text goes to the clipboard with a toast that
// says so, links open in the browser (or, without one, go to the clipboard with a toast
// that says why). Every request is still recorded, as in headless runs.
// Whether the desktop has a program that opens links: on Linux and the BSDs SDL runs
// xdg-open, and its own answer says only that it could start a process.
bool HasLinkOpener() {
#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        if (!dir.empty() && access((std::string(dir) + "/xdg-open").c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return false;
#else
    return true;
#endif
}

class DesktopDevice final : public HeadlessDevice {
public:
    ~DesktopDevice() override {
        if (pad_) SDL_GameControllerClose(pad_);
    }
    void Vibrate(int ms) override {
        HeadlessDevice::Vibrate(ms);
        if (ms <= 0) return;
        if (!pad_)
            for (int i = 0; i < SDL_NumJoysticks() && !pad_; ++i)
                if (SDL_IsGameController(i)) pad_ = SDL_GameControllerOpen(i);
        if (pad_ && SDL_GameControllerRumble(pad_, 0x7fff, 0x7fff, Uint32(ms)) == 0) return;
        // Said once: a line for every press and release would bury the rest of the log.
        if (!toldNoRumble_)
            Log::Info("Vibration ({} ms) has no game pad to rumble on this computer; further requests are not logged",
                      ms);
        toldNoRumble_ = true;
    }
    void Share(const ShareRequest& r) override {
        HeadlessDevice::Share(r);
        if (SDL_SetClipboardText(r.text.c_str()) == 0) {
            Log::Info("Share text copied to the clipboard");
            ShowToast("Copied to clipboard");
        } else {
            ShowToast("Sharing is not available here");
        }
    }
    void OpenURL(const std::string& url) override {
        HeadlessDevice::OpenURL(url);
        // The facade lets through absolute URLs only; SDL hands it to the desktop's opener
        // as one argument, never through a shell.
        // SDL hands links to the desktop's opener and cannot tell when there is none, so
        // look for it first. Without one: say so, and hand the link over.
        if (HasLinkOpener() && SDL_OpenURL(url.c_str()) == 0) return;
        Log::Warning("Cannot open {}: {}", url, HasLinkOpener() ? SDL_GetError() : "no program to open links");
        ShowToast(SDL_SetClipboardText(url.c_str()) == 0 ? "Could not open the link: copied to clipboard"
                                                         : "Could not open the link");
    }

private:
    SDL_GameController* pad_ = nullptr;
    bool toldNoRumble_ = false;
};

// ---- 3. audio output -------------------------------------------------------------------------

// The SDL audio device, pulling the engine's mixer from its callback thread. Without
// a device the game runs silent and the frame keeps advancing the mixer as in headless
// runs. The device must close before the engine (and its mixer) goes.
class AudioOutput {
public:
    ~AudioOutput() { Close(); }
    void Open(AudioSystem* mixer) {
        if (!mixer) return;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Log::Warning("No audio: {}", SDL_GetError());
            return;
        }
        up_ = true;
        SDL_AudioSpec want{};
        want.freq = AudioSystem::kSampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = AudioSystem::kChannels;
        want.samples = 512;
        want.userdata = mixer;
        want.callback = [](void* user, Uint8* stream, int len) {
            static_cast<AudioSystem*>(user)->Mix(reinterpret_cast<float*>(stream),
                                                 len / int(sizeof(float) * AudioSystem::kChannels));
        };
        // SDL converts to whatever the device takes: the mixer always sees 48 kHz stereo float.
        dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!dev_) {
            Log::Warning("No audio device: {}", SDL_GetError());
            return;
        }
        mixer_ = mixer;
        mixer_->SetDeviceDriven(true);
        SDL_PauseAudioDevice(dev_, 0);
    }
    void Pause(bool on) {
        if (dev_) SDL_PauseAudioDevice(dev_, on ? 1 : 0);
    }
    void Close() {
        if (dev_) SDL_CloseAudioDevice(dev_);
        if (mixer_) mixer_->SetDeviceDriven(false);
        dev_ = 0;
        mixer_ = nullptr;
        if (up_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        up_ = false;
    }

private:
    SDL_AudioDeviceID dev_ = 0;
    AudioSystem* mixer_ = nullptr;
    bool up_ = false;
};

// ---- 4. the window ------------------------------------------------------------------------

// The process's heap, set once before the first window starts the renderer's threads.
// Large blocks (rendered sounds, the software renderer's pictures and buffers) are mapped
// and unmapped whole, so their memory goes back to the system when they go: glibc would
// otherwise raise that threshold at the first large free and keep later blocks in its
// heaps. And every thread allocates from one heap: the renderer's workers, the sound
// worker and the audio callback allocate little, and a heap of their own would keep
// whatever they once freed (together about 10 MB of the play scene's memory).
void SetUpHeap() {
#ifdef __GLIBC__
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_ARENA_MAX, 1);
        return true;
    }();
    (void)done;
#endif
}

struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    bool videoUp = false;

    ~Window() {
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        if (videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    }

    // Opens the window with a GLES 3 context. Offscreen runs fall back to SDL's
    // offscreen driver (EGL without a display) when no display can be opened.
    bool Open(const WindowedOptions& o, bool offscreen, std::string& error) {
        SetUpHeap();
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // our input makes the mouse from touches
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
        videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0;
        if (!videoUp && offscreen) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
            videoUp = SDL_VideoInit("offscreen") == 0;
        }
        if (!videoUp) {
            error = SDL_GetError();
            return false;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // The renderer draws straight into the window when it can (it needs depth there;
        // 16 bits hold the toys on the cube apart at the cameras' distances).
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (offscreen) flags |= SDL_WINDOW_HIDDEN;
        else if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window = SDL_CreateWindow("Toycube", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height, flags);
        if (!window) {
            error = SDL_GetError();
            return false;
        }
        gl = SDL_GL_CreateContext(window);
        if (!gl) {
            error = std::string("no OpenGL ES 3 context: ") + SDL_GetError();
            return false;
        }
        SDL_GL_MakeCurrent(window, gl);
        if (!offscreen && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
        if (offscreen) SDL_GL_SetSwapInterval(0);
        return true;
    }

    void DrawableSize(int& w, int& h) const {
        SDL_GL_GetDrawableSize(window, &w, &h);
        if (w <= 0 || h <= 0) SDL_GetWindowSize(window, &w, &h);
    }
};

void FailLine(const std::string& why) {
    std::fprintf(stderr,
                 "toycube: cannot open a window (%s); run without a display with "
                 "--headless --scenario FILE, or --screenshot FILE --frames N\n",
                 why.c_str());
}

// The screen size everyone reads: cameras, the interface, input.
void SetScreen(SdlInput& input, const Window& w) {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(w.window, &ww, &wh);
    w.DrawableSize(dw, dh);
    Screen::SetSize(dw, dh);
    Ui::SetScreenSize(Screen::width(), Screen::height());
    input.SetScale(ww, wh, dw, dh);
}

// Ties the renderer into an engine's frame (step 9) and sets the screen. A scripted run
// keeps the engine's scripted input source, so its input steps reach the game.
enum class InputFrom { Window, Script };
void Attach(Engine& engine, RenderDevice& device, SdlInput& input, const Window& w, InputFrom from = InputFrom::Window) {
    Input::SetSource(from == InputFrom::Window ? static_cast<InputSource*>(&input) : nullptr);
    SetScreen(input, w);
    ShowAdsInWindow(false);
    engine.hooks.render.Add("renderer", [&device] {
        if (shots::Drawing()) device.Render(Screen::width(), Screen::height());
    });
}

bool StartScene(const std::string& wanted) {
    std::string start = wanted;
    if (start.empty() && SceneManager::sceneCountInBuildSettings() > 0) start = SceneManager::buildList()[0];
    if (start.empty()) {
        std::fputs("toycube: no scene to start (the build list is empty)\n", stderr);
        return false;
    }
    if (!SceneManager::LoadNow(start)) {
        std::fprintf(stderr, "toycube: the scene \"%s\" did not load (see the log)\n", start.c_str());
        return false;
    }
    return true;
}

int WriteScreenshot(RenderDevice& device, const std::string& path) {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    std::string error;
    if (!device.ReadPixels(px, w, h) || !Textures::SavePng(path, w, h, px.data(), &error)) {
        std::fprintf(stderr, "toycube: cannot write the screenshot %s%s%s\n", path.c_str(), error.empty() ? "" : ": ",
                     error.c_str());
        return 1;
    }
    return 0;
}

// The screenshot of a scenario: its steps, then `frames` more frames, in its own engine.
int ScenarioScreenshot(const WindowedOptions& o, RenderDevice& device, SdlInput& input, const Window& w) {
    std::ifstream in(o.scenarioPath);
    if (!in) {
        std::fprintf(stderr, "toycube: cannot read the scenario %s\n", o.scenarioPath.c_str());
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    nlohmann::json scenario = nlohmann::json::parse(ss.str(), nullptr, false, true);
    if (scenario.is_discarded() || !scenario.is_object()) {
        std::fprintf(stderr, "toycube: the scenario %s is not a JSON object\n", o.scenarioPath.c_str());
        return 2;
    }
    if (!o.startScene.empty()) scenario["start_scene"] = o.startScene;
    if (!scenario.contains("steps")) scenario["steps"] = nlohmann::json::array();
    if (o.frames > 0 && scenario["steps"].is_array()) scenario["steps"].push_back({{"frames", o.frames}});
    std::string shotsFolder = o.shotsFolder;
    if (shotsFolder.empty()) shotsFolder = std::filesystem::absolute(o.screenshotPath).parent_path().string();
    std::error_code ec;
    std::filesystem::create_directories(shotsFolder, ec);
    shots::SetTarget(&device, shotsFolder);
    nlohmann::json report;
    int code = Scenario::Run(scenario, report, o.userDataFolder, [&](Engine& engine) {
        Attach(engine, device, input, w, InputFrom::Script);
        if (o.setup) o.setup(engine);
    });
    shots::SetTarget(nullptr, {});
    Input::SetSource(nullptr);
    HideAdsInWindow();
    std::string text = report.dump(2);
    if (!o.reportPath.empty()) {
        std::ofstream out(o.reportPath);
        out << text << "\n";
    } else if (code != 0) {
        std::fputs(text.c_str(), stderr);
    }
    int shot = WriteScreenshot(device, o.screenshotPath);
    return code != 0 ? code : shot;
}

}  // namespace

// ---- offscreen views -----------------------------------------------------------------------------

struct OffscreenView::State {
    Window window;
    std::unique_ptr<RenderDevice> device;
    SdlInput input;
};

OffscreenView::OffscreenView() = default;
OffscreenView::~OffscreenView() { Close(); }

bool OffscreenView::Open(int width, int height, Antialias antialias, std::string& error) {
    Close();
    if (!RenderDevice::factory) {
        error = "this build has no renderer";
        return false;
    }
    s_ = std::make_unique<State>();
    WindowedOptions o;
    o.width = width;
    o.height = height;
    if (!s_->window.Open(o, true, error)) {
        s_.reset();
        return false;
    }
    s_->device = RenderDevice::factory();
    if (!s_->device->Init(s_->window.window, antialias, error)) {
        s_.reset();
        return false;
    }
    return true;
}

void OffscreenView::Attach(Engine& engine) { tc::Attach(engine, *s_->device, s_->input, s_->window); }

RenderDevice& OffscreenView::device() { return *s_->device; }

void OffscreenView::Close() {
    if (!s_) return;
    if (s_->device) s_->device->Shutdown();
    Input::SetSource(nullptr);
    HideAdsInWindow();
    s_.reset();
}

// ---- 5. RunWindowed ---------------------------------------------------------------------------

namespace {

// The game in the window until it is closed or the game quits (Esc is the game's own
// back key: it quits from the first screen).
int Play(const WindowedOptions& o, RenderDevice& device, SdlInput& input, const Window& w) {
    std::unique_ptr<DeviceServices> headless = Device::Install(std::make_unique<DesktopDevice>());
    int code = 0;
    {
        AudioOutput audio;  // closes before the engine's mixer goes
        // Sounds render on a worker as scenes name them, so no frame waits for a song.
        AudioClip::SetBackgroundRendering(true);
        // The log goes to its file; no report reads lines back, so none are kept in memory.
        Log::SetCapture(false);
        Log::ClearCapture();
        Engine engine(EngineOptions{o.userDataFolder, true, /*recordEvents=*/false});
        Attach(engine, device, input, w);
        ShowAdsInWindow(true);  // the player closes full-screen ads
        Input::setSimulateTouchesWithMouse(true);  // a mouse drag turns what a finger turns
        audio.Open(AudioSystem::Current());
        if (o.setup) o.setup(engine);
        bool running = StartScene(o.startScene);
        if (!running) code = 2;
        Uint64 last = SDL_GetPerformanceCounter();
        while (running) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT) running = false;
                else if (e.type == SDL_WINDOWEVENT) {
                    switch (e.window.event) {
                        case SDL_WINDOWEVENT_SIZE_CHANGED: SetScreen(input, w); break;
                        case SDL_WINDOWEVENT_FOCUS_LOST:
                            audio.Pause(true);
                            engine.FocusLost();
                            break;
                        case SDL_WINDOWEVENT_FOCUS_GAINED: audio.Pause(false); break;
                        default: break;
                    }
                } else if (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.sym == SDLK_F11) {
                    bool full = SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                    SetScreen(input, w);
                }
                input.Feed(e);
            }
            if (!running) break;
            // A minimised window shows nothing: wait for it to come back.
            if (SDL_GetWindowFlags(w.window) & SDL_WINDOW_MINIMIZED) {
                SDL_WaitEventTimeout(nullptr, 100);
                last = SDL_GetPerformanceCounter();
                continue;
            }
            // The layout follows the drawable whatever changed it (F11 either way, a window
            // manager's resize, a move to a screen of another density), event or not.
            int dw = 0, dh = 0;
            w.DrawableSize(dw, dh);
            if (dw != Screen::width() || dh != Screen::height()) SetScreen(input, w);
            Uint64 now = SDL_GetPerformanceCounter();
            double dt = double(now - last) / double(SDL_GetPerformanceFrequency());
            last = now;
            engine.Frame(dt);
            device.Present();
            SDL_GL_SwapWindow(w.window);
            if (engine.quitting() || Device::QuitRequested()) running = false;
        }
        audio.Close();
        engine.Quit();  // commits the preferences
        Input::SetSource(nullptr);
        HideAdsInWindow();
    }
    Device::Install(std::move(headless));
    Log::SetCapture(true);
    return code;
}

// The start scene for `frames` fixed frames, in a user data folder of its own (a
// screenshot shows the game as a new player sees it and leaves the player's data alone).
int Screenshot(const WindowedOptions& o, RenderDevice& device, SdlInput& input, const Window& w) {
    std::string folder = o.userDataFolder;
    std::error_code ec;
    if (folder.empty()) {
        folder = (std::filesystem::temp_directory_path() / ("toycube-screenshot-" + std::to_string(getpid()) + "-" + std::to_string(SDL_GetTicks64()))).string();
        std::filesystem::remove_all(folder, ec);
    }
    int code = 0;
    {
        Engine engine(EngineOptions{folder, false});
        Attach(engine, device, input, w);
        if (o.setup) o.setup(engine);
        code = StartScene(o.startScene) ? 0 : 2;
        for (int i = 0; code == 0 && i < o.frames && !engine.quitting(); ++i) engine.Frame(1.0 / 60.0);
        if (code == 0) code = WriteScreenshot(device, o.screenshotPath);
        Input::SetSource(nullptr);
        HideAdsInWindow();
    }
    if (o.userDataFolder.empty()) std::filesystem::remove_all(folder, ec);
    return code;
}

}  // namespace

int RunWindowed(const WindowedOptions& o) {
    const bool offscreen = !o.screenshotPath.empty();
    if (!RenderDevice::factory) {
        std::fputs("toycube: this build has no renderer; use --headless --scenario FILE\n", stderr);
        return 2;
    }
    Window w;
    std::string error;
    if (!w.Open(o, offscreen, error)) {
        FailLine(error);
        return 3;
    }
    std::unique_ptr<RenderDevice> device = RenderDevice::factory();
    if (!device->Init(w.window, o.antialias, error)) {
        FailLine(error);
        return 3;
    }
    SdlInput input;
    int code = !offscreen                ? Play(o, *device, input, w)
               : o.scenarioPath.empty() ? Screenshot(o, *device, input, w)
                                         : ScenarioScreenshot(o, *device, input, w);
    device->Shutdown();
    return code;
}

}  // namespace tc

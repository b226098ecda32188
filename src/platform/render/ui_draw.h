// Interface drawing: the canvases and the immediate-mode pass, through Dear ImGui draw
// lists, over the scene.
//
// Every visible element of Ui::Elements() is drawn in order at canvas scale: images
// (textures, or crisp vector shapes for the procedural pictures "rounded", "pill",
// "circle" and "white"), filled images (level bars, radial timers), texts in DejaVu Sans
// with their alignment and word wrap, and controls tinted by their state (pressed
// darker and lower, disabled faded). Then the commands of the immediate-mode pass
// (GUI::Commands): labels, boxes and buttons. ImGui here only draws; the interface's
// presses go through Ui and GUI. Depends on Dear ImGui and its OpenGL3 backend, ui/.
#pragma once

#include <string>
#include <unordered_map>

struct SDL_Window;
struct ImFont;

namespace tc {

class Texture;
struct UiElement;

class UiDraw {
public:
    bool Init(SDL_Window* window, std::string& error);
    // Draws into the bound framebuffer of this size.
    void Draw(int width, int height);
    void Shutdown();

private:
    void drawImage(const UiElement& e, int height);
    void drawText(const UiElement& e, int height);
    void drawGui(int height);
    ImFont* font(float pixels, bool bold) const;
    void keepAtlasSmall();

    bool live_ = false;
    ImFont* regular_[2] = {nullptr, nullptr};  // small and large bakes
    ImFont* bold_ = nullptr;
};

}  // namespace tc

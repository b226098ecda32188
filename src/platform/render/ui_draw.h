// Interface drawing: the canvases and the immediate-mode pass, through Dear ImGui draw
// lists, over the scene.
//
// Every visible element of Ui::Elements() is drawn in order at canvas scale: images
// (textures, or crisp vector shapes for the procedural pictures "rounded", "pill",
// "circle" and "white"), filled images (level bars, radial timers), texts in DejaVu Sans
// with their alignment and word wrap, and controls tinted by their state (pressed
// darker and lower, disabled faded). Then the commands of the immediate-mode pass
// (GUI::Commands): labels, boxes and buttons. ImGui here only draws; the interface's
// presses go through Ui and GUI.
//
// A frame is laid out first (Build), then drawn (Draw), whole or inside rectangles. Build
// also keeps, for every element and command, a fingerprint of what it draws (its
// vertices, triangles, picture and clip) and the pixels it covers; Changes hands the
// renderer the places where this frame's interface differs from the last one's (see
// gl_device.cpp). Depends on Dear ImGui and its OpenGL3 backend, ui/.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Window;
struct ImFont;
struct ImDrawCmd;

namespace tc {

class Texture;
struct UiElement;

// A rectangle of the picture in whole pixels, as GL counts them (0 at the bottom), x1
// and y1 one past its last column and row.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long long area() const { return empty() ? 0 : (long long)(x1 - x0) * (y1 - y0); }
    bool Overlaps(const PixelRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    PixelRect Union(const PixelRect& o) const;
    PixelRect Intersect(const PixelRect& o) const;
    bool operator==(const PixelRect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

class UiDraw {
public:
    UiDraw();
    ~UiDraw();  // (out of line: the saved commands are an ImGui type)
    bool Init(SDL_Window* window, std::string& error);
    // Lays out this frame's interface for a framebuffer of this size.
    void Build(int width, int height);
    // Adds to `out` the rectangles whose interface pixels may differ from the last frame
    // built: where each element or command that changed, appeared, went or moved in the
    // drawing order was, and is. False when that cannot be told (nothing to compare with).
    bool Changes(std::vector<PixelRect>& out) const;
    // Draws what Build laid out into the bound framebuffer: all of it, or only inside
    // these rectangles (none: nothing).
    void Draw();
    void Draw(const std::vector<PixelRect>& inside);
    void Shutdown();

private:
    // What one element or command drew: a fingerprint and the pixels it covers.
    struct Piece {
        uint64_t key;
        PixelRect rect;
    };
    void mark();  // a piece starts here
    void closePieces();
    void drawImage(const UiElement& e, int height);
    void drawText(const UiElement& e, int height);
    void drawGui(int height);
    ImFont* font(float pixels, bool bold) const;
    void keepAtlasSmall();

    bool live_ = false;
    int width_ = 0, height_ = 0;
    // This frame's pieces and the last frame's; where each piece starts in the
    // foreground list (vertices, indices), and what its picture's contents are.
    struct Mark {
        int vtx, idx;
        uint64_t salt;
    };
    std::vector<Mark> marks_;
    std::vector<Piece> pieces_, lastPieces_;
    bool lastValid_ = false;
    int lastWidth_ = 0, lastHeight_ = 0;
    uint64_t salt_ = 0;  // the version of the picture the current element draws
    // The draw lists' own commands while they are drawn inside rectangles, and where
    // each list's start.
    std::vector<ImDrawCmd> saved_;
    std::vector<size_t> listStart_;
    ImFont* regular_[2] = {nullptr, nullptr};  // small and large bakes
    ImFont* bold_ = nullptr;
};

}  // namespace tc

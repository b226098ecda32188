// Interface layout: canvases and rect transforms.
//
// A Canvas is the root of one interface screen. It is designed at a reference
// resolution (portrait 1080 x 1920) and scaled to the real screen by one factor; by
// default the factor fits the whole reference rectangle on the screen (it matches the
// width on screens relatively taller than the reference and the height on screens
// relatively wider), and a canvas can be told to always match the width or the height.
//
// A RectTransform places an element inside its parent's rectangle, in canvas units:
// the anchors pick a box in the parent (fractions of its size), sizeDelta is how much
// larger than that box the element is, and anchoredPosition moves the pivot away from
// its place in the box. The object's Transform adds on top: its local position moves the
// element (canvas units of the parent), its local scale scales it about the pivot, and
// its rotation about z is reported to the renderer (layout and hit tests ignore it).
// Objects without a RectTransform under a canvas take their parent's rectangle.
//
// Screen rectangles are pixels with the origin at the bottom left and y up. They are
// computed when asked, from the parents; nothing is cached. Depends on core and the
// screen size (core/screen.h).
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace tc {

// An axis-aligned rectangle: x and y are its lowest corner on both axes.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
    constexpr float xMax() const { return x + width; }
    constexpr float yMax() const { return y + height; }
    constexpr Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    // Edges on the low side are inside, on the high side outside, so that rectangles
    // that share an edge never both contain a point.
    constexpr bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool operator==(const Rect&) const = default;
};

class Canvas;

class RectTransform final : public Component {
public:
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 sizeDelta{100, 100};
    Vector2 anchoredPosition{0, 0};

    // Stretches over the whole parent (anchors 0..1, no size difference, centred).
    void StretchToParent();

    // The rectangle on the screen, in pixels (bottom-left origin), or an empty rectangle
    // when the element is on no canvas.
    Rect screenRect() const;
    // The size in canvas units, as laid out in the parent.
    Vector2 size() const;
    // The canvas this element belongs to (the nearest one above it), or null.
    Canvas* canvas() const;
};

class Canvas final : public Component {
public:
    enum class Match { Fit, Width, Height };

    Vector2 referenceResolution{1080, 1920};
    Match match = Match::Fit;
    // Canvases with a higher order are drawn later (on top) and hit first.
    int sortingOrder = 0;

    // Screen pixels per canvas unit for the current screen.
    float scaleFactor() const;
    // The canvas size in canvas units (the screen divided by the scale factor).
    Vector2 size() const;

    void OnEnable() override;
    void OnDisable() override;
};

// ---- layout math, shared by the walk and by single queries ----------------------------

// Where an element is: screen = origin + local * scale (componentwise, no rotation).
struct UiFrame {
    Vector2 origin{0, 0};
    Vector2 scale{1, 1};
    Rect local;          // the element's rectangle in its own units (pivot at 0, 0)
    float rotation = 0;  // degrees about the view axis, summed over the parents

    Rect screenRect() const;
    // The frame of a child placed by `rt` (null: the child takes this rectangle).
    UiFrame Child(const RectTransform* rt, const Transform& t) const;
    // The frame of a canvas: its whole screen.
    static UiFrame OfCanvas(const Canvas& canvas);
};

}  // namespace tc

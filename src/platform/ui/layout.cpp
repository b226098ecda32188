/*
 * Turns anchors, pivots and scales into pixel rectangles. A child's UiFrame holds the position of
 * its pivot in pixels, the accumulated scale, and its rectangle in its own units measured from
 * that pivot. frameOf climbs to the topmost canvas and applies Child once per level on the way
 * back down. No result is kept, so each size or screen rectangle asked for walks the parents
 * again.
 */
#include "platform/ui/layout.h"

#include "platform/core/gameobject.h"
#include "platform/core/screen.h"
#include "platform/scene/registry.h"
#include "platform/ui/ui.h"

#include <algorithm>

namespace tc {

// ---- frames -------------------------------------------------------------------------------

Rect UiFrame::screenRect() const {
    float x0 = origin.x + local.x * scale.x, x1 = origin.x + local.xMax() * scale.x;
    float y0 = origin.y + local.y * scale.y, y1 = origin.y + local.yMax() * scale.y;
    // A negative scale swaps the corners, hence min and abs: origin 100, local -10 to 10 and scale
    // -2 give 120 and 80, so x is 80 and the width 40. Rotation is not applied here.
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

UiFrame UiFrame::Child(const RectTransform* rt, const Transform& t) const {
    // An object without a RectTransform passes its parent's frame on unchanged; its own position
    // and scale are not used.
    if (!rt) return *this;
    const Rect& p = local;
    float ax0 = p.x + rt->anchorMin.x * p.width, ax1 = p.x + rt->anchorMax.x * p.width;
    float ay0 = p.y + rt->anchorMin.y * p.height, ay1 = p.y + rt->anchorMax.y * p.height;
    // sizeDelta is added to the span between the anchors. In a parent 200 wide, anchors 0 and 1
    // with -20 give 180, while both anchors at 0.5 with 50 give exactly 50.
    float w = ax1 - ax0 + rt->sizeDelta.x, h = ay1 - ay0 + rt->sizeDelta.y;
    Vector3 lp = t.localPosition(), ls = t.localScale();
    Vector2 at{ax0 + (ax1 - ax0) * rt->pivot.x + rt->anchoredPosition.x + lp.x,
               ay0 + (ay1 - ay0) * rt->pivot.y + rt->anchoredPosition.y + lp.y};
    UiFrame c;
    // The position uses the parent's scale alone; the object's own scale enters below and so acts
    // about its pivot.
    c.origin = origin + at * scale;
    c.scale = scale * Vector2(ls.x, ls.y);
    c.local = Rect(-w * rt->pivot.x, -h * rt->pivot.y, w, h);
    c.rotation = rotation;
    if (t.localRotation() != Quaternion(1, 0, 0, 0)) {
        float z = t.localEulerAngles().z;
        // Angles above 180 are taken as negative turns, so 350 adds -10.
        c.rotation += z > 180 ? z - 360 : z;
    }
    return c;
}

UiFrame UiFrame::OfCanvas(const Canvas& canvas) {
    UiFrame f;
    float s = canvas.scaleFactor();
    Vector2 size = canvas.size();
    f.scale = {s, s};
    f.local = Rect(0, 0, size.x, size.y);
    return f;
}

// ---- rect transforms ---------------------------------------------------------------------

void RectTransform::StretchToParent() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    pivot = {0.5f, 0.5f};
    sizeDelta = {0, 0};
    anchoredPosition = {0, 0};
}

// The frame of an object, from its canvas down. False when it is on no canvas.
static bool frameOf(const GameObject& go, UiFrame& out) {
    const Transform* t = go.transform();
    // Only a canvas with no other canvas above it starts a frame; a nested one is laid out like
    // any child.
    if (const Canvas* c = go.GetComponent<Canvas>();
        c && (!t->parent() || !t->parent()->gameObject()->GetComponentInParent<Canvas>())) {
        out = UiFrame::OfCanvas(*c);
        return true;
    }
    if (!t->parent()) return false;
    UiFrame parent;
    if (!frameOf(*t->parent()->gameObject(), parent)) return false;
    out = parent.Child(go.GetComponent<RectTransform>(), *t);
    return true;
}

Rect RectTransform::screenRect() const {
    UiFrame f;
    return frameOf(*gameObject(), f) ? f.screenRect() : Rect();
}

Vector2 RectTransform::size() const {
    UiFrame f;
    // The size is in canvas units, not pixels. Off a canvas there is no parent rectangle to
    // stretch against, so sizeDelta alone is returned.
    return frameOf(*gameObject(), f) ? Vector2(f.local.width, f.local.height) : sizeDelta;
}

Canvas* RectTransform::canvas() const { return gameObject()->GetComponentInParent<Canvas>(); }

// ---- canvases -------------------------------------------------------------------------------

float Canvas::scaleFactor() const {
    Vector2 screen(Screen::width(), Screen::height());
    // At least 1, so an unset reference resolution cannot divide by zero.
    float rw = std::max(referenceResolution.x, 1.0f), rh = std::max(referenceResolution.y, 1.0f);
    float byWidth = screen.x / rw, byHeight = screen.y / rh;
    switch (match) {
        case Match::Width: return byWidth;
        case Match::Height: return byHeight;
        case Match::Fit: break;
    }
    // The smaller ratio keeps the whole reference area visible: a 1600 by 900 screen with an 800
    // by 600 reference gives 2 and 1.5, so 1.5.
    return std::min(byWidth, byHeight);
}

Vector2 Canvas::size() const { return Vector2(Screen::width(), Screen::height()) / scaleFactor(); }

void Canvas::OnEnable() { Ui::AddCanvas(*this); }
void Canvas::OnDisable() { Ui::RemoveCanvas(*this); }

// ---- scene data ------------------------------------------------------------------------------

TC_REGISTER(RectTransform, "RectTransform") {
    t.field("anchorMin", &RectTransform::anchorMin);
    t.field("anchorMax", &RectTransform::anchorMax);
    t.field("pivot", &RectTransform::pivot);
    t.field("sizeDelta", &RectTransform::sizeDelta);
    t.field("anchoredPosition", &RectTransform::anchoredPosition);
}

TC_REGISTER_ENUM(Canvas::Match, {"Fit", Canvas::Match::Fit}, {"Width", Canvas::Match::Width},
                 {"Height", Canvas::Match::Height});

TC_REGISTER(Canvas, "Canvas") {
    t.field("referenceResolution", &Canvas::referenceResolution);
    t.field("match", &Canvas::match);
    t.field("sortingOrder", &Canvas::sortingOrder);
}

}  // namespace tc

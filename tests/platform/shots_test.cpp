// The picture checks of screenshot steps: a lit or shaded surface still counts as drawn
// in its colour, another hue or a dark gap does not, and a flat picture is blank.
#include "platform/app/shots.h"

#include <gtest/gtest.h>

namespace {

using namespace tc;

shots::Picture Flat(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    shots::Picture p;
    p.width = w;
    p.height = h;
    p.rgba.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < p.rgba.size(); i += 4) p.rgba[i] = r, p.rgba[i + 1] = g, p.rgba[i + 2] = b, p.rgba[i + 3] = 255;
    return p;
}

void Paint(shots::Picture& p, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* c = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
    c[0] = r, c[1] = g, c[2] = b;
}

TEST(Shots, ASurfaceCountsAsDrawnInItsColourUnderLightAndShade) {
    struct Case {
        const char* what;
        uint8_t r, g, b;  // the pixel drawn
        Color expected;
        bool drawn;
    } cases[] = {
        {"the colour itself", 255, 107, 107, {1, 0.42f, 0.42f}, true},
        {"in shade, at half brightness", 128, 54, 54, {1, 0.42f, 0.42f}, true},
        {"a dark coral at a fifth is not it", 51, 21, 21, {1, 0.42f, 0.42f}, false},
        {"a dark ink screen over a violet button", 43, 45, 66, {0.56f, 0.48f, 0.91f}, false},
        {"another hue: teal for coral", 46, 196, 182, {1, 0.42f, 0.42f}, false},
        {"white for a saturated yellow", 255, 255, 255, {1, 0.82f, 0.2f}, false},
        {"grey for white, in shade", 150, 150, 150, {1, 1, 1}, true},
        {"near black for black", 20, 20, 24, {0, 0, 0}, true},
        {"mid grey for black", 120, 120, 120, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        shots::Picture p = Flat(40, 40, 60, 90, 200);  // a blue backdrop
        Paint(p, 23, 17, c.r, c.g, c.b);  // off centre, inside the search radius
        Color found;
        EXPECT_EQ(shots::LooksLike(p, {20, 20}, c.expected, 6, found), c.drawn) << c.what;
    }
    // Outside the radius the pixel is not seen.
    shots::Picture p = Flat(40, 40, 30, 30, 30);
    Paint(p, 35, 20, 255, 107, 107);
    Color found;
    EXPECT_FALSE(shots::LooksLike(p, {20, 20}, {1, 0.42f, 0.42f}, 6, found));
    // A point at the picture's edge is searched without reading past it.
    EXPECT_FALSE(shots::LooksLike(p, {0, 39}, {1, 0.42f, 0.42f}, 6, found));
}

TEST(Shots, AFlatPictureIsBlankAndAGradientIsNot) {
    EXPECT_EQ(shots::DistinctColours(Flat(64, 64, 200, 100, 50)), 1);
    shots::Picture g = Flat(256, 256, 0, 0, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) Paint(g, x, y, uint8_t(x), uint8_t(y), 128);
    EXPECT_EQ(shots::DistinctColours(g), 256);
}

}  // namespace

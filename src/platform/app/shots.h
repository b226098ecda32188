// Screenshots inside a scenario, and the checks that a picture shows what it should.
//
//   {"screenshot": "home.png", "drawn": ["CubeShop/Canvas/Buy", {"object": "Sun", "colour": "#FFD166"}]}
//
// In the windowed runner (toycube --screenshot F --scenario S [--shots DIR]) the step
// writes the last drawn frame as DIR/home.png and checks it: the picture is not blank
// (many distinct colours), and every listed object is drawn where the camera puts it
// (an interface element at the centre of its rectangle, a 3D object at the centre of its
// renderer's bounds), in about its own colour (the element's image colour, the
// renderer's material colour, or the "colour" given), light and shade allowed for.
// {"gui": "Close", "colour": C} looks for a control of the immediate-mode pass by its text.
// A headless run has no picture: the step is listed in the report as skipped.
//
//   {"draw": false} ... {"draw": true}
//
// Between the two the windowed runner plays its frames without drawing them, as a
// headless run does (long stretches of play that no picture needs, such as an hour of
// presses, then take no longer than headless); a screenshot step in between fails.
//
// Depends on render/render_device.h, scene/camera.h, ui/, graphics/.
#pragma once

#include "platform/core/math.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tc {

class RenderDevice;

namespace shots {

// Where screenshot steps read pixels from and write their files; a null device makes
// them skip (headless). The folder must exist.
void SetTarget(RenderDevice* device, std::string folder);

// False while a {"draw": false} step holds: the windowed runner skips drawing the frame.
bool Drawing();

// A picture read back from the renderer: RGBA rows, bottom row first, so that a screen
// point (x, y up) indexes it directly.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Color At(int x, int y) const;
};

// Distinct colours on a 4-pixel grid, at 4 bits a channel: a blank or nearly flat
// picture has a handful, a drawn screen hundreds.
int DistinctColours(const Picture& p);

// True when some pixel within `radius` of `at` looks like `expected` under light and
// shade: the same hue and saturation give or take, brightness from 40% to above.
// `found` receives the best match.
bool LooksLike(const Picture& p, Vector2 at, Color expected, int radius, Color& found);

}  // namespace shots
}  // namespace tc

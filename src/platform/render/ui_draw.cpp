#include "platform/render/ui_draw.h"

#include "platform/core/log.h"
#include "platform/graphics/texture.h"
#include "platform/render/gpu.h"
#include "platform/render/word_hash.h"
#include "platform/ui/gui.h"
#include "platform/ui/ui.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tc {

namespace {

constexpr const char* kFontRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Texts of this size and above (canvas units) are bold: 30 pixels in the 540-wide window.
constexpr int kBoldFontSize = 60;
constexpr float kSmallBake = 24.0f;
constexpr float kLargeBake = 64.0f;
constexpr float kPi = 3.14159265f;

ImU32 Col(const Color& c, float shade = 1.0f, float alpha = 1.0f) {
    auto b = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return IM_COL32(b(c.r * shade), b(c.g * shade), b(c.b * shade), b(c.a * alpha));
}

// The pictures drawn as vector shapes, crisp at any size.
enum class Shape { None, White, Rounded, Pill, Circle };

Shape ShapeOf(const Texture* t) {
    if (!t) return Shape::White;
    const std::string& n = t->name;
    if (n == "white") return Shape::White;
    if (n == "rounded") return Shape::Rounded;
    if (n == "pill") return Shape::Pill;
    if (n == "circle") return Shape::Circle;
    return Shape::None;
}

ImTextureID TexId(GLuint t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t)); }

// Line starts and ends of a wrapped text, reused between frames.
struct Line {
    const char* begin;
    const char* end;
    float width;
};
std::vector<Line> g_lines;

}  // namespace

bool UiDraw::Init(SDL_Window*, std::string& error) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The small bake is sharpened sideways; the large ones are big enough as they are
    // (every bake sits in one atlas texture, so this keeps it small).
    ImFontConfig small, large;
    small.OversampleH = 2;
    small.OversampleV = 1;
    large.OversampleH = 1;
    large.OversampleV = 1;
    // The atlas is as tall as its glyphs need (600 rows here instead of 1,024 for a power
    // of two): the rest would be empty texture memory held for the whole run.
    io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    regular_[0] = io.Fonts->AddFontFromFileTTF(kFontRegular, kSmallBake, &small);
    regular_[1] = io.Fonts->AddFontFromFileTTF(kFontRegular, kLargeBake, &large);
    bold_ = io.Fonts->AddFontFromFileTTF(kFontBold, kLargeBake, &large);
    if (!regular_[0] || !regular_[1] || !bold_) {
        // Without DejaVu the built-in font still draws every text.
        Log::Warning("DejaVu fonts not found in /usr/share/fonts/truetype/dejavu; using the built-in font");
        io.Fonts->Clear();
        regular_[0] = regular_[1] = bold_ = io.Fonts->AddFontDefault();
    }
    // The backend's shader, buffers and font texture in one go (its first frame would
    // otherwise make them again, with a second copy of the atlas).
    if (!ImGui_ImplOpenGL3_Init("#version 300 es") || !ImGui_ImplOpenGL3_CreateDeviceObjects()) {
        error = "the interface renderer could not start";
        ImGui::DestroyContext();
        return false;
    }
    keepAtlasSmall();
    g_lines.reserve(64);
    live_ = true;
    return true;
}

// The backend uploads the atlas as RGBA, white with the glyphs' coverage in alpha: four
// bytes a pixel where one carries it all. The same texture takes the coverage alone, and
// its swizzle hands the shader the white and the alpha it had. Then the CPU copies go:
// the pixels, and the font files the glyphs were baked from (the atlas is never baked
// again while the interface runs).
void UiDraw::keepAtlasSmall() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* coverage = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&coverage, &w, &h);
    if (coverage) {
        auto texture = GLuint(reinterpret_cast<intptr_t>(atlas.TexID));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, coverage);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    }
    atlas.ClearTexData();
    for (ImFontConfig& c : atlas.ConfigData)
        if (c.FontData && c.FontDataOwnedByAtlas) {
            IM_FREE(c.FontData);
            c.FontData = nullptr;
            c.FontDataSize = 0;
        }
}

UiDraw::UiDraw() = default;
UiDraw::~UiDraw() = default;

void UiDraw::Shutdown() {
    if (!live_) return;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    live_ = false;
}

ImFont* UiDraw::font(float pixels, bool bold) const {
    if (bold) return bold_;
    return pixels <= kSmallBake * 1.15f ? regular_[0] : regular_[1];
}

PixelRect PixelRect::Union(const PixelRect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

PixelRect PixelRect::Intersect(const PixelRect& o) const {
    PixelRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    return r.empty() ? PixelRect{} : r;
}

void UiDraw::Build(int width, int height) {
    if (!live_) return;
    width_ = width;
    height_ = height;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    marks_.clear();
    for (const UiElement& e : Ui::Elements()) {
        if (!e.graphic) continue;
        mark();
        if (e.image()) drawImage(e, height);
        else if (e.text()) drawText(e, height);
    }
    drawGui(height);
    ImGui::Render();
    closePieces();
}

void UiDraw::mark() {
    const ImDrawList* dl = ImGui::GetForegroundDrawList();
    marks_.push_back({dl->VtxBuffer.Size, dl->IdxBuffer.Size, 0});
}

// Cuts this frame's draw lists into pieces (one per element or command of the foreground
// list, one per other list) and keeps the last frame's for Changes.
void UiDraw::closePieces() {
    lastPieces_.swap(pieces_);
    pieces_.clear();
    lastValid_ = lastWidth_ == width_ && lastHeight_ == height_;
    lastWidth_ = width_;
    lastHeight_ = height_;
    const ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ImDrawData* dd = ImGui::GetDrawData();
    auto piece = [&](const ImDrawList& dl, int v0, int v1, int i0, int i1, uint64_t salt) {
        if (v1 <= v0 && i1 <= i0) return;
        WordHash h;
        h.Value(salt);
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (int v = v0; v < v1; ++v) {
            const ImDrawVert& d = dl.VtxBuffer[v];
            h.Bytes(&d, sizeof d);
            lo[0] = std::min(lo[0], d.pos.x), lo[1] = std::min(lo[1], d.pos.y);
            hi[0] = std::max(hi[0], d.pos.x), hi[1] = std::max(hi[1], d.pos.y);
        }
        for (int i = i0; i < i1; ++i) h.Word(uint32_t(int(dl.IdxBuffer[i]) - v0));
        // The commands its triangles are drawn with: their clip and picture.
        for (const ImDrawCmd& c : dl.CmdBuffer) {
            const int a = int(c.IdxOffset), b = a + int(c.ElemCount);
            if (b <= i0 || a >= i1) continue;
            h.Bytes(&c.ClipRect, sizeof c.ClipRect);
            h.Value(uint64_t(reinterpret_cast<uintptr_t>(c.TextureId)));
        }
        if (v1 <= v0) return;
        // A pixel of margin for the smoothed edges.
        PixelRect r{int(std::floor(lo[0])) - 2, height_ - int(std::ceil(hi[1])) - 2, int(std::ceil(hi[0])) + 2,
                    height_ - int(std::floor(lo[1])) + 2};
        pieces_.push_back({h.h, r});
    };
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        const ImDrawList& dl = *dd->CmdLists[l];
        if (&dl != fg) {
            piece(dl, 0, dl.VtxBuffer.Size, 0, dl.IdxBuffer.Size, 0);
            continue;
        }
        for (size_t k = 0; k < marks_.size(); ++k) {
            const bool last = k + 1 == marks_.size();
            piece(dl, marks_[k].vtx, last ? dl.VtxBuffer.Size : marks_[k + 1].vtx, marks_[k].idx,
                  last ? dl.IdxBuffer.Size : marks_[k + 1].idx, marks_[k].salt);
        }
    }
}

// The pieces of this frame and the last one are walked in order: a piece the same in
// both (fingerprint and place), found within a few steps, keeps its pixels; every other
// piece of either frame is a change. What is kept keeps its order, so each pixel outside
// the changes is drawn by the same pieces in the same order as before.
bool UiDraw::Changes(std::vector<PixelRect>& out) const {
    if (!lastValid_) return false;
    constexpr size_t kLook = 32;
    size_t j = 0;
    for (const Piece& n : pieces_) {
        size_t found = lastPieces_.size();
        for (size_t k = j; k < lastPieces_.size() && k < j + kLook; ++k)
            if (lastPieces_[k].key == n.key && lastPieces_[k].rect == n.rect) {
                found = k;
                break;
            }
        if (found == lastPieces_.size()) {
            out.push_back(n.rect);
            continue;
        }
        for (; j < found; ++j) out.push_back(lastPieces_[j].rect);
        j = found + 1;
    }
    for (; j < lastPieces_.size(); ++j) out.push_back(lastPieces_[j].rect);
    return true;
}

void UiDraw::Draw() {
    if (!live_) return;
    if (ImDrawData* dd = ImGui::GetDrawData()) ImGui_ImplOpenGL3_RenderDrawData(dd);
}

void UiDraw::Draw(const std::vector<PixelRect>& inside) {
    ImDrawData* dd = live_ ? ImGui::GetDrawData() : nullptr;
    if (!dd || inside.empty()) return;
    // Inside each rectangle: every command's scissor (as the backend cuts it to whole
    // pixels) met with the rectangle, in whole pixels again, so each pixel inside is
    // drawn exactly as a whole frame draws it. The rectangles do not overlap, so each
    // list's commands go once for each rectangle in one pass (one upload of the lists).
    saved_.clear();
    listStart_.clear();
    const float h = float(height_);
    for (int l = 0; l < dd->CmdListsCount; ++l) {
        ImVector<ImDrawCmd>& cmds = dd->CmdLists[l]->CmdBuffer;
        listStart_.push_back(saved_.size());
        saved_.insert(saved_.end(), cmds.begin(), cmds.end());
        cmds.resize(0);
        for (const PixelRect& rect : inside)
            for (size_t k = listStart_.back(); k < saved_.size(); ++k) {
                ImDrawCmd c = saved_[k];
                if (!c.UserCallback) {
                    const ImVec4& o = c.ClipRect;
                    const int sx = int(o.x), sy = int(h - o.w);
                    const PixelRect own{sx, sy, sx + int(o.z - o.x), sy + int(o.w - o.y)};
                    const PixelRect in = own.Intersect(rect);
                    if (in.empty()) continue;
                    c.ClipRect = ImVec4(float(in.x0), h - float(in.y1), float(in.x1), h - float(in.y0));
                }
                cmds.push_back(c);
            }
    }
    ImGui_ImplOpenGL3_RenderDrawData(dd);
    listStart_.push_back(saved_.size());
    for (int l = 0; l < dd->CmdListsCount; ++l) {
        ImVector<ImDrawCmd>& cmds = dd->CmdLists[l]->CmdBuffer;
        cmds.resize(0);
        for (size_t k = listStart_[size_t(l)]; k < listStart_[size_t(l) + 1]; ++k) cmds.push_back(saved_[k]);
    }
}

namespace {

// The rectangle a (top left) to b (bottom right), in screen pixels y down, turned by the
// element's rotation about its pivot: top left, top right, bottom right, bottom left.
struct Quad {
    ImVec2 p[4];
};
Quad rotatedQuad(const UiElement& e, ImVec2 a, ImVec2 b) {
    const float ang = -e.rotation * kPi / 180.0f, c = std::cos(ang), sn = std::sin(ang);
    const ImVec2 pv(a.x + (b.x - a.x) * e.pivot.x, b.y - (b.y - a.y) * e.pivot.y);
    auto rot = [&](ImVec2 p) {
        float dx = p.x - pv.x, dy = p.y - pv.y;
        return ImVec2(pv.x + dx * c - dy * sn, pv.y + dx * sn + dy * c);
    };
    return Quad{{rot(a), rot(ImVec2(b.x, a.y)), rot(b), rot(ImVec2(a.x, b.y))}};
}

}  // namespace

void UiDraw::drawImage(const UiElement& e, int height) {
    const Image& img = *e.image();
    if (img.color.a <= 0) return;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const SpritePtr& sprite = img.activeSprite();
    const Texture* tex = sprite ? sprite->texture.get() : nullptr;
    Shape shape = sprite ? ShapeOf(tex) : Shape::White;
    // A picture drawn from a texture: its contents are part of what the element shows.
    if (tex && !marks_.empty()) marks_.back().salt = uint64_t(reinterpret_cast<uintptr_t>(tex)) * 31u + tex->version();

    // The control's look follows its state: pressed sits lower and darker, disabled fades.
    float shade = 1.0f, alpha = 1.0f, sink = 0.0f;
    if (e.control && e.control->targetGraphic.get() == &img) {
        switch (e.control->currentState()) {
            case SelectionState::Pressed: shade = 0.86f, sink = 1.0f; break;
            case SelectionState::Highlighted: shade = 1.05f; break;
            case SelectionState::Disabled: shade = 0.8f, alpha = 0.55f; break;
            default: break;
        }
    }
    Rect r = e.rect;
    float s = std::max(e.scale.y, 0.01f);
    if (img.keepProportions && tex && tex->width() > 0 && tex->height() > 0 && r.width > 0 && r.height > 0) {
        float aspect = float(tex->width()) / float(tex->height());
        float w = std::min(r.width, r.height * aspect), h = w / aspect;
        r = Rect(r.x + (r.width - w) * e.pivot.x, r.y + (r.height - h) * e.pivot.y, w, h);
    }
    ImVec2 a(r.x, float(height) - r.yMax()), b(r.xMax(), float(height) - r.y);
    if (b.x - a.x < 0.5f || b.y - a.y < 0.5f) return;

    // Filled images show part of their rectangle.
    const bool filled = img.type == Image::Type::Filled;
    const float fill = filled ? img.clampedFill() : 1.0f;
    if (filled && fill <= 0.0f) return;
    bool radial = filled && fill < 1.0f && img.fillMethod != Image::FillMethod::Horizontal &&
                  img.fillMethod != Image::FillMethod::Vertical;
    bool clipped = false;
    if (filled && fill < 1.0f && !radial) {
        ImVec2 ca = a, cb = b;
        if (img.fillMethod == Image::FillMethod::Horizontal) {
            float w = (b.x - a.x) * fill;
            if (img.fillOrigin == 1) ca.x = b.x - w;
            else cb.x = a.x + w;
        } else {
            float h = (b.y - a.y) * fill;
            if (img.fillOrigin == 1) cb.y = a.y + h;  // from the top
            else ca.y = b.y - h;
        }
        dl->PushClipRect(ca, cb, true);
        clipped = true;
    }

    ImU32 col = Col(img.color, shade, alpha);
    if (radial) {
        // A fan from the centre out to the rectangle (or the circle), sweeping the
        // filled part; the start follows fillOrigin (bottom, right, top, left).
        float span = img.fillMethod == Image::FillMethod::Radial90 ? kPi / 2
                   : img.fillMethod == Image::FillMethod::Radial180 ? kPi : 2 * kPi;
        float start = (float(img.fillOrigin % 4) * 0.5f + 0.5f) * kPi;  // 0 bottom in screen y-down
        float dir = img.fillClockwise ? -1.0f : 1.0f;
        ImVec2 c((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
        ImVec2 half((b.x - a.x) * 0.5f, (b.y - a.y) * 0.5f);
        GLuint t = shape == Shape::None && tex ? gpu::Upload(*tex) : 0;
        ImTextureID id = t ? TexId(t) : ImGui::GetIO().Fonts->TexID;
        const int steps = 48;
        dl->PushTextureID(id);
        dl->PrimReserve(steps * 3, steps * 3);
        ImVec2 wp = ImGui::GetFontTexUvWhitePixel();
        auto point = [&](float ang) {
            ImVec2 d(std::cos(ang), std::sin(ang));
            float k = shape == Shape::Circle ? 1.0f : 1.0f / std::max(std::abs(d.x), std::abs(d.y));
            return ImVec2(c.x + d.x * half.x * k, c.y + d.y * half.y * k);
        };
        auto uvOf = [&](ImVec2 p) {
            if (!t) return wp;
            return ImVec2((p.x - a.x) / (b.x - a.x), 1.0f - (p.y - a.y) / (b.y - a.y));
        };
        for (int i = 0; i < steps; ++i) {
            float a0 = start + dir * span * fill * float(i) / float(steps);
            float a1 = start + dir * span * fill * float(i + 1) / float(steps);
            ImVec2 p0 = point(a0), p1 = point(a1);
            dl->PrimVtx(c, uvOf(c), col);
            dl->PrimVtx(p0, uvOf(p0), col);
            dl->PrimVtx(p1, uvOf(p1), col);
        }
        dl->PopTextureID();
        return;
    }

    float w = b.x - a.x, h = b.y - a.y;
    switch (shape) {
        case Shape::White: {
            if (e.rotation != 0) {
                const Quad q = rotatedQuad(e, a, b);
                dl->AddQuadFilled(q.p[0], q.p[1], q.p[2], q.p[3], col);
            } else {
                dl->AddRectFilled(a, b, col);
            }
            break;
        }
        case Shape::Rounded:
        case Shape::Pill: {
            float round = shape == Shape::Pill ? std::min(w, h) * 0.5f : std::min(std::min(w, h) * 0.25f, 28.0f * s);
            // A darker lip under the body reads as a pressable button; pressing sinks the
            // body onto it.
            float lip = std::min(h * 0.08f, 10.0f * s);
            if (lip >= 1.0f && img.color.a > 0.5f && e.control) {
                dl->AddRectFilled(ImVec2(a.x, a.y + lip), ImVec2(b.x, b.y), Col(img.color, shade * 0.72f, alpha), round);
                float down = lip * sink;
                dl->AddRectFilled(ImVec2(a.x, a.y + down), ImVec2(b.x, b.y - lip + down), col, round);
            } else {
                dl->AddRectFilled(a, b, col, round);
            }
            break;
        }
        case Shape::Circle:
            dl->AddCircleFilled(ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f), std::min(w, h) * 0.5f, col, 48);
            break;
        case Shape::None: {
            GLuint t = gpu::Upload(*tex);
            if (!t) break;
            if (e.rotation != 0) {
                const Quad q = rotatedQuad(e, a, b);
                dl->AddImageQuad(TexId(t), q.p[0], q.p[1], q.p[2], q.p[3], ImVec2(0, 1), ImVec2(1, 1), ImVec2(1, 0),
                                 ImVec2(0, 0), col);
            } else {
                dl->AddImage(TexId(t), a, b, ImVec2(0, 1), ImVec2(1, 0), col);
            }
            break;
        }
    }
    if (clipped) dl->PopClipRect();
}

void UiDraw::drawText(const UiElement& e, int height) {
    const Text& t = *e.text();
    if (t.text.empty() || t.color.a <= 0) return;
    float px = float(t.fontSize) * e.scale.y;
    if (px < 2.0f) return;
    // The weight is the text's own (its size in canvas units, or a control's label), never
    // the size it happens to be drawn at: a banner that shrinks away keeps its bold
    // letters, and a bigger window makes no text bolder.
    ImFont* f = font(px, t.fontSize >= kBoldFontSize || e.control != nullptr);
    float scale = px / f->FontSize;
    Rect r = e.rect;
    float maxW = std::max(r.width, 1.0f);
    // Lines: paragraphs, each wrapped at word boundaries to the rectangle's width.
    g_lines.clear();
    const char* p = t.text.data();
    const char* end = p + t.text.size();
    for (;;) {
        const char* nl = std::find(p, end, '\n');
        const char* s = p;
        do {
            const char* cut = f->CalcWordWrapPositionA(scale, s, nl, maxW);
            if (cut == s) cut = std::min(nl, s + 1);  // a word wider than the box still advances
            const char* lineEnd = cut;
            while (lineEnd > s && (lineEnd[-1] == ' ' || lineEnd[-1] == '\r')) --lineEnd;
            float w = f->CalcTextSizeA(px, FLT_MAX, 0.0f, s, lineEnd).x;
            g_lines.push_back({s, lineEnd, w});
            s = cut;
            while (s < nl && *s == ' ') ++s;
        } while (s < nl);
        if (nl == end) break;
        p = nl + 1;
    }
    float lineH = px * 1.15f;
    float total = lineH * float(g_lines.size());
    int col = int(t.alignment) % 3, row = int(t.alignment) / 3;  // 0 left / upper .. 2 right / lower
    float top = float(height) - r.yMax();
    float y = row == 0 ? top : row == 1 ? top + (r.height - total) * 0.5f : top + r.height - total;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    ImU32 c = Col(t.color);
    for (const Line& l : g_lines) {
        float x = col == 0 ? r.x : col == 1 ? r.x + (r.width - l.width) * 0.5f : r.xMax() - l.width;
        if (l.end > l.begin) dl->AddText(f, px, ImVec2(std::round(x), std::round(y + (lineH - px) * 0.5f)), c, l.begin, l.end);
        y += lineH;
    }
}

void UiDraw::drawGui(int height) {
    const auto& cmds = GUI::Commands();
    if (cmds.empty()) return;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    float k = std::max(1.0f, float(height) / 960.0f);
    float px = 16.0f * k;
    ImFont* f = font(px, false);
    for (const GUI::Command& c : cmds) {
        mark();
        std::string_view text = GUI::TextOf(c);
        ImVec2 a(c.rect.x, c.rect.y), b(c.rect.xMax(), c.rect.yMax());
        ImVec2 size = f->CalcTextSizeA(px, FLT_MAX, c.rect.width, text.data(), text.data() + text.size());
        switch (c.kind) {
            case GUI::Command::Kind::Label:
                dl->AddText(f, px, a, IM_COL32(255, 255, 255, 255), text.data(), text.data() + text.size(), c.rect.width);
                break;
            case GUI::Command::Kind::Box:
                dl->AddRectFilled(a, b, c.filled ? Col(c.fill) : IM_COL32(20, 24, 32, 150), 6.0f * k);
                dl->AddText(f, px, ImVec2(a.x + (c.rect.width - size.x) * 0.5f, a.y + 4 * k), IM_COL32(255, 255, 255, 255),
                            text.data(), text.data() + text.size(), c.rect.width);
                break;
            case GUI::Command::Kind::Button: {
                ImU32 body = c.active ? IM_COL32(196, 206, 222, 255) : c.hover ? IM_COL32(255, 255, 255, 255) : IM_COL32(236, 241, 248, 255);
                dl->AddRectFilled(ImVec2(a.x, a.y + 2 * k), ImVec2(b.x, b.y + 2 * k), IM_COL32(0, 0, 0, 60), 8.0f * k);
                dl->AddRectFilled(a, b, body, 8.0f * k);
                dl->AddText(f, px, ImVec2(a.x + (c.rect.width - size.x) * 0.5f, a.y + (c.rect.height - size.y) * 0.5f),
                            IM_COL32(40, 48, 64, 255), text.data(), text.data() + text.size(), c.rect.width);
                break;
            }
        }
    }
}

}  // namespace tc

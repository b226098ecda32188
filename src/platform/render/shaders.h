// The renderer's shaders (GLSL ES 3.00).
//
//   lit       meshes: hemisphere ambient from the background and up to 8 point or spot
//             lights per vertex (the software renderer pays per pixel, the meshes are
//             fine enough); per pixel the sun with soft shadows (two hardware-filtered
//             taps), Blinn-Phong highlights scaled by smoothness (the half vector from
//             the vertices), metallic tint, the background's reflection, emission.
//             Colours are gamma-encoded and lit in
//             (approximately) linear space. A surface without a picture has one colour,
//             so everything but the sun adds up per vertex (it is linear in what the
//             vertices give) and the surface's linear colours come in as uniforms. Built
//             in variants (GlDevice::litFor): the software renderer runs both sides of
//             every branch, so a step a surface does not need (its picture, the sun's
//             shadow, lighting) is left out of the source by TEXTURED, SHADOWED and UNLIT
//   shadow    depth only, from the sun
//   sprite    lines and particle billboards: texture x vertex colour x material colour
//   gradient  the camera background, shaded at the rows of a strip
#pragma once

namespace tc::shaders {

inline constexpr int kMaxLights = 8;

inline constexpr const char* kLitVertex = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
// Per instance: the object's matrix and its normal matrix.
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec3 aNormal0;
layout(location = 8) in vec3 aNormal1;
layout(location = 9) in vec3 aNormal2;
uniform mat4 uViewProj;
uniform mat4 uShadowMat;
uniform float uShadowNormalOffset;
uniform vec4 uTexST;
uniform vec3 uSky;            // linear
uniform vec3 uGround;         // linear
uniform int uLightCount;
uniform vec4 uLightPos[8];    // position, 1 / range^2
uniform vec4 uLightColor[8];  // linear colour x intensity, kind (1 point, 2 spot)
uniform vec4 uLightDir[8];    // spot direction, cos of the outer half angle
uniform vec3 uCamPos;
uniform float uSmoothness;
#if !TEXTURED
uniform vec3 uDiffuse;     // linear
uniform vec3 uF0;          // linear
uniform vec3 uEmissionLin; // linear
#endif
uniform vec3 uSunDir;  // towards the sun
out vec3 vHalf;  // halfway between the sun and the eye
out vec3 vNormal;
#if TEXTURED
out vec2 vUv;
#endif
#if SHADOWED
out vec3 vShadow;
#endif
#if TEXTURED
out vec3 vAmbient;  // background light and the lamps' diffuse light, per vertex
out vec4 vEnv;      // the background's reflection, and how much of it a grazing view adds
#else
out vec3 vLight;    // all of the above on the surface's colour, and its emission
#endif
void main() {
    vec4 w = mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPos, 1.0);
    vec3 n = normalize(mat3(aNormal0, aNormal1, aNormal2) * aNormal);
    vHalf = normalize(uSunDir + normalize(uCamPos - w.xyz));
    vNormal = n;
#if TEXTURED
    vUv = aUv * uTexST.xy + uTexST.zw;
#endif
#if SHADOWED
    vShadow = (uShadowMat * vec4(w.xyz + n * uShadowNormalOffset, 1.0)).xyz;
#endif
#if UNLIT
#if TEXTURED
    vAmbient = vec3(0.0);
    vEnv = vec4(0.0);
#else
    vLight = vec3(0.0);
#endif
#else
    vec3 light = mix(uGround, uSky, n.y * 0.5 + 0.5);
    for (int i = 0; i < 8; ++i) {
        if (i >= uLightCount) break;
        vec3 toL = uLightPos[i].xyz - w.xyz;
        float d2 = dot(toL, toL);
        float fall = clamp(1.0 - d2 * uLightPos[i].w, 0.0, 1.0);
        fall *= fall;
        vec3 L = toL * inversesqrt(max(d2, 1e-6));
        if (uLightColor[i].w > 1.5) {
            float outer = uLightDir[i].w;
            fall *= smoothstep(outer, mix(outer, 1.0, 0.25), dot(-L, uLightDir[i].xyz));
        }
        light += uLightColor[i].rgb * (max(dot(n, L), 0.0) * fall);
    }
    // A studio around the scene: the background's sky above, its ground below, and a
    // bright band at the horizon that gives polished metal its glint.
    vec3 V = normalize(uCamPos - w.xyz);
    vec3 R = reflect(-V, n);
    vec3 env = mix(uGround * 1.3, uSky * 2.0, smoothstep(-0.4, 0.5, R.y)) + 0.4 * exp2(-abs(R.y - 0.15) * 9.0);
    float k = 1.0 - max(dot(n, V), 0.0);
    float k2 = k * k;
#if TEXTURED
    vAmbient = light;
    vEnv = vec4(env * (0.25 + 0.75 * uSmoothness), k2 * k2 * k * uSmoothness);
#else
    float grazing = k2 * k2 * k * uSmoothness;
    vLight = uDiffuse * light + (uF0 + (vec3(1.0) - uF0) * grazing) * env * (0.25 + 0.75 * uSmoothness) + uEmissionLin;
#endif
#endif
    gl_Position = uViewProj * w;
}
)";

inline constexpr const char* kLitFragment = R"(precision highp float;
precision highp sampler2DShadow;
in vec3 vHalf;
in vec3 vNormal;
#if TEXTURED
in vec2 vUv;
#endif
#if SHADOWED
in vec3 vShadow;
uniform sampler2DShadow uShadowMap;
uniform vec3 uShadow;      // (unused), texel size, strength
#endif
#if TEXTURED
in vec3 vAmbient;
in vec4 vEnv;
uniform sampler2D uTex;
#else
in vec3 vLight;
uniform vec3 uDiffuse;     // linear
uniform vec3 uF0;          // linear
#endif
uniform vec4 uColor;       // gamma-encoded colour, alpha
uniform vec3 uEmission;    // gamma-encoded
uniform vec3 uEmissionLin; // linear
uniform vec4 uSurface;     // metallic, shininess times log2 e, its normalisation, (unused)
uniform vec3 uSunDir;      // towards the sun
uniform vec3 uSunColor;    // linear, times intensity
out vec4 fragColor;

// Colours are gamma-encoded; lighting adds them up in (roughly) linear light.
vec3 toLinear(vec3 c) { return c * c; }
vec3 toGamma(vec3 c) { return sqrt(c); }
// Keeps highlights from clipping hard: linear up to 0.8, then an easy shoulder towards 1,
// 0.2 (1 - exp(-5 over)) with the exponential's first terms (no exp2 per channel).
vec3 shoulder(vec3 c) {
    vec3 x = max(c - 0.8, 0.0) * 5.0;
    vec3 e = 1.0 + x * (1.0 + x * (0.5 + x * (1.0 / 6.0)));
    return min(c, 0.8) + 0.2 - 0.2 / e;
}

#if SHADOWED
// Two filtered taps a texel out either way on the diagonal: each blends four depth
// comparisons, so the edge fades over about four texels, as softly as four taps on a
// rotated square did at half the cost on the software renderer. (Two taps alternating
// by pixel were tried there: the shadow edges of the turning cube hatched.) Outside the
// map: no shadow.
float sunShadow() {
    bool inside = all(greaterThanEqual(vShadow, vec3(0.0))) && all(lessThanEqual(vShadow, vec3(1.0)));
    vec2 a = vec2(uShadow.y);
    float s = texture(uShadowMap, vec3(vShadow.xy + a, vShadow.z));
    s += texture(uShadowMap, vec3(vShadow.xy - a, vShadow.z));
    return inside ? mix(1.0, s * 0.5, uShadow.z) : 1.0;
}
#endif

void main() {
#if TEXTURED
    vec4 albedo = uColor * texture(uTex, vUv);
#else
    vec4 albedo = uColor;
#endif
#if UNLIT
    fragColor = vec4(min(albedo.rgb + uEmission, vec3(1.0)), albedo.a);
#else
#if TEXTURED
    vec3 base = toLinear(albedo.rgb);
    float metal = uSurface.x;
    vec3 diffuse = base * (1.0 - metal);
    vec3 F0 = mix(vec3(0.04), base, metal);
    // Background light and lamps, then the background's reflection (from the vertices),
    // strongest at grazing angles on smooth surfaces.
    vec3 color = diffuse * vAmbient + (F0 + (vec3(1.0) - F0) * vEnv.w) * vEnv.rgb + uEmissionLin;
#else
    vec3 diffuse = uDiffuse, F0 = uF0;
    vec3 color = vLight;
#endif

    // The sun, with a highlight that tightens and brightens with smoothness.
    vec3 N = normalize(vNormal);
    if (!gl_FrontFacing) N = -N;
    float NdotL = max(dot(N, uSunDir), 0.0);
    vec3 H = normalize(vHalf);
    // x^n as e^(n (x - 1)) (uSurface.y is n log2 e): the same where the highlight shows,
    // a touch tighter in its faint tail, without a logarithm per pixel.
    float highlight = exp2(uSurface.y * (dot(N, H) - 1.0)) * uSurface.z;
    float sun = NdotL;
#if SHADOWED
    sun *= sunShadow();
#endif
    color += (diffuse + F0 * highlight) * uSunColor * sun;
    fragColor = vec4(toGamma(shoulder(color)), albedo.a);
#endif
}
)";

inline constexpr const char* kShadowVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
uniform mat4 uLightViewProj;
void main() { gl_Position = uLightViewProj * (mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPos, 1.0)); }
)";

inline constexpr const char* kShadowFragment = R"(#version 300 es
precision mediump float;
void main() {}
)";

inline constexpr const char* kSpriteVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

inline constexpr const char* kSpriteFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
uniform vec4 uColor;
out vec4 fragColor;
void main() { fragColor = texture(uTex, vUv) * vColor * uColor; }
)";

// The gradient is worked out at the rows of a strip and only passed on per pixel:
// linear between 32 rows, a smoothstep is within a fifth of a colour step of itself.
inline constexpr int kGradientRows = 32;

inline constexpr const char* kGradientVertex = R"(#version 300 es
layout(location = 0) in vec2 aPos;
uniform vec4 uBottom;
uniform vec4 uTop;
out vec4 vColor;
void main() {
    vColor = mix(uBottom, uTop, smoothstep(0.0, 1.0, aPos.y * 0.5 + 0.5));
    gl_Position = vec4(aPos, 1.0, 1.0);
}
)";

inline constexpr const char* kGradientFragment = R"(#version 300 es
precision mediump float;
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

}  // namespace tc::shaders

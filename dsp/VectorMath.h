#pragma once

// 2^x, tan and sin for loops that run all voices side by side as lanes of
// float arrays. Written so that GCC vectorises a plain loop over them at -O3
// (SSE2, SSE4.2 and AVX2 alike): only +, -, *, /, comparisons, bit-mask
// selects on already-computed values and bit copies; no calls, no tables, no
// branches. Every step is one rounded IEEE operation in a fixed order (Horner
// polynomials), so scalar code and vectors of any width give the same bits on
// every machine, as long as nothing fuses a multiply and an add: GCC does so
// in C++ whenever FMA is enabled (-mfma, -march=x86-64-v3 or native,
// target("fma")), so code calling these is built without FMA or with
// -ffp-contract=off.
//
// Measured against the correctly rounded result (double library function,
// rounded to float), every float of each range checked, no denormals flushed:
//   exp2Lane  x in [-126, 127]               max 1 ulp
//   tanLane   x in [0, 1.4138]               max 1 ulp
//   sinLane   |x| <= 64                      max 1 ulp
//             |x| <= 1600                    max 1 ulp (every 64th float)
//             1600 < |x| <= 65536            within 1e-6 absolute
// (tests/dsp/VectorMathTest.cpp holds them to 2 ulp over the ranges the voices use.)
// With denormals flushed, as on the audio thread, tan and sin of a denormal
// argument give 0 instead of about the argument; the bits still agree between
// vector widths, which share the flush setting.

#include <cstdint>
#include <cstring>

namespace velmora
{

namespace vecmath_detail
{

inline std::uint32_t bitsOf(float x) noexcept
{
    std::uint32_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float floatOf(std::uint32_t b) noexcept
{
    float x = 0.0f;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Adding 1.5 * 2^23 rounds any |x| < 2^22 to the nearest integer (ties to
// even); subtracting it again gives that integer as a float, and the low bits
// of the sum, less those of the constant, give it as a two's-complement int.
inline constexpr float kRoundMagic = 12582912.0f;

} // namespace vecmath_detail

// A float's bits: two values compared by them are the same to the bit (a
// NaN the same as itself, +0 apart from -0).
using vecmath_detail::bitsOf;

// c ? a : b on two values already computed, as a bit mask. GCC vectorises it
// (a blend) under its default -ftrapping-math, where a plain ternary often
// keeps a loop scalar: GCC moves work only one side needs, or a comparison a
// clamp before has already decided, into a branch, and then will not run it
// on every lane because it might raise a floating-point exception. The clamps
// below are written with it for the same reason.
inline float selectLane(bool c, float a, float b) noexcept
{
    using namespace vecmath_detail;
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(c);
    return floatOf((bitsOf(a) & mask) | (bitsOf(b) & ~mask));
}

// 2^x. The argument is held in [-126, 127], so every result is a normal float
// between 2^-126 and 2^127, never inf, zero or denormal (+inf gives 2^127,
// -inf 2^-126). NaN in gives NaN out.
inline float exp2Lane(float x) noexcept
{
    using namespace vecmath_detail;
    x = selectLane(x > 127.0f, 127.0f, x);
    x = selectLane(x < -126.0f, -126.0f, x);
    const float shifted = x + kRoundMagic;
    const float n = shifted - kRoundMagic;
    const float f = x - n; // exact, in [-0.5, 0.5]

    // 2^f = 1 + f * q(f), q near-minimax on [-0.5, 0.5] (error 8e-9).
    float q = 1.5453163359779865e-4f;
    q = q * f + 1.3390863314270973e-3f;
    q = q * f + 9.618083015084267e-3f;
    q = q * f + 5.5503569543361664e-2f;
    q = q * f + 2.4022650718688965e-1f;
    q = q * f + 6.931471824645996e-1f;
    const float p = 1.0f + f * q;

    // 2^n built in the exponent field; n + 127 is in [1, 254].
    const std::uint32_t nBits = bitsOf(shifted) - bitsOf(kRoundMagic);
    const float scale = floatOf((nBits + 127u) << 23);
    return p * scale;
}

// tan(x), accurate for x in [0, 1.4138] (pi * 0.45, the highest prewarped
// corner). The argument is held in [0, 1.5], so any finite or infinite input
// gives a finite result between 0 and tan(1.5) = 14.1; NaN gives NaN.
inline float tanLane(float x) noexcept
{
    x = selectLane(x < 0.0f, 0.0f, x);
    x = selectLane(x > 1.5f, 1.5f, x);

    // Above pi/4, tan(x) = 1 / tan(y) with y = pi/2 - x. pi/2 is split in
    // two so that the first subtraction is exact; yLow is the rounding error
    // of the second, so y + yLow is pi/2 - x to about 1e-15.
    const bool upper = x > 0.785398185253143310546875f;
    const float gap = 1.5707963705062866f - x;
    const float reflected = gap + -4.37113900018624283e-8f;
    const float y = selectLane(upper, reflected, x);
    const float yLow = selectLane(upper, (gap - reflected) + -4.37113900018624283e-8f, 0.0f);

    // tan(y + yLow) = y + y^3 * r(y^2) + yLow * (1 + y^2), r near-minimax on
    // [0, pi/4] (error 9e-9).
    const float z = y * y;
    float r = 3.8431398570537567e-3f;
    r = r * z + 1.1853215983137488e-3f;
    r = r * z + 9.96214710175991e-3f;
    r = r * z + 2.162112668156624e-2f;
    r = r * z + 5.399446561932564e-2f;
    r = r * z + 1.3333231210708618e-1f;
    r = r * z + 3.333333432674408e-1f;
    const float tail = y * (z * r) + yLow * (1.0f + z);
    const float t = y + tail;
    const float tLow = (y - t) + tail;

    // 1 / (t + tLow) = q * (1 + e), e = 1 - q * t - q * tLow, with q * t
    // formed exactly from halves of 12 bits (Dekker's product, no fused
    // multiply-add needed). Lanes below pi/4 divide 1 by 1 instead, so that
    // no lane divides by zero or overflows.
    const float d = selectLane(upper, t, 1.0f);
    const float dLow = selectLane(upper, tLow, 0.0f);
    const float q = 1.0f / d;
    const float qSplit = 4097.0f * q;
    const float qHigh = qSplit - (qSplit - q);
    const float qLow = q - qHigh;
    const float dSplit = 4097.0f * d;
    const float dHigh = dSplit - (dSplit - d);
    const float dLowHalf = d - dHigh;
    const float qd = q * d;
    const float qdError = ((qHigh * dHigh - qd) + qHigh * dLowHalf + qLow * dHigh) + qLow * dLowHalf;
    const float e = ((1.0f - qd) - qdError) - q * dLow;
    const float inverse = q + q * e;
    return selectLane(upper, inverse, t);
}

// sin(x), accurate for |x| <= 1600, within 1e-6 up to 65536. The argument
// is held at +-65536 at most, so any finite or infinite input gives a value
// in [-1, 1]; NaN gives NaN.
inline float sinLane(float x) noexcept
{
    using namespace vecmath_detail;
    x = selectLane(x > 65536.0f, 65536.0f, x);
    x = selectLane(x < -65536.0f, -65536.0f, x);

    // x = k * pi/2 + r, |r| <= pi/4. pi/2 is split into four parts: the first
    // three have so few bits that k times each is exact for |k| < 1024, and
    // the first two subtractions are exact. The third is split into a rounded
    // difference and its exact error, which joins the last part as a
    // correction c, so r + c carries x - k * pi/2 to about 1e-20.
    const float shifted = x * 0.6366197466850281f + kRoundMagic;
    const float k = shifted - kRoundMagic;
    const float a = (x - k * 0x1.92p+0f) - k * 0x1.fb5p-12f;
    const float b = -(k * 0x1.1108p-26f);
    const float r = a + b;
    const float bVirtual = r - a;
    const float sumError = (a - (r - bVirtual)) + (b - bVirtual);
    const float c = sumError - k * 0x1.a308d4p-41f;

    const float z = r * r;

    // sin(r + c) = r + (c + r^3 * s(r^2)), s near-minimax on [0, pi/4].
    float s = 2.7249925551586784e-6f;
    s = s * z + -1.9840087043121457e-4f;
    s = s * z + 8.333331905305386e-3f;
    s = s * z + -1.666666716337204e-1f;
    const float sine = r + (c + (r * z) * s);

    // cos(r + c) = 1 - z/2 + z^2 * w(z) - c * r. The rounding error of
    // 1 - z/2 is carried into the small terms.
    float w = -2.730095900460583e-7f;
    w = w * z + 2.480059993104078e-5f;
    w = w * z + -1.38888880610466e-3f;
    w = w * z + 4.16666679084301e-2f;
    const float halfZ = 0.5f * z;
    const float head = 1.0f - halfZ;
    const float headError = (1.0f - head) - halfZ;
    const float cosine = head + (((z * z) * w + headError) - c * r);

    // Quadrant k mod 4 from the low bits of the rounded sum: 0 sin, 1 cos,
    // 2 -sin, 3 -cos (bit 1 of k moved onto the sign bit).
    const std::uint32_t quadrant = bitsOf(shifted);
    const float v = selectLane((quadrant & 1u) != 0, cosine, sine);
    return floatOf(bitsOf(v) ^ ((quadrant & 2u) << 30));
}

// tanh(x), for saturators. Below 0.5 an odd Taylor polynomial; above,
// 1 - 2 / (e^2x + 1), with e^2x from exp2Lane and the rounding of its
// argument carried as an exact product (Dekker's split, no FMA). Measured
// against the correctly rounded result over |x| <= 12: at most 3 ulp.
// +-inf gives +-1; NaN gives NaN.
inline float tanhLane(float x) noexcept
{
    using namespace vecmath_detail;
    const float z = selectLane(x < 0.0f, -x, x);
    const float w = z * z;
    float p = 5.900274409455860e-4f;
    p = p * w - 1.455834387051318e-3f;
    p = p * w + 3.592128036572481e-3f;
    p = p * w - 8.863235529902197e-3f;
    p = p * w + 2.186948853615520e-2f;
    p = p * w - 5.396825396825397e-2f;
    p = p * w + 1.333333333333333e-1f;
    p = p * w - 3.333333333333333e-1f;
    const float small = z + z * (w * p);

    // e^2z = 2^(z K), K = 2 / ln 2 split in two; t = z K_high rounded, err
    // what the rounding and the low part leave out.
    constexpr float kHigh = 2.88539004f;
    constexpr float kLow = 3.85192598e-8f; // 2 / ln 2 - kHigh
    const float zc = selectLane(z > 12.0f, 12.0f, z);
    const float t = zc * kHigh;
    const float zSplit = zc * 4097.0f;
    const float zHigh = zSplit - (zSplit - zc);
    const float zLow = zc - zHigh;
    constexpr float kSplitHigh = 2.884765625f; // kHigh with its low 12 bits cleared
    constexpr float kSplitLow = kHigh - kSplitHigh;
    const float err =
        (((zHigh * kSplitHigh - t) + zHigh * kSplitLow + zLow * kSplitHigh) + zLow * kSplitLow) + zc * kLow;
    const float e2z = exp2Lane(t) * (1.0f + err * 0.693147181f);
    const float large = 1.0f - 2.0f / (e2z + 1.0f);

    const float r = selectLane(z < 0.5f, small, large);
    return selectLane(x < 0.0f, -r, r);
}

} // namespace velmora

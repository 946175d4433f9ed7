// The lane functions for the voice loop: within 2 ulp of the correctly
// rounded result over the ranges the voices use, finite at the edges, and the
// same bits from scalar code, SSE vectors and AVX2 vectors.
#include "dsp/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kLanes = 16;

enum class Function
{
    exp2,
    tan,
    sin
};

// The loop as the voices will run it: fixed lanes, vectorised by the
// compiler. Inlined into each runner, so each gets its own instructions.
inline __attribute__((always_inline)) void lanesBody(Function function, const float* in, float* out, std::size_t count)
{
    for (std::size_t start = 0; start + kLanes <= count; start += kLanes)
    {
        const float* lanesIn = in + start;
        float* lanesOut = out + start;
        switch (function)
        {
        case Function::exp2:
            for (int i = 0; i < kLanes; ++i)
                lanesOut[i] = exp2Lane(lanesIn[i]);
            break;
        case Function::tan:
            for (int i = 0; i < kLanes; ++i)
                lanesOut[i] = tanLane(lanesIn[i]);
            break;
        case Function::sin:
            for (int i = 0; i < kLanes; ++i)
                lanesOut[i] = sinLane(lanesIn[i]);
            break;
        }
    }
}

void runLanes(Function function, const float* in, float* out, std::size_t count)
{
    lanesBody(function, in, out, count);
}

double reference(Function function, double x)
{
    switch (function)
    {
    case Function::exp2:
        return std::exp2(x);
    case Function::tan:
        return std::tan(x);
    case Function::sin:
        return std::sin(x);
    }
    return 0.0;
}

// Floats in order as integers, so that the difference counts the floats
// between two values (+0 and -0 both map to 0).
std::int64_t floatOrder(float x)
{
    std::int32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits < 0 ? -std::int64_t(bits & 0x7fffffff) : std::int64_t(bits);
}

std::int64_t ulpDistance(float got, float want)
{
    return std::llabs(floatOrder(got) - floatOrder(want));
}

// count points spread evenly over [lo, hi] with both ends, padded to whole lanes.
std::vector<float> evenSweep(float lo, float hi, std::size_t count)
{
    std::vector<float> xs;
    xs.reserve(count + kLanes);
    for (std::size_t i = 0; i < count; ++i)
        xs.push_back(float(double(lo) + (double(hi) - double(lo)) * double(i) / double(count - 1)));
    while (xs.size() % kLanes != 0)
        xs.push_back(hi);
    return xs;
}

struct SweepCase
{
    const char* name;
    Function function;
    float lo;
    float hi;
};

// Each range is checked at 2^20 points spread evenly, both ends included.
// (Every float of each range, checked once by hand, is within 1 ulp.)
const SweepCase kSweeps[] = {
    {"exp2 of pitch in octaves", Function::exp2, -12.0f, 12.0f},
    {"exp2 of cutoff in octaves", Function::exp2, -20.0f, 25.0f},
    {"exp2 over the whole held range", Function::exp2, -126.0f, 127.0f},
    {"exp2 near zero", Function::exp2, -1.0e-3f, 1.0e-3f},
    {"tan of the prewarped corner", Function::tan, 0.0f, 1.4138f},
    {"tan of low corners", Function::tan, 0.0f, 1.0e-2f},
    {"tan around pi/4", Function::tan, 0.78f, 0.79f},
    {"sin of oscillator arguments", Function::sin, -64.0f, 64.0f},
    {"sin near zero", Function::sin, -1.0e-2f, 1.0e-2f},
    {"sin of the accurate range", Function::sin, -1600.0f, 1600.0f},
};

TEST(VectorMath, WithinTwoUlpOfTheCorrectlyRoundedResult)
{
    for (const SweepCase& sweep : kSweeps)
    {
        const std::vector<float> xs = evenSweep(sweep.lo, sweep.hi, std::size_t(1) << 20);
        std::vector<float> ys(xs.size());
        runLanes(sweep.function, xs.data(), ys.data(), xs.size());

        std::int64_t worst = 0;
        float worstAt = xs.front();
        for (std::size_t i = 0; i < xs.size(); ++i)
        {
            const float want = float(reference(sweep.function, double(xs[i])));
            const std::int64_t distance = ulpDistance(ys[i], want);
            if (distance > worst || !std::isfinite(ys[i]))
            {
                worst = std::isfinite(ys[i]) ? distance : std::numeric_limits<std::int64_t>::max();
                worstAt = xs[i];
            }
        }
        EXPECT_LE(worst, 2) << sweep.name << ": worst at x = " << worstAt;
    }
}

// The saturators' tanh: within 3 ulp over the whole curve, flat at +-1
// beyond it, NaN kept.
TEST(VectorMath, TanhWithinThreeUlpAndBoundedEverywhere)
{
    const std::vector<float> xs = evenSweep(-12.0f, 12.0f, std::size_t(1) << 20);
    std::int64_t worst = 0;
    float worstAt = 0.0f;
    for (const float x : xs)
    {
        const std::int64_t distance = ulpDistance(tanhLane(x), float(std::tanh(double(x))));
        if (distance > worst)
        {
            worst = distance;
            worstAt = x;
        }
    }
    EXPECT_LE(worst, 3) << "worst at x = " << worstAt;
    for (const float x : {0.5f, 1.0e-30f, 30.0f, 1.0e30f, kInf})
    {
        EXPECT_EQ(tanhLane(-x), -tanhLane(x)) << x;
        EXPECT_LE(std::abs(tanhLane(x)), 1.0f) << x;
    }
    EXPECT_EQ(tanhLane(kInf), 1.0f);
    EXPECT_EQ(tanhLane(0.0f), 0.0f);
    EXPECT_TRUE(std::isnan(tanhLane(std::numeric_limits<float>::quiet_NaN())));
}

float scalarCall(Function function, float x)
{
    // Through a pointer the compiler cannot see through: the out-of-line
    // scalar copy, not the vectorised loop.
    static float (*volatile exp2Pointer)(float) noexcept = exp2Lane;
    static float (*volatile tanPointer)(float) noexcept = tanLane;
    static float (*volatile sinPointer)(float) noexcept = sinLane;
    switch (function)
    {
    case Function::exp2:
        return exp2Pointer(x);
    case Function::tan:
        return tanPointer(x);
    case Function::sin:
        return sinPointer(x);
    }
    return 0.0f;
}

TEST(VectorMath, EdgeInputsGiveSoundValues)
{
    // 2^x is held between 2^-126 and 2^127: never zero, denormal or infinite.
    for (float x : {0.0f, -0.0f, 1.0f, -126.0f, 127.0f, -125.5f, 126.5f, 1.0e30f, -1.0e30f, kInf, -kInf})
    {
        const float y = scalarCall(Function::exp2, x);
        EXPECT_TRUE(std::isnormal(y)) << "exp2 of " << x << " gave " << y;
    }
    EXPECT_EQ(scalarCall(Function::exp2, 0.0f), 1.0f);
    EXPECT_EQ(scalarCall(Function::exp2, -kInf), std::ldexp(1.0f, -126));
    EXPECT_EQ(scalarCall(Function::exp2, kInf), std::ldexp(1.0f, 127));
    EXPECT_EQ(scalarCall(Function::exp2, 127.0f), std::ldexp(1.0f, 127));

    // tan is held in [0, 1.5]: finite and not negative for any input but NaN.
    const float tanOfHeldTop = float(std::tan(1.5));
    for (float x : {0.0f, 1.0e-30f, 1.4138f, 1.5f, 1.5707964f, 3.0f, -1.0f, 1.0e30f, kInf, -kInf})
    {
        const float y = scalarCall(Function::tan, x);
        EXPECT_TRUE(std::isfinite(y) && y >= 0.0f && y <= tanOfHeldTop * 1.000001f) << "tan of " << x << " gave " << y;
    }
    EXPECT_EQ(scalarCall(Function::tan, 0.0f), 0.0f);

    // sin stays in [-1, 1] for any input but NaN.
    for (float x : {0.0f, 64.0f, -64.0f, 1600.0f, 65536.0f, -65536.0f, 1.0e6f, 1.0e30f, -1.0e30f, kInf, -kInf})
    {
        const float y = scalarCall(Function::sin, x);
        EXPECT_TRUE(std::isfinite(y) && std::fabs(y) <= 1.0f) << "sin of " << x << " gave " << y;
    }
    EXPECT_EQ(scalarCall(Function::sin, 0.0f), 0.0f);

    // NaN is passed on, for the engine's check of its sums to catch.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (Function function : {Function::exp2, Function::tan, Function::sin})
        EXPECT_TRUE(std::isnan(scalarCall(function, nan)));
}

#if defined(__GNUC__) && defined(__x86_64__)

__attribute__((target("avx2"))) void runLanesAvx2(Function function, const float* in, float* out, std::size_t count)
{
    lanesBody(function, in, out, count);
}

// Every float pattern the voices might send, and some they should not.
std::vector<float> mixedInputs(float lo, float hi)
{
    std::vector<float> xs = evenSweep(lo, hi, std::size_t(1) << 18);
    std::uint32_t state = 12345u;
    for (int i = 0; i < (1 << 16); ++i)
    {
        state = state * 1664525u + 1013904223u;
        float x = 0.0f;
        std::memcpy(&x, &state, sizeof x); // any bit pattern, NaNs included
        xs.push_back(x);
    }
    for (float x : {0.0f, -0.0f, kInf, -kInf, std::numeric_limits<float>::denorm_min(), 1.0e-40f, -1.0e-40f})
        xs.push_back(x);
    while (xs.size() % kLanes != 0)
        xs.push_back(lo);
    return xs;
}

TEST(VectorMath, Avx2LanesGiveTheSameBitsAsTheBaselineAndScalarCode)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "this CPU has no AVX2";

    const struct
    {
        Function function;
        float lo;
        float hi;
    } ranges[] = {{Function::exp2, -130.0f, 130.0f}, {Function::tan, -0.1f, 1.6f}, {Function::sin, -100.0f, 100.0f}};
    for (const auto& range : ranges)
    {
        const std::vector<float> xs = mixedInputs(range.lo, range.hi);
        std::vector<float> baseline(xs.size()), avx2(xs.size());
        runLanes(range.function, xs.data(), baseline.data(), xs.size());
        runLanesAvx2(range.function, xs.data(), avx2.data(), xs.size());

        int mismatches = 0;
        for (std::size_t i = 0; i < xs.size() && mismatches < 5; ++i)
        {
            const float scalar = scalarCall(range.function, xs[i]);
            std::uint32_t bits[3] = {};
            std::memcpy(&bits[0], &baseline[i], 4);
            std::memcpy(&bits[1], &avx2[i], 4);
            std::memcpy(&bits[2], &scalar, 4);
            // NaN payloads may differ; NaN must stay NaN everywhere.
            const bool allNan = std::isnan(baseline[i]) && std::isnan(avx2[i]) && std::isnan(scalar);
            if (!allNan && (bits[0] != bits[1] || bits[0] != bits[2]))
            {
                ++mismatches;
                ADD_FAILURE() << "x = " << xs[i] << ": baseline " << baseline[i] << ", AVX2 " << avx2[i] << ", scalar "
                              << scalar;
            }
        }
    }
}

#endif

} // namespace
} // namespace velmora

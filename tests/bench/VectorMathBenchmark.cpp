// Cost of the lane functions per value, in a loop over 16 lanes as the voice
// loop runs them: this file's baseline (SSE2), SSE4.2 (the sound library's
// baseline), AVX2, and the standard library's function per value for
// comparison. Run: build/tests/velmora_benchmarks --benchmark_filter=laneCost
#include "dsp/VectorMath.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace velmora
{
namespace
{

constexpr int kLanes = 16;
constexpr int kRows = 64; // 1024 values a pass: in the first-level cache

using Block = std::array<float, kLanes * kRows>;

enum class Function
{
    exp2,
    tan,
    sin,
    stdExp2,
    stdTan,
    stdSin
};

// One function per instruction set, each with every loop inside it so the
// compiler vectorises it for that set.
#define VELMORA_LANE_LOOPS(name, attribute)                                                                            \
    attribute void name(Function function, const float* in, float* out)                                                \
    {                                                                                                                  \
        for (int row = 0; row < kRows; ++row)                                                                          \
        {                                                                                                              \
            const float* x = in + row * kLanes;                                                                        \
            float* y = out + row * kLanes;                                                                             \
            switch (function)                                                                                          \
            {                                                                                                          \
            case Function::exp2:                                                                                       \
                for (int i = 0; i < kLanes; ++i)                                                                       \
                    y[i] = exp2Lane(x[i]);                                                                             \
                break;                                                                                                 \
            case Function::tan:                                                                                        \
                for (int i = 0; i < kLanes; ++i)                                                                       \
                    y[i] = tanLane(x[i]);                                                                              \
                break;                                                                                                 \
            case Function::sin:                                                                                        \
                for (int i = 0; i < kLanes; ++i)                                                                       \
                    y[i] = sinLane(x[i]);                                                                              \
                break;                                                                                                 \
            case Function::stdExp2:                                                                                    \
                for (int i = 0; i < kLanes; ++i)                                                                       \
                    y[i] = std::exp2(x[i]);                                                                            \
                break;                                                                                                 \
            case Function::stdTan:                                                                                     \
                for (int i = 0; i < kLanes; ++i)                                                                       \
                    y[i] = std::tan(x[i]);                                                                             \
                break;                                                                                                 \
            case Function::stdSin:                                                                                     \
                for (int i = 0; i < kLanes; ++i)                                                                       \
                    y[i] = std::sin(x[i]);                                                                             \
                break;                                                                                                 \
            }                                                                                                          \
        }                                                                                                              \
    }

VELMORA_LANE_LOOPS(lanesBaseline, )
#if defined(__GNUC__) && defined(__x86_64__)
VELMORA_LANE_LOOPS(lanesSse42, __attribute__((target("sse4.2"))))
VELMORA_LANE_LOOPS(lanesAvx2, __attribute__((target("avx2"))))
#endif
#undef VELMORA_LANE_LOOPS

using LaneLoops = void (*)(Function, const float*, float*);

// Arguments spread over the range the voices send.
Block argumentsFor(Function function)
{
    const bool exp2 = function == Function::exp2 || function == Function::stdExp2;
    const bool tan = function == Function::tan || function == Function::stdTan;
    const float lo = exp2 ? -20.0f : tan ? 0.001f : -50.0f;
    const float hi = exp2 ? 25.0f : tan ? 1.41f : 50.0f;
    Block in{};
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = lo + (hi - lo) * float((i * 37) % in.size()) / float(in.size());
    return in;
}

void laneCost(benchmark::State& state, LaneLoops loops, Function function, bool needsAvx2)
{
#if defined(__GNUC__) && defined(__x86_64__)
    if (needsAvx2 && !__builtin_cpu_supports("avx2"))
    {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
#else
    (void)needsAvx2;
#endif
    const Block in = argumentsFor(function);
    Block out{};
    for (auto _ : state)
    {
        loops(function, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Seconds per value, shown with an SI prefix (n, p).
    state.counters["per_value"] = benchmark::Counter(double(state.iterations()) * double(in.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define VELMORA_LANE_BENCHMARKS(function, stdFunction)                                                                 \
    BENCHMARK_CAPTURE(laneCost, function##_sse2, lanesBaseline, Function::function, false);                            \
    BENCHMARK_CAPTURE(laneCost, function##_sse42, lanesSse42, Function::function, false);                              \
    BENCHMARK_CAPTURE(laneCost, function##_avx2, lanesAvx2, Function::function, true);                                 \
    BENCHMARK_CAPTURE(laneCost, function##_std, lanesBaseline, Function::stdFunction, false);
#else
#define VELMORA_LANE_BENCHMARKS(function, stdFunction)                                                                 \
    BENCHMARK_CAPTURE(laneCost, function##_baseline, lanesBaseline, Function::function, false);                        \
    BENCHMARK_CAPTURE(laneCost, function##_std, lanesBaseline, Function::stdFunction, false);
#endif

VELMORA_LANE_BENCHMARKS(exp2, stdExp2)
VELMORA_LANE_BENCHMARKS(tan, stdTan)
VELMORA_LANE_BENCHMARKS(sin, stdSin)

} // namespace
} // namespace velmora

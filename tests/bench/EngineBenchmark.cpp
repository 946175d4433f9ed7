// Cost of the engine per voice-sample and as a multiple of real time.
// Run: build/tests/velmora_benchmarks (Release build).
#include "engine/SynthEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace velmora
{
namespace
{

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 256;

void renderHeldVoices(benchmark::State& state, std::initializer_list<std::pair<param::Slot, float>> patch)
{
    const int voices = static_cast<int>(state.range(0));
    SynthEngine engine;
    for (const auto& [slot, value] : patch)
        engine.params[static_cast<std::size_t>(slot)] = value;
    engine.prepare(kSampleRate, kBlock);
    engine.params[param::as] = 1.0f; // held notes stay at full level
    for (int v = 0; v < voices; ++v)
    {
        const std::uint8_t on[3] = {0x90, static_cast<std::uint8_t>(36 + 5 * v), 100};
        engine.handleMidiEvent(on, 3);
    }
    std::vector<float> left(kBlock), right(kBlock);
    engine.render(left.data(), right.data(), kBlock); // past the first block's set-up

    for (auto _ : state)
    {
        engine.render(left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const double samples = double(state.iterations()) * kBlock;
    state.counters["voice_sample"] =
        benchmark::Counter(samples * std::max(voices, 1), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(samples / kSampleRate, benchmark::Counter::kIsRate);
}

void DefaultPatch(benchmark::State& state)
{
    renderHeldVoices(state, {});
}
BENCHMARK(DefaultPatch)->Arg(1)->Arg(6)->Arg(12)->Unit(benchmark::kMicrosecond);

// Twelve voices of four unison copies, WAVE against METAL with FM and ring,
// through LP24 near self-oscillation.
void WorstCase(benchmark::State& state)
{
    renderHeldVoices(state, {{param::unison, 3.0f},
                             {param::spread, 1.0f},
                             {param::o1wave, 6.0f},
                             {param::o2wave, 5.0f},
                             {param::fm, 1.0f},
                             {param::ring, 1.0f},
                             {param::sub, 0.5f},
                             {param::noise, 0.2f},
                             {param::ftype, 0.0f},
                             {param::reso, 0.95f},
                             {param::fdrive, 0.8f},
                             {param::lpitch, 0.3f},
                             {param::drift, 1.0f}});
}
BENCHMARK(WorstCase)->Arg(12)->Unit(benchmark::kMicrosecond);

// The default voices with every effect off: what the effects cost is the
// difference to the cases below.
void EffectsOff(benchmark::State& state)
{
    renderHeldVoices(
        state,
        {{param::crush, 0.0f}, {param::tape, 0.0f}, {param::ens, 0.0f}, {param::dmix, 0.0f}, {param::rmix, 0.0f}});
}
BENCHMARK(EffectsOff)->Arg(0)->Arg(12)->Unit(benchmark::kMicrosecond);

// Every effect working at once: sampler and cassette on, the phaser, the tape
// delay at full feedback, and the spring or the shimmer reverb.
void everyEffect(benchmark::State& state, float reverbType)
{
    renderHeldVoices(state, {{param::crush, 0.5f},
                             {param::tape, 0.8f},
                             {param::ensmode, 3.0f},
                             {param::ens, 1.0f},
                             {param::ensrate, 2.0f},
                             {param::dmode, 1.0f},
                             {param::dsync, 0.0f},
                             {param::dfb, 1.0f},
                             {param::dmix, 0.5f},
                             {param::rtype, reverbType},
                             {param::rdecay, 6.0f},
                             {param::rmix, 0.6f}});
}

void EveryEffectSpring(benchmark::State& state)
{
    everyEffect(state, 0.0f);
}
BENCHMARK(EveryEffectSpring)->Arg(0)->Arg(12)->Unit(benchmark::kMicrosecond);

void EveryEffectShimmer(benchmark::State& state)
{
    everyEffect(state, 3.0f);
}
BENCHMARK(EveryEffectShimmer)->Arg(0)->Arg(12)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();

#include "VoiceLanes.h"

#include "Wavetables.h"

#include <algorithm>

// The voice loop is written once, as plain loops over the lanes, and
// compiled twice: for the build's baseline instructions and, where the
// compiler can target it, for AVX2, picked at run time.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELMORA_LANES_AVX2 1
#define VELMORA_LANES_INLINE inline __attribute__((always_inline))
#else
#define VELMORA_LANES_AVX2 0
#define VELMORA_LANES_INLINE inline
#endif

namespace velmora
{
namespace
{

using FloatLanes = VoiceLanes::Lanes<float>;

// One wave for every lane: t phases, dt increments, shape per lane, mt the
// METAL modulator's phases.
template <std::size_t kCount>
VELMORA_LANES_INLINE void renderWaveLanes(WaveType type, const FloatLanes& t, const FloatLanes& dt,
                                          const FloatLanes& shape, const FloatLanes& mt, FloatLanes& out) noexcept
{
    switch (type)
    {
    case WaveType::saw:
        for (std::size_t v = 0; v < kCount; ++v)
            out[v] = sawWave(t[v], dt[v], shape[v]);
        return;
    case WaveType::pulse:
        for (std::size_t v = 0; v < kCount; ++v)
            out[v] = pulseWave(t[v], dt[v], shape[v]);
        return;
    case WaveType::triangle:
        for (std::size_t v = 0; v < kCount; ++v)
            out[v] = triangleWave(t[v], shape[v]);
        return;
    case WaveType::sine:
        for (std::size_t v = 0; v < kCount; ++v)
            out[v] = sineWave(t[v], shape[v]);
        return;
    case WaveType::vox:
        for (std::size_t v = 0; v < kCount; ++v)
            out[v] = voxWave(t[v], shape[v]);
        return;
    case WaveType::metal:
        for (std::size_t v = 0; v < kCount; ++v)
            out[v] = metalWave(t[v], shape[v], mt[v]);
        return;
    case WaveType::table:
        break;
    }
    const Wavetables& tables = getWavetables();
    for (std::size_t v = 0; v < kCount; ++v)
        out[v] = readWavetable(tables, t[v], dt[v], shape[v]);
}

// One filter stage of one channel in one lane, its state kept where the lane
// is silent.
VELMORA_LANES_INLINE SvfOutputs stageLane(float input, const SvfCoefficients& c, float& ic1, float& ic2,
                                          bool keep) noexcept
{
    float a = ic1;
    float b = ic2;
    const SvfOutputs out = svfStage(input, c, a, b);
    ic1 = keep ? a : ic1;
    ic2 = keep ? b : ic2;
    return out;
}

// Drive and the state-variable filter of both channels for every lane: the
// coefficients once per lane, the channels side by side.
template <std::size_t kCount>
VELMORA_LANES_INLINE void filterLanes(const FilterConstants& c, const FloatLanes& g, VoiceLanes& s, FloatLanes& left,
                                      FloatLanes& right) noexcept
{
    auto& z = s.svf; // rows: left first stage, right first stage, left second, right second
    if (c.type == FilterType::lp24)
    {
        for (std::size_t v = 0; v < kCount; ++v)
        {
            const bool keep = s.rendered[v] != 0;
            const SvfCoefficients first = makeSvfCoefficients(g[v], c.k);
            const SvfCoefficients second = makeSvfCoefficients(g[v], c.k2);
            const SvfOutputs l = stageLane(driveStage(left[v], c), first, z[0][v], z[1][v], keep);
            const SvfOutputs r = stageLane(driveStage(right[v], c), first, z[2][v], z[3][v], keep);
            left[v] = stageLane(l.low, second, z[4][v], z[5][v], keep).low;
            right[v] = stageLane(r.low, second, z[6][v], z[7][v], keep).low;
        }
        return;
    }
    const float bandGain = 0.5f * c.k + 0.5f;
    for (std::size_t v = 0; v < kCount; ++v)
    {
        const bool keep = s.rendered[v] != 0;
        const SvfCoefficients first = makeSvfCoefficients(g[v], c.k);
        const float ul = driveStage(left[v], c);
        const float ur = driveStage(right[v], c);
        const SvfOutputs l = stageLane(ul, first, z[0][v], z[1][v], keep);
        const SvfOutputs r = stageLane(ur, first, z[2][v], z[3][v], keep);
        const float highLeft = ul - c.k * l.band - l.low;
        const float highRight = ur - c.k * r.band - r.low;
        left[v] = c.type == FilterType::lp12 ? l.low : (c.type == FilterType::bp ? bandGain * l.band : highLeft);
        right[v] = c.type == FilterType::lp12 ? r.low : (c.type == FilterType::bp ? bandGain * r.band : highRight);
    }
}

// The first kCount lanes: all of them, or the first half when the voices in
// the second half are silent.
template <std::size_t kCount> VELMORA_LANES_INLINE void renderLanes(VoiceLanes& s, const LaneFrame& frame) noexcept
{
    const OscillatorSettings& o = *frame.oscillators;
    const MixLevels& mix = frame.levels;
    const float inverseRate = 1.0f / frame.sampleRate;
    const bool fm = mix.fm > 0.0005f;

    // Each voice's pitch, Shape offset, cutoff and level from the shared modulation.
    const LaneModulation& mod = frame.modulation;
    alignas(64) FloatLanes pitch, shapeMod, cutoffOctaves, gain;
    for (std::size_t v = 0; v < kCount; ++v)
    {
        const float lfo = s.lfo[v];
        pitch[v] = s.voicePitch[v] + mod.bend + lfo * mod.vibratoDepth + s.drift[v] * mod.driftDepth;
        shapeMod[v] = mod.shapeLfo * (lfo * 0.5f + 0.5f);
        // Cutoff in octaves: envelope, key tracking around note 60, velocity and LFO.
        cutoffOctaves[v] = mod.cutoffLog2 + mod.envOctaves * s.filterEnvelope[v] +
                           (s.voicePitch[v] - 60.0f) * mod.keyTrack + (s.velocity[v] - 0.7f) * mod.velOctaves +
                           mod.lfoOctaves * lfo;
        gain[v] = (1.0f - (1.0f - s.velocity[v]) * mod.ampVelocity) * s.ampEnvelope[v] * mod.voiceGain;
    }

    alignas(64) FloatLanes f1, f2, shape1, shape2, metal1, metal2, left, right;
    for (std::size_t v = 0; v < kCount; ++v)
    {
        shape1[v] = std::clamp(o.osc1Shape + shapeMod[v], 0.0f, 1.0f);
        shape2[v] = std::clamp(o.osc2Shape + shapeMod[v], 0.0f, 1.0f);
        // The METAL modulators run at 1.41 to 3.71 times their oscillator, whatever the wave.
        metal1[v] = shape1[v] * 2.3f + 1.41f;
        metal2[v] = shape2[v] * 2.3f + 1.41f;
        left[v] = 0.0f;
        right[v] = 0.0f;
    }
    for (std::size_t v = 0; v < kCount; ++v)
    {
        f1[v] = noteFrequency(pitch[v], o.osc1Offset);
        f2[v] = noteFrequency(pitch[v], o.osc2Offset);
    }

    alignas(64) FloatLanes inc1, inc2, phase1, phase2, mod1, mod2, wave1, wave2, read1;
    const bool sync = o.syncOn;
    for (int j = 0; j < o.copies; ++j)
    {
        const auto c = static_cast<std::size_t>(j);
        const float ratio = o.detuneRatio[c];
        FloatLanes& p1 = s.osc1Phase[c];
        FloatLanes& p2 = s.osc2Phase[c];
        FloatLanes& m1 = s.osc1ModPhase[c];
        FloatLanes& m2 = s.osc2ModPhase[c];
        for (std::size_t v = 0; v < kCount; ++v)
        {
            inc1[v] = std::min(f1[v] * ratio * inverseRate, kBandLimit);
            inc2[v] = std::min(f2[v] / ratio * inverseRate, kBandLimit); // detuned the other way
            const float advanced = p1[v] + inc1[v];
            const bool wrapped = advanced >= 1.0f;
            phase1[v] = wrapped ? advanced - 1.0f : advanced;
            // Hard sync restarts oscillator 2 at the sub-sample point where oscillator 1 wrapped.
            const float synced = (inc2[v] / inc1[v]) * phase1[v];
            const float q = (wrapped & sync) ? synced : p2[v] + inc2[v];
            phase2[v] = wrapBelowTwo(q); // q < 1.45
            // Steps of at most 0.45 * 3.71 cycles.
            mod1[v] = wrapBelowThree(m1[v] + inc1[v] * metal1[v]);
            mod2[v] = wrapBelowThree(m2[v] + inc2[v] * metal2[v]);

            const bool keep = s.rendered[v] != 0;
            p1[v] = keep ? phase1[v] : p1[v];
            p2[v] = keep ? phase2[v] : p2[v];
            m1[v] = keep ? mod1[v] : m1[v];
            m2[v] = keep ? mod2[v] : m2[v];
        }

        renderWaveLanes<kCount>(o.osc2Wave, phase2, inc2, shape2, mod2, wave2);
        // FM bends only the phase that is read; the oscillator runs on undisturbed.
        if (fm)
            for (std::size_t v = 0; v < kCount; ++v)
                read1[v] = fractionOf(phase1[v] + mix.fm * 0.9f * wave2[v]);
        renderWaveLanes<kCount>(o.osc1Wave, fm ? read1 : phase1, inc1, shape1, mod1, wave1);

        const float pan = o.pan[c];
        for (std::size_t v = 0; v < kCount; ++v)
        {
            const float s1 = wave1[v];
            const float s2 = wave2[v];
            const float m = (s1 * mix.osc1 + s2 * mix.osc2 + s1 * s2 * mix.ring) * o.mixNorm;
            left[v] += (0.5f - 0.5f * pan) * m * 1.4142f;
            right[v] += (0.5f + 0.5f * pan) * m * 1.4142f;
        }
    }

    // Sub: a band-limited square an octave below oscillator 1, no unison
    // detune; and each voice's own noise.
    for (std::size_t v = 0; v < kCount; ++v)
    {
        const float incSub = std::min(f1[v] * 0.5f * inverseRate, kBandLimit);
        const float advanced = s.subPhase[v] + incSub;
        const float sub = advanced >= 1.0f ? advanced - 1.0f : advanced;
        std::uint32_t state = s.random[v];
        const float noise = bipolarRandom(state);
        const float centre = squareWave(sub, incSub) * mix.sub + noise * mix.noise * 0.7f;
        left[v] += centre;
        right[v] += centre;

        const bool keep = s.rendered[v] != 0;
        s.subPhase[v] = keep ? sub : s.subPhase[v];
        s.random[v] = keep ? state : s.random[v];
    }

    alignas(64) FloatLanes g;
    for (std::size_t v = 0; v < kCount; ++v)
        g[v] = cutoffGain(cutoffOctaves[v], frame.sampleRate);

    filterLanes<kCount>(frame.filter, g, s, left, right);
    for (std::size_t v = 0; v < kCount; ++v)
    {
        s.outLeft[v] = left[v] * gain[v];
        s.outRight[v] = right[v] * gain[v];
    }
}

constexpr std::size_t kHalf = VoiceLanes::kLanes / 2;

bool secondHalfSounds(const VoiceLanes& lanes) noexcept
{
    for (std::size_t v = kHalf; v < VoiceLanes::kLanes; ++v)
        if (lanes.rendered[v] != 0)
            return true;
    return false;
}

void renderBaseline(VoiceLanes& lanes, const LaneFrame& frame) noexcept
{
    if (secondHalfSounds(lanes))
        renderLanes<VoiceLanes::kLanes>(lanes, frame);
    else
        renderLanes<kHalf>(lanes, frame);
}

#if VELMORA_LANES_AVX2
__attribute__((target("avx2"))) void renderAvx2(VoiceLanes& lanes, const LaneFrame& frame) noexcept
{
    if (secondHalfSounds(lanes))
        renderLanes<VoiceLanes::kLanes>(lanes, frame);
    else
        renderLanes<kHalf>(lanes, frame);
}
#endif

} // namespace

VoiceLanes::VoiceLanes() noexcept
{
    select(LanePath::avx2);
}

bool VoiceLanes::supports(LanePath candidate) noexcept
{
    if (candidate == LanePath::baseline)
        return true;
#if VELMORA_LANES_AVX2
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

void VoiceLanes::select(LanePath candidate) noexcept
{
    if (supports(candidate))
        path = candidate;
}

void VoiceLanes::render(const LaneFrame& frame) noexcept
{
#if VELMORA_LANES_AVX2
    if (path == LanePath::avx2)
    {
        renderAvx2(*this, frame);
        return;
    }
#endif
    renderBaseline(*this, frame);
}

void VoiceLanes::gatherVoice(const Voice& voice, std::size_t v) noexcept
{
    for (std::size_t c = 0; c < kMaxUnison; ++c)
    {
        osc1Phase[c][v] = voice.osc1Phase[c];
        osc2Phase[c][v] = voice.osc2Phase[c];
        osc1ModPhase[c][v] = voice.osc1ModPhase[c];
        osc2ModPhase[c][v] = voice.osc2ModPhase[c];
    }
    subPhase[v] = voice.subPhase;
    for (std::size_t k = 0; k < svf.size(); ++k)
        svf[k][v] = voice.svfState[k];
    random[v] = voice.rngState;
}

void VoiceLanes::scatterVoice(Voice& voice, std::size_t v) const noexcept
{
    for (std::size_t c = 0; c < kMaxUnison; ++c)
    {
        voice.osc1Phase[c] = osc1Phase[c][v];
        voice.osc2Phase[c] = osc2Phase[c][v];
        voice.osc1ModPhase[c] = osc1ModPhase[c][v];
        voice.osc2ModPhase[c] = osc2ModPhase[c][v];
    }
    voice.subPhase = subPhase[v];
    for (std::size_t k = 0; k < svf.size(); ++k)
        voice.svfState[k] = svf[k][v];
    voice.rngState = random[v];
}

void VoiceLanes::clearFilter(std::size_t v) noexcept
{
    for (auto& row : svf)
        row[v] = 0.0f;
}

} // namespace velmora

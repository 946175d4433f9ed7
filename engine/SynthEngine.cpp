#include "SynthEngine.h"

#include "Oscillator.h"

#include <algorithm>
#include <cmath>

namespace velmora
{
namespace
{

constexpr float kTwoPi = 6.28318530717958647692f;

// LFO cycle lengths in quarter-note beats; index 0 runs free at the Rate knob.
constexpr std::array<float, 9> kLfoSyncBeats = {0.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.6666667f, 0.33333334f, 0.75f};

enum LfoShape : int
{
    lfoSine = 0,
    lfoTriangle = 1,
    lfoSaw = 2,
    lfoSquare = 3,
    lfoSampleHold = 4
};

int truncatedIndex(float value, int last) noexcept
{
    // Truncation toward zero, then limited to the table; NaN reads as 0.
    if (!(value > 0.0f))
        return 0;
    if (value >= static_cast<float>(last))
        return last;
    return static_cast<int>(value);
}

float smooth(float state, float target, float coeff) noexcept
{
    return state + (target - state) * coeff;
}

} // namespace

SynthEngine::SynthEngine() noexcept
{
    for (std::size_t i = 0; i < kNumParams; ++i)
        params[i] = kParamSpecs[i].defaultValue;
}

void SynthEngine::prepare(double newSampleRate, int /*maxBlockSize*/) noexcept
{
    sampleRate = static_cast<float>(newSampleRate);
    for (int k = 0; k < kNumVoices; ++k)
        voices[static_cast<std::size_t>(k)].reset(k, sampleRate);

    // 4 ms one-pole smoothing, worked out in double: 1 - exp(-x) loses digits in float.
    smoothCoeff = static_cast<float>(-std::expm1(-1.0 / (newSampleRate * 0.004)));
    monoNoteStack.clear();

    arpHeldNotes.clear();
    arpNote = -1;
    arpCounter = -1.0f;
    heldKeyCount = 0;
    keyDown = {};

    getWavetables(); // built here, never on the audio thread
    snapSmoothers = true;
}

void SynthEngine::beginBlock() noexcept
{
    for (auto& voice : voices)
    {
        voice.ampEnv.update(get(param::aa), get(param::ad), get(param::as), get(param::ar));
        voice.filterEnv.update(get(param::fa), get(param::fd), get(param::fs), get(param::fr));
    }

    const float glide = get(param::glide);
    block.glideCoeff = glide > 0.0005f ? std::exp(-1.0f / (glide * sampleRate)) : 0.0f;

    block.cutoffTarget = std::log2(std::max(get(param::cutoff), 20.0f));
    block.outputGainTarget = std::pow(10.0f, get(param::volume) / 20.0f);

    if (snapSmoothers)
    {
        cutoffLog2 = block.cutoffTarget;
        resoSmoothed = get(param::reso);
        osc1LevelSmoothed = get(param::o1level);
        osc2LevelSmoothed = get(param::o2level);
        subSmoothed = get(param::sub);
        noiseSmoothed = get(param::noise);
        ringSmoothed = get(param::ring);
        fmSmoothed = get(param::fm);
        outputGain = block.outputGainTarget;
        ensembleSmoothed = get(param::ens);
        driveSmoothed = get(param::fdrive);
        snapSmoothers = false;
    }

    // Pitch bend: a whole number of semitones, the same up and down.
    block.bendTarget = std::round(get(param::bend)) * pitchBend;

    const int sync = truncatedIndex(get(param::lsync), 8);
    const float lfoHz =
        sync == 0 ? get(param::lrate) : (tempoBpm / 60.0f) / kLfoSyncBeats[static_cast<std::size_t>(sync)];
    block.lfoIncrement = lfoHz / sampleRate;
    const float shape = get(param::lshape);
    block.lfoShape = (shape > -1.0f && shape < 4.0f) ? static_cast<int>(shape) : lfoSampleHold;
    const float fadeTime = get(param::ldelay);
    block.lfoFadeIncrement = fadeTime > 0.01f ? (1.0f / sampleRate) / fadeTime : 1.0f;

    beginOscillatorBlock();
    beginFilterBlock();

    if (activeVoiceMode == poly)
    {
        block.voiceGain = 0.42f;
        block.visitedVoices = kNumVoices;
    }
    else
    {
        block.voiceGain = 0.8f;
        block.visitedVoices = 1;
    }
}

void SynthEngine::beginOscillatorBlock() noexcept
{
    auto wave = [](float value)
    { return (value > -1.0f && value < 6.0f) ? static_cast<int>(value) : static_cast<int>(waveTable); };
    block.osc1Wave = wave(get(param::o1wave));
    block.osc2Wave = wave(get(param::o2wave));
    block.osc1Offset = static_cast<float>((truncatedIndex(get(param::o1oct), 3) - 2) * 12);
    block.osc2Offset = std::round(get(param::o2semi)) +
                       static_cast<float>((truncatedIndex(get(param::o2oct), 3) - 2) * 12) + get(param::o2fine) * 0.01f;

    block.copies = truncatedIndex(get(param::unison), 3) + 1;
    block.mixNorm = 1.0f / std::sqrt(static_cast<float>(block.copies));
    block.syncOn = get(param::sync) > 0.5f;
    const float spread = get(param::spread);
    for (int j = 0; j < kMaxUnison; ++j)
    {
        const auto slot = static_cast<std::size_t>(j);
        if (block.copies > 1 && j < block.copies)
        {
            const float x = 2.0f * static_cast<float>(j) / static_cast<float>(block.copies - 1) - 1.0f;
            block.pan[slot] = x * std::min(spread + 0.3f, 1.0f);
            block.detuneRatio[slot] = std::exp2(x * spread * 0.35f / 12.0f);
        }
        else
        {
            block.pan[slot] = 0.0f;
            block.detuneRatio[slot] = 1.0f;
        }
    }

    const float lfoPitch = get(param::lpitch);
    block.vibratoDepth = modWheel * 0.6f + lfoPitch * lfoPitch * 2.0f;
    const float drift = get(param::drift);
    block.driftDepth = drift * drift * 0.22f;
    block.driftCoeff = (1.0f / sampleRate) / 0.3f;
    block.osc1Shape = get(param::o1shape);
    block.osc2Shape = get(param::o2shape);
    block.shapeLfo = get(param::lpw) * 0.45f;
}

void SynthEngine::beginFilterBlock() noexcept
{
    const float type = get(param::ftype);
    block.filterType = (type > -1.0f && type < 3.0f) ? static_cast<int>(type) : static_cast<int>(filterHp);
    block.envOctaves = get(param::fenv) * 7.0f;
    block.keyTrack = get(param::fkey) / 12.0f;
    block.velOctaves = get(param::fvel) * 3.0f;
    block.lfoOctaves = get(param::lfilt) * 3.0f;
    block.ampVelocity = get(param::avel);
    block.maxCutoff = 0.45f * sampleRate;
}

void SynthEngine::advanceSmoothers() noexcept
{
    const float a = smoothCoeff;
    cutoffLog2 = smooth(cutoffLog2, block.cutoffTarget, a);
    resoSmoothed = smooth(resoSmoothed, get(param::reso), a);
    osc1LevelSmoothed = smooth(osc1LevelSmoothed, get(param::o1level), a);
    osc2LevelSmoothed = smooth(osc2LevelSmoothed, get(param::o2level), a);
    subSmoothed = smooth(subSmoothed, get(param::sub), a);
    noiseSmoothed = smooth(noiseSmoothed, get(param::noise), a);
    ringSmoothed = smooth(ringSmoothed, get(param::ring), a);
    fmSmoothed = smooth(fmSmoothed, get(param::fm), a);
    outputGain = smooth(outputGain, block.outputGainTarget, a);
    ensembleSmoothed = smooth(ensembleSmoothed, get(param::ens), a);
    driveSmoothed = smooth(driveSmoothed, get(param::fdrive), a);
    bendSemitones = smooth(bendSemitones, block.bendTarget, a);
}

void SynthEngine::advanceLfo() noexcept
{
    lfoPhase += block.lfoIncrement;
    if (lfoPhase >= 1.0f)
    {
        lfoPhase -= std::floor(lfoPhase);
        // A new held value every cycle, whatever the shape.
        lfoHeld = bipolarRandom(rngState);
    }

    float raw = lfoHeld;
    float slew = 0.05f; // square and sample-and-hold round their edges
    switch (block.lfoShape)
    {
    case lfoSine:
        raw = std::sin(kTwoPi * lfoPhase);
        slew = 1.0f;
        break;
    case lfoTriangle:
        raw = 1.0f - 4.0f * std::abs(lfoPhase - 0.5f);
        slew = 1.0f;
        break;
    case lfoSaw:
        raw = 1.0f - 2.0f * lfoPhase;
        slew = 1.0f;
        break;
    case lfoSquare:
        raw = lfoPhase < 0.5f ? 1.0f : -1.0f;
        break;
    default:
        break;
    }
    lfoValue += (raw - lfoValue) * slew;
}

void SynthEngine::renderVoice(Voice& voice, const FilterConstants& filter, float& sumLeft, float& sumRight) noexcept
{
    voice.pitch = voice.targetPitch + (voice.pitch - voice.targetPitch) * block.glideCoeff;
    if (voice.lfoFade < 1.0f)
        voice.lfoFade = std::min(voice.lfoFade + block.lfoFadeIncrement, 1.0f);
    const float lfo = voice.lfoFade * lfoValue;

    // Drift: a new random target every 0.35 s, approached with a 0.3 s time constant.
    if (--voice.driftCountdown <= 0)
    {
        voice.driftCountdown = static_cast<int>(sampleRate * 0.35f);
        voice.driftTarget = bipolarRandom(voice.rngState);
    }
    voice.driftValue += (voice.driftTarget - voice.driftValue) * block.driftCoeff;

    const float pitch = voice.pitch + bendSemitones + lfo * block.vibratoDepth + voice.driftValue * block.driftDepth;
    const float shapeMod = block.shapeLfo * (lfo * 0.5f + 0.5f);
    const float shape1 = std::clamp(block.osc1Shape + shapeMod, 0.0f, 1.0f);
    const float shape2 = std::clamp(block.osc2Shape + shapeMod, 0.0f, 1.0f);
    const float f1 = 440.0f * std::exp2((pitch + block.osc1Offset - 69.0f) / 12.0f);
    const float f2 = 440.0f * std::exp2((pitch + block.osc2Offset - 69.0f) / 12.0f);
    const float inverseRate = 1.0f / sampleRate;
    const bool fm = fmSmoothed > 0.0005f;
    const float metal1 = shape1 * 2.3f + 1.41f;
    const float metal2 = shape2 * 2.3f + 1.41f;

    float left = 0.0f;
    float right = 0.0f;
    for (int j = 0; j < block.copies; ++j)
    {
        const auto c = static_cast<std::size_t>(j);
        const float ratio = block.detuneRatio[c];
        const float inc1 = std::min(f1 * ratio * inverseRate, 0.45f);
        const float inc2 = std::min(f2 / ratio * inverseRate, 0.45f);

        float phase1 = voice.osc1Phase[c] + inc1;
        bool wrapped = false;
        if (phase1 >= 1.0f)
        {
            phase1 -= 1.0f;
            wrapped = true;
        }
        voice.osc1Phase[c] = phase1;

        // Hard sync restarts oscillator 2 at the sub-sample point where oscillator 1 wrapped.
        const float q = (block.syncOn && wrapped) ? (inc2 / inc1) * phase1 : voice.osc2Phase[c] + inc2;
        voice.osc2Phase[c] = q - std::floor(q);

        voice.osc1ModPhase[c] = fractionOf(voice.osc1ModPhase[c] + inc1 * metal1);
        voice.osc2ModPhase[c] = fractionOf(voice.osc2ModPhase[c] + inc2 * metal2);

        const float s2 = renderWave(block.osc2Wave, voice.osc2Phase[c], inc2, shape2, voice.osc2ModPhase[c]);
        // FM bends only the phase that is read; the oscillator runs on undisturbed.
        const float read1 = fm ? fractionOf(phase1 + fmSmoothed * 0.9f * s2) : phase1;
        const float s1 = renderWave(block.osc1Wave, read1, inc1, shape1, voice.osc1ModPhase[c]);

        const float m = (s1 * osc1LevelSmoothed + s2 * osc2LevelSmoothed + s1 * s2 * ringSmoothed) * block.mixNorm;
        const float pan = block.pan[c];
        left += (0.5f - 0.5f * pan) * m * 1.4142f;
        right += (0.5f + 0.5f * pan) * m * 1.4142f;
    }

    // Sub: a band-limited square an octave below oscillator 1, no unison detune.
    const float incSub = std::min(f1 * 0.5f * inverseRate, 0.45f);
    voice.subPhase += incSub;
    if (voice.subPhase >= 1.0f)
        voice.subPhase -= 1.0f;
    const float sub = (voice.subPhase < 0.5f ? 1.0f : -1.0f) + polyBlep(voice.subPhase, incSub) -
                      polyBlep(fractionOf(voice.subPhase - 0.5f), incSub);
    const float noise = bipolarRandom(voice.rngState);
    const float centre = sub * subSmoothed + noise * noiseSmoothed * 0.7f;
    left += centre;
    right += centre;

    voice.filterEnv.step();
    voice.ampEnv.step();

    // Cutoff in octaves: envelope, key tracking around note 60, velocity and LFO.
    const float octaves = cutoffLog2 + block.envOctaves * voice.filterEnv.level +
                          (voice.pitch - 60.0f) * block.keyTrack + (voice.velocity - 0.7f) * block.velOctaves +
                          block.lfoOctaves * lfo;
    float cutoff = std::exp2(octaves);
    if (cutoff > block.maxCutoff)
        cutoff = block.maxCutoff;
    else if (cutoff < 16.0f)
        cutoff = 16.0f;
    const float g = std::tan(kPiF * cutoff * inverseRate);

    float* state = voice.svfState.data();
    const float outLeft = filterChannel(left, g, filter, state + 0, state + 4);
    const float outRight = filterChannel(right, g, filter, state + 2, state + 6);

    const float gain = (1.0f - (1.0f - voice.velocity) * block.ampVelocity) * voice.ampEnv.level * block.voiceGain;
    sumLeft += outLeft * gain;
    sumRight += outRight * gain;

    if (voice.ampEnv.stage == Envelope::idle)
    {
        voice.active = false;
        voice.gate = false;
        voice.sustained = false;
        voice.svfState = {};
        voice.filterEnv.cut();
    }
}

void SynthEngine::silenceAll() noexcept
{
    monoNoteStack.clear();
    sustainPedal = false;
    for (auto& voice : voices)
        voice.cut();
}

float SynthEngine::render(float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return peakLevel;

    beginBlock();

    for (int i = 0; i < numSamples; ++i)
    {
        stepArpeggiator();
        advanceSmoothers();
        advanceLfo();
        const FilterConstants filter = makeFilterConstants(block.filterType, resoSmoothed, driveSmoothed);

        float sumLeft = 0.0f;
        float sumRight = 0.0f;
        for (int v = 0; v < block.visitedVoices; ++v)
        {
            Voice& voice = voices[static_cast<std::size_t>(v)];
            if (voice.active)
                renderVoice(voice, filter, sumLeft, sumRight);
        }

        // A NaN or infinity anywhere in the voices silences everything at once.
        if (!std::isfinite(sumLeft) || !std::isfinite(sumRight))
        {
            silenceAll();
            sumLeft = 0.0f;
            sumRight = 0.0f;
        }

        left[i] = sumLeft;
        right[i] = sumRight;
    }

    return peakLevel;
}

} // namespace velmora

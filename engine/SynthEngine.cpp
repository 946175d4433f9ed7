#include "SynthEngine.h"

#include "EffectSettings.h"
#include "Oscillator.h"

#include <algorithm>
#include <cmath>

namespace velmora
{
namespace
{

// LFO cycle lengths in quarter-note beats; index 0 runs free at the Rate knob.
constexpr std::array<float, 9> kLfoSyncBeats = {0.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.6666667f, 0.33333334f, 0.75f};

enum class LfoShape : int
{
    sine = 0,
    triangle = 1,
    saw = 2,
    square = 3,
    sampleHold = 4
};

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

void SynthEngine::prepare(double newSampleRate, int maxBlockSize)
{
    sampleRate = static_cast<float>(newSampleRate);
    for (int k = 0; k < kNumVoices; ++k)
        voices[static_cast<std::size_t>(k)].reset(k, sampleRate);

    // 4 ms one-pole smoothing, worked out in double: 1 - exp(-x) loses digits in float.
    smoothCoeff = static_cast<float>(-std::expm1(-1.0 / (newSampleRate * 0.004)));
    monoNoteStack.clear();
    sampler.prepare(sampleRate, maxBlockSize);
    cassette.prepare(sampleRate, maxBlockSize);
    ensemble.prepare(sampleRate, maxBlockSize);
    delay.prepare(sampleRate, maxBlockSize);
    reverb.prepare(sampleRate, std::max(maxBlockSize, 64));
    output.prepare(sampleRate, maxBlockSize);

    arpHeldNotes.clear();
    arpNote = -1;
    arpCounter = -1.0f;
    heldKeyCount = 0;
    keyDown = {};

    getWavetables(); // built here, never on the audio thread
    snapPending = true;
}

void SynthEngine::reset() noexcept
{
    for (int k = 0; k < kNumVoices; ++k)
        voices[static_cast<std::size_t>(k)].reset(k, sampleRate);
    monoNoteStack.clear();
    lastNote = -1;
    activeVoiceMode = VoiceMode::poly;
    noteCounter = 0;
    sustainPedal = false;
    pitchBend = 0.0f;
    modWheel = 0.0f;
    bendSemitones = 0.0f;
    lfoPhase = 0.0f;
    lfoValue = 0.0f;
    lfoHeld = 0.0f;
    arpHeldNotes.clear();
    arpSortedNotes.clear();
    arpPattern.clear();
    keyDown = {};
    arpNote = -1;
    arpStep = -1;
    heldKeyCount = 0;
    arpCounter = -1.0f;
    arpVelocity = 0.8f;
    rngState = kRandomSeed;
    sampler.reset();
    ensemble.reset();
    cassette.reset();
    delay.reset();
    reverb.reset();
    output.reset();
    snapPending = true;
}

void SynthEngine::allowSleep(bool allowed) noexcept
{
    delay.sleepAllowed = allowed;
    reverb.sleepAllowed = allowed;
    ensemble.sleepAllowed = allowed;
    cassette.sleepAllowed = allowed;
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

    if (snapPending)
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
        snapPending = false;
    }

    // Pitch bend: a whole number of semitones, the same up and down.
    block.bendTarget = std::round(get(param::bend)) * pitchBend;

    const int sync = choiceIndex(get(param::lsync), 8);
    const float lfoHz =
        sync == 0 ? get(param::lrate) : (tempoBpm / 60.0f) / kLfoSyncBeats[static_cast<std::size_t>(sync)];
    block.lfoIncrement = lfoHz / sampleRate;
    const float shape = get(param::lshape);
    block.lfoShape = choiceIndexOrLast(shape, static_cast<int>(LfoShape::sampleHold));
    const float fadeTime = get(param::ldelay);
    block.lfoFadeIncrement = fadeTime > 0.01f ? (1.0f / sampleRate) / fadeTime : 1.0f;

    beginOscillatorBlock();
    beginFilterBlock();

    if (activeVoiceMode == VoiceMode::poly)
    {
        block.voiceGain = kPolyVoiceGain;
        block.visitedVoices = kNumVoices;
    }
    else
    {
        block.voiceGain = kMonoVoiceGain;
        block.visitedVoices = 1;
    }
}

void SynthEngine::beginOscillatorBlock() noexcept
{
    block.oscillators = makeOscillatorSettings(params);
    const float lfoPitch = get(param::lpitch);
    block.vibratoDepth = modWheel * 0.6f + lfoPitch * lfoPitch * 2.0f;
    const float drift = get(param::drift);
    block.driftDepth = drift * drift * 0.22f;
    block.driftCoeff = (1.0f / sampleRate) / 0.3f;
    block.shapeLfo = get(param::lpw) * 0.45f;
}

void SynthEngine::beginFilterBlock() noexcept
{
    block.filterType = static_cast<FilterType>(choiceIndexOrLast(get(param::ftype), static_cast<int>(FilterType::hp)));
    block.envOctaves = get(param::fenv) * 7.0f;
    block.keyTrack = get(param::fkey) / 12.0f;
    block.velOctaves = get(param::fvel) * 3.0f;
    block.lfoOctaves = get(param::lfilt) * 3.0f;
    block.ampVelocity = get(param::avel);
}

bool SynthEngine::smoothersSettled() const noexcept
{
    const float a = smoothCoeff;
    return smootherSettled(cutoffLog2, block.cutoffTarget, a) && smootherSettled(resoSmoothed, get(param::reso), a) &&
           smootherSettled(osc1LevelSmoothed, get(param::o1level), a) &&
           smootherSettled(osc2LevelSmoothed, get(param::o2level), a) &&
           smootherSettled(subSmoothed, get(param::sub), a) && smootherSettled(noiseSmoothed, get(param::noise), a) &&
           smootherSettled(ringSmoothed, get(param::ring), a) && smootherSettled(fmSmoothed, get(param::fm), a) &&
           smootherSettled(outputGain, block.outputGainTarget, a) &&
           smootherSettled(ensembleSmoothed, get(param::ens), a) &&
           smootherSettled(driveSmoothed, get(param::fdrive), a) && smootherSettled(bendSemitones, block.bendTarget, a);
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
    switch (static_cast<LfoShape>(block.lfoShape))
    {
    case LfoShape::sine:
        raw = std::sin(kTwoPi * lfoPhase);
        slew = 1.0f;
        break;
    case LfoShape::triangle:
        raw = 1.0f - 4.0f * std::abs(lfoPhase - 0.5f);
        slew = 1.0f;
        break;
    case LfoShape::saw:
        raw = 1.0f - 2.0f * lfoPhase;
        slew = 1.0f;
        break;
    case LfoShape::square:
        raw = lfoPhase < 0.5f ? 1.0f : -1.0f;
        break;
    case LfoShape::sampleHold:
        break;
    }
    lfoValue += (raw - lfoValue) * slew;
}

void SynthEngine::prepareVoiceLane(Voice& voice, std::size_t v) noexcept
{
    voice.pitch = voice.targetPitch + (voice.pitch - voice.targetPitch) * block.glideCoeff;
    if (voice.lfoFade < 1.0f)
        voice.lfoFade = std::min(voice.lfoFade + block.lfoFadeIncrement, 1.0f);
    const float lfo = voice.lfoFade * lfoValue;

    // Drift: a new random target every 0.35 s, approached with a 0.3 s time constant.
    if (--voice.driftCountdown <= 0)
    {
        voice.driftCountdown = static_cast<int>(sampleRate * 0.35f);
        voice.driftTarget = bipolarRandom(lanes.random[v]);
    }
    voice.driftValue += (voice.driftTarget - voice.driftValue) * block.driftCoeff;

    voice.filterEnv.step();
    voice.ampEnv.step();

    lanes.voicePitch[v] = voice.pitch;
    lanes.lfo[v] = lfo;
    lanes.drift[v] = voice.driftValue;
    lanes.filterEnvelope[v] = voice.filterEnv.level;
    lanes.ampEnvelope[v] = voice.ampEnv.level;
    lanes.velocity[v] = voice.velocity;
}

bool SynthEngine::renderVoices(float& sumLeft, float& sumRight) noexcept
{
    bool any = false;
    for (std::size_t v = 0; v < VoiceLanes::kLanes; ++v)
    {
        const bool sounds = v < static_cast<std::size_t>(block.visitedVoices) && voices[v].active;
        lanes.rendered[v] = sounds ? 1 : 0;
        if (sounds)
        {
            prepareVoiceLane(voices[v], v);
            any = true;
        }
    }
    if (!any)
        return false;

    LaneFrame frame;
    frame.modulation = {bendSemitones,    block.vibratoDepth, block.driftDepth, block.shapeLfo,
                        cutoffLog2,       block.envOctaves,   block.keyTrack,   block.velOctaves,
                        block.lfoOctaves, block.ampVelocity,  block.voiceGain};
    frame.oscillators = &block.oscillators;
    frame.levels = {osc1LevelSmoothed, osc2LevelSmoothed, subSmoothed, noiseSmoothed, ringSmoothed, fmSmoothed};
    frame.filter = makeFilterConstants(block.filterType, resoSmoothed, driveSmoothed);
    frame.sampleRate = sampleRate;
    lanes.render(frame);

    // Summed in pool order.
    float left = sumLeft;
    float right = sumRight;
    for (std::size_t v = 0; v < static_cast<std::size_t>(block.visitedVoices); ++v)
    {
        if (lanes.rendered[v] == 0)
            continue;
        left += lanes.outLeft[v];
        right += lanes.outRight[v];
        Voice& voice = voices[v];
        if (voice.ampEnv.stage == Envelope::Stage::idle)
        {
            voice.active = false;
            voice.gate = false;
            voice.sustained = false;
            voice.filterEnv.cut();
            lanes.clearFilter(v);
        }
    }
    sumLeft = left;
    sumRight = right;
    return true;
}

void SynthEngine::clearVoiceFilters() noexcept
{
    for (std::size_t v = 0; v < voices.size(); ++v)
        lanes.clearFilter(v);
}

void SynthEngine::silenceAll() noexcept
{
    monoNoteStack.clear();
    sustainPedal = false;
    for (auto& voice : voices)
        voice.cut();
}

void SynthEngine::processReverb(float* left, float* right, int numSamples) noexcept
{
    reverb.process(left, right, numSamples, makeReverbSettings(params));
}

float SynthEngine::process(float* left, float* right, int numSamples, const MidiEventList& events) noexcept
{
    const int length = std::max(numSamples, 0);
    int done = 0;
    for (const MidiEvent& event : events)
    {
        const int position = std::clamp(event.sample, done, length);
        if (position > done)
        {
            render(left + done, right + done, position - done);
            done = position;
        }
        handleMidiEvent(event.bytes.data(), event.size);
    }
    if (done < length)
        render(left + done, right + done, length - done);
    return output.peakLevel;
}

float SynthEngine::render(float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return output.peakLevel;

    beginBlock();
    lanes.gather(voices);

    // Within one call the knobs stand still: smoothers at rest stay at rest,
    // and an arpeggiator switched off has nothing left to do after its first
    // step.
    const bool smoothing = !smoothersSettled();
    const bool arpeggiating = get(param::arp) >= 0.5f;
    const SamplerSettings samplerSettings = makeSamplerSettings(params);
    EnsembleSettings ensembleSettings = makeEnsembleSettings(params);

    for (int i = 0; i < numSamples; ++i)
    {
        if (arpeggiating || i == 0)
        {
            // A step of the arpeggiator that changes the voice mode cuts every voice.
            const VoiceMode modeBefore = activeVoiceMode;
            stepArpeggiator();
            if (activeVoiceMode != modeBefore)
                clearVoiceFilters();
        }
        if (smoothing)
            advanceSmoothers();
        advanceLfo();

        // An idle engine skips the voice work.
        float sumLeft = 0.0f;
        float sumRight = 0.0f;
        renderVoices(sumLeft, sumRight);

        // A NaN or infinity anywhere in the voices silences everything at once.
        if (!std::isfinite(sumLeft) || !std::isfinite(sumRight))
        {
            silenceAll();
            clearVoiceFilters();
            sumLeft = 0.0f;
            sumRight = 0.0f;
        }

        // The sampler colours only the dry voices; the ensemble follows it.
        sampler.process(sumLeft, sumRight, samplerSettings);
        ensembleSettings.amount = ensembleSmoothed;
        ensemble.process(sumLeft, sumRight, ensembleSettings);
        left[i] = sumLeft;
        right[i] = sumRight;
    }

    lanes.scatter(voices);

    // Block effects: the delay, then the reverb; the cassette colours
    // everything, echoes and tails included, then the output stage closes the
    // block with the gain the smoother reached.
    delay.process(left, right, numSamples, makeDelaySettings(params, tempoBpm));
    processReverb(left, right, numSamples);
    cassette.process(left, right, numSamples, makeCassetteSettings(params), rngState);
    return output.process(left, right, numSamples, {outputGain});
}

} // namespace velmora

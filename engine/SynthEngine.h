#pragma once

#include "MidiEventList.h"
#include "NoteList.h"
#include "Oscillator.h"
#include "Voice.h"
#include "VoiceFilter.h"
#include "VoiceLanes.h"
#include "dsp/Random.h"
#include "effects/Cassette.h"
#include "effects/Delay.h"
#include "effects/Ensemble.h"
#include "effects/Output.h"
#include "effects/Reverb.h"
#include "effects/Sampler.h"
#include "params/ParamSpec.h"

#include <array>
#include <cstdint>

namespace velmora
{

inline constexpr int kNumVoices = 12;
inline constexpr int kMaxArpNotes = 64;
inline constexpr int kMaxOctaves = 4;

// How loud one voice is in the sum: twelve POLY voices share the headroom,
// the single MONO or LEGATO voice has most of it to itself.
inline constexpr float kPolyVoiceGain = 0.42f;
inline constexpr float kMonoVoiceGain = 0.8f;

enum class VoiceMode : int
{
    poly = 0,
    mono = 1,
    legato = 2
};

// The whole sound generator: parameter snapshot, voice pool, note handling,
// arpeggiator and the modulation shared by all voices. Touched only by the
// audio thread after prepare; allocates nothing anywhere.
class SynthEngine
{
public:
    SynthEngine() noexcept;

    // Resets the voices, stops the arpeggiator and sizes the effects; the only
    // operation that allocates. Must not run during render.
    void prepare(double newSampleRate, int maxBlockSize);

    // Back to the state of a fresh engine just prepared: silence, no held
    // notes, the generators at their seeds; the parameters and the tempo stay.
    void reset() noexcept;

    // Renders numSamples samples into both buffers, applying each event at its
    // own sample: the samples before it are rendered first. Events at or past
    // the end apply after the last sample. Returns the output peak.
    float process(float* left, float* right, int numSamples, const MidiEventList& events) noexcept;

    // Overwrites numSamples samples of both buffers with no events; returns
    // the output peak.
    float render(float* left, float* right, int numSamples) noexcept;

    // One raw MIDI message, applied at the current point of the block.
    void handleMidiEvent(const std::uint8_t* data, int size) noexcept;

    void noteOn(int note, float velocity) noexcept;
    void noteOff(int note) noexcept;
    void allNotesOff(bool hard) noexcept;
    void stepArpeggiator() noexcept;

    // Whether the delay, reverb, ensemble and cassette may stop computing on
    // silence (they may by default); false keeps them all computing, the
    // reference a sleeping render is held against.
    void allowSleep(bool allowed) noexcept;

    float get(param::Slot slot) const noexcept { return params[static_cast<std::size_t>(slot)]; }

    // Current value of every parameter in its own unit, slot i = row i of the table.
    std::array<float, kNumParams> params{};
    std::array<Voice, kNumVoices> voices{};
    NoteList<128> monoNoteStack; // keys held in MONO and LEGATO, oldest first
    int lastNote = -1;
    VoiceMode activeVoiceMode = VoiceMode::poly; // taken over from vmode only at a note-on
    std::uint64_t noteCounter = 0;
    bool sustainPedal = false;
    bool snapPending = true;
    float sampleRate = 48000.0f;
    float smoothCoeff = 0.01f;
    float tempoBpm = 120.0f;
    float pitchBend = 0.0f; // -1 .. +1
    float modWheel = 0.0f;  // 0 .. 1
    float cutoffLog2 = 11.0f;
    float resoSmoothed = 0.0f;
    float osc1LevelSmoothed = 0.0f;
    float osc2LevelSmoothed = 0.0f;
    float subSmoothed = 0.0f;
    float noiseSmoothed = 0.0f;
    float ringSmoothed = 0.0f;
    float fmSmoothed = 0.0f;
    float outputGain = 0.0f;
    float ensembleSmoothed = 0.0f;
    float driveSmoothed = 0.0f;
    float bendSemitones = 0.0f;
    float lfoPhase = 0.0f;
    float lfoValue = 0.0f;
    float lfoHeld = 0.0f;
    Sampler sampler;
    Ensemble ensemble;
    Cassette cassette;
    NoteList<kMaxArpNotes> arpHeldNotes;
    NoteList<kMaxArpNotes> arpSortedNotes;
    NoteList<kMaxArpNotes * kMaxOctaves> arpPattern;
    std::array<bool, 128> keyDown{};
    int arpNote = -1;
    int arpStep = -1;
    int heldKeyCount = 0;
    float arpCounter = -1.0f; // samples since the last step; -1 = stopped
    float arpVelocity = 0.8f;
    std::uint32_t rngState = kRandomSeed;
    Delay delay;
    Reverb reverb;
    Output output; // its peakLevel is the decaying output peak, for the level meter
    // The voices' oscillators and filters side by side while a block renders.
    VoiceLanes lanes;

private:
    // Values worked out once per render call.
    struct BlockValues
    {
        float glideCoeff = 0.0f;
        float cutoffTarget = 11.0f;
        float outputGainTarget = 1.0f;
        float bendTarget = 0.0f;
        float lfoIncrement = 0.0f;
        int lfoShape = 0;
        float lfoFadeIncrement = 1.0f;
        float voiceGain = kPolyVoiceGain;
        int visitedVoices = kNumVoices;

        OscillatorSettings oscillators;
        float vibratoDepth = 0.0f; // semitones at full LFO
        float driftDepth = 0.0f;   // semitones at full drift
        float driftCoeff = 0.0f;
        float shapeLfo = 0.0f; // lpw * 0.45

        // Filter and amplifier.
        FilterType filterType = FilterType::lp24;
        float envOctaves = 0.0f;  // fenv * 7
        float keyTrack = 0.0f;    // fkey / 12
        float velOctaves = 0.0f;  // fvel * 3
        float lfoOctaves = 0.0f;  // lfilt * 3
        float ampVelocity = 0.0f; // avel

    };

    void beginBlock() noexcept;
    void beginOscillatorBlock() noexcept;
    void beginFilterBlock() noexcept;
    bool smoothersSettled() const noexcept;
    void advanceSmoothers() noexcept;
    void advanceLfo() noexcept;
    // The voice loop of one sample: each sounding voice's own modulation into
    // the lanes, then every lane at once, summed in pool order. False when no
    // voice sounds.
    void prepareVoiceLane(Voice& voice, std::size_t v) noexcept;
    bool renderVoices(float& sumLeft, float& sumRight) noexcept;
    void clearVoiceFilters() noexcept;
    void silenceAll() noexcept;
    void processReverb(float* left, float* right, int numSamples) noexcept;

    bool glideOn() const noexcept;
    void startPolyNote(int note, float velocity, bool glide) noexcept;
    void startMonoNote(int note, float velocity, VoiceMode mode, bool glide) noexcept;
    void releaseMonoNote(int note) noexcept;
    void resetLfoFade(Voice& voice) const noexcept;

    BlockValues block;
};

} // namespace velmora

#pragma once

#include "Oscillator.h"
#include "Voice.h"
#include "VoiceFilter.h"

#include <array>
#include <cstdint>

namespace velmora
{

// Which instructions the voice loop runs on. Both give the same samples: no
// step of the loop depends on the vector width, and neither fuses a multiply
// with an add.
enum class LanePath : int
{
    baseline = 0, // SSE4.2 (or whatever the build targets)
    avx2 = 1
};

// How the shared modulation reaches each voice in one sample.
struct LaneModulation
{
    float bend = 0.0f;         // semitones
    float vibratoDepth = 0.0f; // semitones at full LFO
    float driftDepth = 0.0f;   // semitones at full drift
    float shapeLfo = 0.0f;     // Shape added at full LFO
    float cutoffLog2 = 11.0f;  // the smoothed Cutoff knob, in octaves
    float envOctaves = 0.0f;   // at full filter envelope
    float keyTrack = 0.0f;     // octaves per semitone from note 60
    float velOctaves = 0.0f;   // octaves per unit of velocity from 0.7
    float lfoOctaves = 0.0f;   // at full LFO
    float ampVelocity = 0.0f;  // how far velocity sets the level
    float voiceGain = 1.0f;
};

// What every voice shares for one sample of the voice loop.
struct LaneFrame
{
    LaneModulation modulation;
    const OscillatorSettings* oscillators = nullptr;
    MixLevels levels;
    FilterConstants filter;
    float sampleRate = 48000.0f;
};

// The oscillator and filter state of the whole voice pool side by side, one
// lane per voice, so that the voices of one sample are worked out together.
// The voices' own copies are gathered into the lanes when a block starts and
// written back when it ends; what each voice steps on its own per sample
// (glide, LFO fade-in, drift, envelopes) is handed in through the input lanes.
class alignas(64) VoiceLanes
{
public:
    static constexpr int kLanes = 16; // 12 voices, padded to whole vectors

    template <typename T> using Lanes = std::array<T, kLanes>;

    VoiceLanes() noexcept;

    // Whether the processor can run the given path.
    static bool supports(LanePath path) noexcept;
    // Picks the path; one this processor cannot run leaves the choice as it was.
    void select(LanePath path) noexcept;
    LanePath selected() const noexcept { return path; }

    // Copies the voices' phases, filter states and noise generators in and out.
    template <std::size_t N> void gather(const std::array<Voice, N>& voices) noexcept
    {
        static_assert(N <= kLanes);
        for (std::size_t v = 0; v < N; ++v)
            gatherVoice(voices[v], v);
    }
    template <std::size_t N> void scatter(std::array<Voice, N>& voices) const noexcept
    {
        static_assert(N <= kLanes);
        for (std::size_t v = 0; v < N; ++v)
            scatterVoice(voices[v], v);
    }

    // A voice's filter back to rest, as when it is cut or falls silent.
    void clearFilter(std::size_t v) noexcept;

    // One sample of every lane whose render flag is set: its pitch, cutoff
    // and level from the shared modulation, oscillators, mixer, drive and
    // filter, at its level, into outLeft and outRight. Lanes not rendered
    // keep their state.
    void render(const LaneFrame& frame) noexcept;

    // Inputs, one per voice and sample.
    alignas(64) Lanes<std::int32_t> rendered{}; // non-zero: this lane sounds in this sample
    alignas(64) Lanes<float> voicePitch{};      // MIDI note units, gliding
    alignas(64) Lanes<float> lfo{};             // the LFO as this voice hears it, faded in
    alignas(64) Lanes<float> drift{};           // -1..1
    alignas(64) Lanes<float> filterEnvelope{};  // levels after this sample's step
    alignas(64) Lanes<float> ampEnvelope{};
    alignas(64) Lanes<float> velocity{}; // 0..1

    // Outputs of the last sample.
    alignas(64) Lanes<float> outLeft{};
    alignas(64) Lanes<float> outRight{};

    // State.
    alignas(64) std::array<Lanes<float>, kMaxUnison> osc1Phase{};
    alignas(64) std::array<Lanes<float>, kMaxUnison> osc2Phase{};
    alignas(64) std::array<Lanes<float>, kMaxUnison> osc1ModPhase{};
    alignas(64) std::array<Lanes<float>, kMaxUnison> osc2ModPhase{};
    alignas(64) Lanes<float> subPhase{};
    alignas(64) std::array<Lanes<float>, 8> svf{}; // as Voice::svfState, one row per entry
    alignas(64) Lanes<std::uint32_t> random{};     // each voice's generator: noise every sample, drift now and then

private:
    void gatherVoice(const Voice& voice, std::size_t v) noexcept;
    void scatterVoice(Voice& voice, std::size_t v) const noexcept;

    LanePath path = LanePath::baseline;
};

} // namespace velmora

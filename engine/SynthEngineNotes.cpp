// Note handling: MIDI in, voice choice and stealing, the MONO/LEGATO note
// stack, glide, sustain pedal, all-notes-off and the arpeggiator's steps.
#include "SynthEngine.h"

#include <algorithm>
#include <cmath>

namespace velmora
{
namespace
{

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kController = 0xB0;
constexpr int kPitchWheel = 0xE0;

// Channel messages this handler reads, with their data byte count.
int dataBytesOf(int type) noexcept
{
    switch (type)
    {
    case kNoteOff:
    case kNoteOn:
    case kController:
    case kPitchWheel:
        return 2;
    default:
        return -1;
    }
}

} // namespace

void SynthEngine::handleMidiEvent(const std::uint8_t* data, int size) noexcept
{
    if (data == nullptr || size < 1)
        return;
    const int status = data[0];
    const int type = status & 0xF0;
    const int needed = dataBytesOf(type);
    // Stray data bytes, system messages and short or malformed messages are ignored.
    if (status < 0x80 || needed < 0 || size < 1 + needed)
        return;
    if (data[1] > 127 || data[2] > 127)
        return;

    const int first = data[1];
    const int second = data[2];
    const bool arpOn = get(param::arp) >= 0.5f;
    const bool latch = get(param::arphold) >= 0.5f;

    if (type == kNoteOn && second > 0)
    {
        const float velocity = static_cast<float>(second) / 127.0f;
        if (!arpOn)
        {
            keyDown[static_cast<std::size_t>(first)] = true;
            noteOn(first, velocity);
            arp.countKey();
            return;
        }
        // A new chord replaces the latched one.
        arp.press(first, velocity, get(param::arphold) > 0.5f);
        return;
    }

    if (type == kNoteOff || type == kNoteOn)
    {
        if (keyDown[static_cast<std::size_t>(first)])
        {
            keyDown[static_cast<std::size_t>(first)] = false;
            noteOff(first);
        }
        arp.lift(first, latch && arpOn);
        return;
    }

    if (type == kPitchWheel)
    {
        pitchBend = static_cast<float>(second * 128 + first - 8192) / 8192.0f;
        return;
    }

    // Controllers.
    if (first == 64)
    {
        sustainPedal = second >= 64;
        if (!sustainPedal)
            for (auto& voice : voicePool)
                if (voice.sustained)
                {
                    voice.sustained = false;
                    voice.release();
                }
    }
    else if (first == 1)
    {
        modWheel = static_cast<float>(second) / 127.0f;
    }
    else if (first == 120 || first == 123)
    {
        const int playing = arp.clear();
        if (playing >= 0)
            noteOff(playing);
        keyDown = {};
        allNotesOff(first == 120);
    }
}

bool SynthEngine::glideOn() const noexcept
{
    return get(param::glide) > 0.0005f;
}

void SynthEngine::resetLfoFade(Voice& voice) const noexcept
{
    voice.lfoFade = get(param::ldelay) > 0.01f ? 0.0f : 1.0f;
}

void SynthEngine::noteOn(int note, float velocity) noexcept
{
    if (note < 0 || note > 127)
        return;

    const float modeValue = get(param::vmode);
    // Anything but MONO or LEGATO plays POLY.
    const VoiceMode mode =
        modeValue >= 1.0f && modeValue < 3.0f ? static_cast<VoiceMode>(static_cast<int>(modeValue)) : VoiceMode::poly;
    if (mode != activeVoiceMode)
    {
        // A new voice mode cuts what sounds, without release. The pedal keeps
        // its state: the player's foot may still be down.
        monoNoteStack.clear();
        endAllVoices();
        activeVoiceMode = mode;
    }

    const bool glide = glideOn();
    if (mode != VoiceMode::poly)
        startMonoNote(note, velocity, mode, glide);
    else
        startPolyNote(note, velocity, glide);

    lastNote = note;
}

void SynthEngine::startMonoNote(int note, float velocity, VoiceMode mode, bool glide) noexcept
{
    Voice& voice = voicePool[0];
    monoNoteStack.remove(note);
    monoNoteStack.pushBack(note);

    const bool wasHeld = voice.active && (voice.gate || voice.sustained);
    const bool retrigger = mode == VoiceMode::mono || !wasHeld;

    if (!voice.active || !glide || (mode == VoiceMode::legato && !wasHeld))
        voice.pitch = static_cast<float>(note);
    // Otherwise the voice glides on from wherever it is.

    voice.note = note;
    voice.gate = true;
    voice.sustained = false;
    voice.targetPitch = static_cast<float>(note);

    if (retrigger)
    {
        voice.velocity = velocity;
        voice.ampEnv.trigger();
        voice.filterEnv.trigger();
        if (!wasHeld)
            resetLfoFade(voice);
    }
    voice.active = true;
}

void SynthEngine::startPolyNote(int note, float velocity, bool glide) noexcept
{
    Voice* chosen = nullptr;

    // A re-struck key reuses its voice, so one note never takes two voices.
    for (auto& voice : voicePool)
        if (voice.active && voice.note == note)
        {
            chosen = &voice;
            break;
        }

    if (chosen == nullptr)
        for (auto& voice : voicePool)
            if (!voice.active)
            {
                chosen = &voice;
                break;
            }

    // Steal the quietest released voice...
    if (chosen == nullptr)
    {
        float quietest = 2.0f;
        for (auto& voice : voicePool)
            if (!voice.gate && !voice.sustained && voice.ampEnv.level() < quietest)
            {
                quietest = voice.ampEnv.level();
                chosen = &voice;
            }
    }

    // ...or else the oldest note.
    if (chosen == nullptr)
    {
        chosen = &voicePool[0];
        for (auto& voice : voicePool)
            if (voice.age < chosen->age)
                chosen = &voice;
    }

    Voice& voice = *chosen;
    const bool glideFromLast = glide && lastNote >= 0;
    if (!voice.active)
        voice.pitch = static_cast<float>(glideFromLast ? lastNote : note);
    else if (!glideFromLast)
        voice.pitch = static_cast<float>(note);
    // A sounding voice with glide on keeps its pitch and glides from it.

    voice.velocity = velocity;
    voice.note = note;
    voice.gate = true;
    voice.sustained = false;
    voice.active = true;
    voice.targetPitch = static_cast<float>(note);
    ++noteCounter;
    voice.age = noteCounter;
    resetLfoFade(voice);
    voice.ampEnv.trigger();
    voice.filterEnv.trigger();
}

void SynthEngine::noteOff(int note) noexcept
{
    if (activeVoiceMode != VoiceMode::poly)
    {
        releaseMonoNote(note);
        return;
    }

    for (auto& voice : voicePool)
        if (voice.active && voice.gate && voice.note == note)
        {
            voice.gate = false;
            if (sustainPedal)
                voice.sustained = true;
            else
                voice.release();
        }
}

void SynthEngine::releaseMonoNote(int note) noexcept
{
    monoNoteStack.remove(note);
    Voice& voice = voicePool[0];
    if (!voice.active || !voice.gate)
        return;

    if (monoNoteStack.empty())
    {
        voice.gate = false;
        if (sustainPedal)
            voice.sustained = true;
        else
            voice.release();
        return;
    }

    if (note != voice.note)
        return; // a key that was not sounding only leaves the stack

    // Back to the most recently pressed key still held.
    const int previous = monoNoteStack.back();
    voice.note = previous;
    voice.targetPitch = static_cast<float>(previous);
    lastNote = previous;
    if (!glideOn())
        voice.pitch = static_cast<float>(previous);
    if (activeVoiceMode == VoiceMode::mono)
    {
        voice.ampEnv.trigger();
        voice.filterEnv.trigger();
    }
}

void SynthEngine::allNotesOff(bool hard) noexcept
{
    monoNoteStack.clear();
    sustainPedal = false;
    if (hard)
    {
        endAllVoices();
        return;
    }
    for (auto& voice : voicePool)
    {
        voice.gate = false;
        voice.sustained = false;
        voice.release();
    }
}

void SynthEngine::stepArpeggiator() noexcept
{
    const ArpStep step = arp.process(block.arp, random);
    if (step.release >= 0)
        noteOff(step.release);
    if (step.play >= 0)
        noteOn(step.play, step.velocity);
}

} // namespace velmora

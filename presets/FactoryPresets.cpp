#include "FactoryPresets.h"

namespace velmora
{
namespace
{

// Choice values by name, so that the bank below reads as a patch sheet.
// Indices follow the choice lists of the parameter table.
namespace wave
{
constexpr float saw = 0, pulse = 1, tri = 2, sine = 3, vox = 4, metal = 5, table = 6;
}
namespace oct
{
constexpr float down2 = 0, down1 = 1, up1 = 3;
}

std::vector<FactoryPreset> buildBank()
{
    // clang-format off
    return {
        {"Init", "Init", {}},

        // Bass: low, dark, out of a lead's way.
        {"Cold Bass Machine", "Bass", {{"o1wave", 1}, {"o1oct", 1}, {"o1shape", 0.25f}, {"o2wave", 0}, {"o2oct", 1},
            {"o2fine", -6}, {"o2level", 0.5f}, {"sub", 0.35f}, {"vmode", 1}, {"cutoff", 320}, {"reso", 0.35f},
            {"fenv", 0.55f}, {"fd", 0.16f}, {"fs", 0.1f}, {"aa", 0.001f}, {"ad", 0.22f}, {"as", 0.55f}, {"ar", 0.07f},
            {"drift", 0.05f}, {"ens", 0}, {"rmix", 0.04f}, {"dmix", 0}, {"volume", -5}}},
        {"Goth Pick Bass", "Bass", {{"o1wave", wave::saw}, {"o1oct", oct::down1}, {"o2wave", wave::pulse},
            {"o2oct", oct::down1}, {"o2fine", -4}, {"o2shape", 0.4f}, {"o2level", 0.7f}, {"cutoff", 600},
            {"reso", 0.25f}, {"fenv", 0.6f}, {"fa", 0.001f}, {"fd", 0.12f}, {"fs", 0.05f}, {"fvel", 0.4f},
            {"aa", 0.001f}, {"ad", 0.6f}, {"as", 0.5f}, {"ar", 0.12f}, {"avel", 0.5f}, {"ens", 0.3f},
            {"rmix", 0.08f}, {"dmix", 0}, {"volume", 2}}},
        {"Minimal Wave Bass", "Bass", {{"o1wave", wave::pulse}, {"o1oct", oct::down1}, {"o1shape", 0.5f},
            {"o2level", 0}, {"sub", 0.3f}, {"cutoff", 380}, {"reso", 0.3f}, {"fenv", 0.45f}, {"fd", 0.2f},
            {"fs", 0.15f}, {"aa", 0.001f}, {"ad", 0.3f}, {"as", 0.6f}, {"ar", 0.06f}, {"vmode", 1},
            {"drift", 0.1f}, {"ens", 0}, {"rmix", 0.03f}, {"dmix", 0}, {"tape", 0.35f}, {"volume", -3}}},
        {"FM Grave Bass", "Bass", {{"o1wave", wave::sine}, {"o1oct", oct::down1}, {"o2wave", wave::sine},
            {"o2oct", oct::down1}, {"o2fine", 0}, {"o2level", 0}, {"fm", 0.45f}, {"sub", 0.3f}, {"cutoff", 900},
            {"reso", 0.1f}, {"fenv", 0.35f}, {"fd", 0.3f}, {"fs", 0.2f}, {"aa", 0.001f}, {"ad", 0.8f},
            {"as", 0.5f}, {"ar", 0.1f}, {"vmode", 1}, {"ens", 0}, {"rmix", 0.05f}, {"dmix", 0}, {"volume", -2}}},
        {"Sync Doom Bass", "Bass", {{"o1wave", 0}, {"o1oct", 1}, {"o1level", 0.3f}, {"o2wave", 0}, {"o2oct", 1},
            {"o2semi", 9}, {"o2fine", 0}, {"o2level", 0.8f}, {"sync", 1}, {"sub", 0.4f}, {"cutoff", 700},
            {"reso", 0.2f}, {"fenv", 0.45f}, {"fd", 0.35f}, {"fs", 0.3f}, {"fdrive", 0.55f}, {"vmode", 1},
            {"glide", 0.03f}, {"as", 0.8f}, {"ar", 0.08f}, {"ens", 0}, {"rmix", 0.05f}, {"dmix", 0}, {"volume", -8}}},
        {"Wavetable Bass", "Bass", {{"o1wave", wave::table}, {"o1oct", oct::down1}, {"o1shape", 0.35f},
            {"o2wave", wave::pulse}, {"o2oct", oct::down1}, {"o2level", 0.35f}, {"sub", 0.25f}, {"cutoff", 600},
            {"reso", 0.3f}, {"fenv", 0.5f}, {"fd", 0.25f}, {"fs", 0.2f}, {"aa", 0.001f}, {"ad", 0.4f},
            {"as", 0.7f}, {"ar", 0.08f}, {"vmode", 1}, {"glide", 0.02f}, {"ens", 0.15f}, {"rmix", 0.05f},
            {"dmix", 0}, {"volume", -1}}},

        // Lead: cuts through.
        {"Cathedral Lead", "Lead", {{"o1wave", 6}, {"o1shape", 0.14f}, {"o2wave", 0}, {"o2oct", 3},
            {"o2level", 0.25f}, {"cutoff", 3500}, {"fenv", 0.15f}, {"vmode", 2}, {"glide", 0.06f}, {"lpitch", 0.25f},
            {"ldelay", 0.5f}, {"lrate", 5.2f}, {"aa", 0.02f}, {"ar", 0.5f}, {"dmix", 0.3f}, {"dsync", 4},
            {"dfb", 0.45f}, {"rmix", 0.45f}, {"rdecay", 5}, {"volume", -7}}},
        {"Icy Sync Lead", "Lead", {{"o1wave", wave::saw}, {"o1level", 0.4f}, {"o2wave", wave::saw}, {"o2semi", 7},
            {"o2fine", 0}, {"o2level", 0.9f}, {"sync", 1}, {"cutoff", 5000}, {"reso", 0.15f}, {"fenv", 0.3f},
            {"fd", 0.5f}, {"fs", 0.5f}, {"vmode", 2}, {"glide", 0.05f}, {"lpitch", 0.12f}, {"ldelay", 0.4f},
            {"lrate", 5.5f}, {"aa", 0.005f}, {"ar", 0.35f}, {"ens", 0.4f}, {"dmix", 0.25f}, {"dsync", 4},
            {"rmix", 0.3f}, {"volume", -8.5f}}},
        {"Moonlight Whistle", "Lead", {{"o1wave", wave::sine}, {"o1oct", oct::up1}, {"o2wave", wave::tri},
            {"o2oct", oct::up1}, {"o2fine", 4}, {"o2level", 0.3f}, {"noise", 0.06f}, {"ftype", 1},
            {"cutoff", 4000}, {"fenv", 0}, {"vmode", 2}, {"glide", 0.08f}, {"lpitch", 0.15f}, {"ldelay", 0.6f},
            {"lrate", 5}, {"aa", 0.08f}, {"as", 1}, {"ar", 0.6f}, {"dmix", 0.3f}, {"rmix", 0.5f}, {"rdecay", 4},
            {"volume", -11}}},
        {"Wavetable Scream", "Lead", {{"o1wave", wave::table}, {"o1shape", 0.75f}, {"o2wave", wave::saw},
            {"o2fine", 12}, {"o2level", 0.6f}, {"unison", 1}, {"spread", 0.25f}, {"cutoff", 3000}, {"reso", 0.45f},
            {"fenv", 0.4f}, {"fd", 0.6f}, {"fs", 0.5f}, {"fdrive", 0.6f}, {"vmode", 1}, {"glide", 0.04f},
            {"lpw", 0.3f}, {"lrate", 0.3f}, {"aa", 0.003f}, {"ar", 0.3f}, {"dmix", 0.2f}, {"rmix", 0.25f},
            {"volume", -9.5f}}},
        {"Goth Flute", "Lead", {{"o1wave", wave::tri}, {"o1shape", 0.1f}, {"o2wave", wave::sine},
            {"o2oct", oct::up1}, {"o2level", 0.15f}, {"noise", 0.12f}, {"ftype", 1}, {"cutoff", 2600},
            {"reso", 0.1f}, {"fenv", 0.15f}, {"fa", 0.08f}, {"fs", 0.8f}, {"aa", 0.08f}, {"as", 0.95f},
            {"ar", 0.4f}, {"vmode", 2}, {"glide", 0.04f}, {"lpitch", 0.1f}, {"ldelay", 0.7f}, {"lrate", 4.8f},
            {"rmix", 0.45f}, {"rdecay", 4}, {"volume", -9.5f}}},
        {"Mono Saw Lament", "Lead", {{"o1wave", wave::saw}, {"o1shape", 0.3f}, {"o2wave", wave::saw},
            {"o2fine", -10}, {"o2level", 0.8f}, {"sub", 0.2f}, {"cutoff", 1800}, {"reso", 0.3f}, {"fenv", 0.35f},
            {"fa", 0.05f}, {"fd", 0.8f}, {"fs", 0.5f}, {"vmode", 1}, {"glide", 0.12f}, {"lpitch", 0.1f},
            {"ldelay", 0.8f}, {"lrate", 4.5f}, {"aa", 0.04f}, {"ar", 0.5f}, {"dmix", 0.3f}, {"dsync", 2},
            {"rmix", 0.4f}, {"rdecay", 4}, {"volume", -9}}},

        // Pad: swells in slowly and breathes.
        {"Black Velvet Pad", "Pad", {{"o1wave", 1}, {"o1shape", 0.3f}, {"o2wave", 1}, {"o2fine", -8},
            {"o2shape", 0.5f}, {"o2level", 0.7f}, {"lpw", 0.7f}, {"lrate", 0.45f}, {"lshape", 1}, {"cutoff", 1300},
            {"reso", 0.1f}, {"fenv", 0.2f}, {"fa", 0.8f}, {"fd", 2}, {"fs", 0.6f}, {"aa", 0.7f}, {"as", 0.9f},
            {"ar", 1.8f}, {"drift", 0.35f}, {"ens", 0.6f}, {"rmix", 0.45f}, {"rdecay", 5}, {"volume", -8}}},
        {"Glacier Wavetable", "Pad", {{"o1wave", wave::table}, {"o1shape", 0.2f}, {"o2wave", wave::table},
            {"o2shape", 0.6f}, {"o2fine", -9}, {"o2level", 0.7f}, {"lpw", 0.45f}, {"lrate", 0.12f}, {"lshape", 1},
            {"cutoff", 2200}, {"reso", 0.15f}, {"fenv", 0.1f}, {"fa", 1.5f}, {"fd", 3}, {"fs", 0.6f}, {"aa", 1.2f},
            {"as", 0.9f}, {"ar", 2.5f}, {"drift", 0.3f}, {"ens", 0.5f}, {"rtype", 3}, {"rmix", 0.45f},
            {"rdecay", 7}, {"volume", -5}}},
        {"Funeral Organ", "Pad", {{"o1wave", wave::pulse}, {"o1shape", 0}, {"o2wave", wave::pulse},
            {"o2oct", oct::up1}, {"o2fine", 0}, {"o2level", 0.5f}, {"sub", 0.5f}, {"ftype", 1}, {"cutoff", 3000},
            {"reso", 0}, {"fenv", 0}, {"fkey", 0.3f}, {"aa", 0.5f}, {"as", 1}, {"ar", 0.25f}, {"avel", 0},
            {"drift", 0.02f}, {"ens", 0.5f}, {"ensrate", 5}, {"rtype", 2}, {"rmix", 0.45f}, {"rdecay", 5},
            {"volume", -9}}},
        {"Flanged Fog", "Pad", {{"o1wave", wave::saw}, {"o2wave", wave::saw}, {"o2fine", -12}, {"o2level", 0.8f},
            {"noise", 0.08f}, {"cutoff", 1600}, {"reso", 0.25f}, {"fenv", 0.1f}, {"fa", 1}, {"fd", 2}, {"fs", 0.7f},
            {"aa", 1}, {"as", 0.9f}, {"ar", 2.2f}, {"lfilt", 0.15f}, {"lrate", 0.2f}, {"ensmode", 2}, {"ens", 0.8f},
            {"ensrate", 0.15f}, {"rmix", 0.45f}, {"rdecay", 5}, {"volume", -7.5f}}},
        {"Cold War Pad", "Pad", {{"o1wave", wave::pulse}, {"o1shape", 0.45f}, {"o2wave", wave::saw},
            {"o2oct", oct::down1}, {"o2fine", 5}, {"o2level", 0.6f}, {"lpw", 0.5f}, {"lrate", 0.25f}, {"lshape", 1},
            {"cutoff", 1000}, {"reso", 0.3f}, {"fenv", 0.25f}, {"fa", 1.2f}, {"fd", 2.5f}, {"fs", 0.5f},
            {"aa", 0.9f}, {"as", 0.85f}, {"ar", 2}, {"drift", 0.4f}, {"ensmode", 1}, {"ens", 0.7f}, {"tape", 0.45f},
            {"rmix", 0.4f}, {"rdecay", 4}, {"volume", -8}}},
        {"Shimmer Crypt", "Pad", {{"o1wave", wave::saw}, {"o1shape", 0.2f}, {"o2wave", wave::tri},
            {"o2oct", oct::up1}, {"o2level", 0.5f}, {"unison", 1}, {"spread", 0.3f}, {"cutoff", 1800},
            {"reso", 0.1f}, {"fenv", 0.1f}, {"fa", 2}, {"fs", 0.7f}, {"aa", 1.5f}, {"as", 0.9f}, {"ar", 3},
            {"ens", 0.5f}, {"rtype", 3}, {"rdecay", 9}, {"rpre", 40}, {"rmix", 0.55f}, {"dmix", 0.2f},
            {"dsync", 2}, {"volume", -6}}},
        {"Ash Drone", "Pad", {{"o1wave", wave::saw}, {"o1oct", oct::down2}, {"o2wave", wave::metal},
            {"o2oct", oct::down1}, {"o2shape", 0.2f}, {"o2level", 0.4f}, {"noise", 0.1f}, {"ring", 0.2f},
            {"cutoff", 600}, {"reso", 0.45f}, {"fenv", 0}, {"lfilt", 0.35f}, {"lrate", 0.07f}, {"lshape", 1},
            {"aa", 3}, {"as", 1}, {"ar", 4}, {"drift", 0.6f}, {"tape", 0.6f}, {"ensmode", 2}, {"ens", 0.5f},
            {"ensrate", 0.1f}, {"rtype", 2}, {"rmix", 0.55f}, {"rdecay", 10}, {"volume", -2}}},

        // Strings: wide, soft-edged ensembles.
        {"Cold Strings 83", "Strings", {{"o1wave", 0}, {"o1shape", 0.15f}, {"o2wave", 0}, {"o2fine", 9},
            {"o2level", 0.7f}, {"unison", 1}, {"spread", 0.35f}, {"cutoff", 2800}, {"reso", 0.05f}, {"fenv", 0.15f},
            {"fa", 0.5f}, {"fd", 1.5f}, {"fs", 0.7f}, {"aa", 0.45f}, {"as", 0.9f}, {"ar", 1.4f}, {"lpw", 0.3f},
            {"lrate", 0.3f}, {"lshape", 1}, {"ens", 0.8f}, {"ensrate", 0.5f}, {"rmix", 0.4f}, {"rdecay", 4},
            {"volume", -6}}},
        {"Ensemble Strings", "Strings", {{"o1wave", wave::saw}, {"o2wave", wave::saw}, {"o2fine", -7},
            {"o2level", 0.8f}, {"unison", 2}, {"spread", 0.5f}, {"ftype", 1}, {"cutoff", 2400}, {"reso", 0},
            {"fenv", 0.1f}, {"fa", 0.6f}, {"fs", 0.8f}, {"aa", 0.5f}, {"as", 0.9f}, {"ar", 1.2f}, {"avel", 0.2f},
            {"ens", 1}, {"ensrate", 0.4f}, {"rtype", 2}, {"rmix", 0.35f}, {"rdecay", 3.5f}, {"volume", -7}}},
        {"Dark Cello Section", "Strings", {{"o1wave", wave::saw}, {"o1oct", oct::down1}, {"o2wave", wave::saw},
            {"o2oct", oct::down1}, {"o2fine", 6}, {"o2level", 0.7f}, {"unison", 1}, {"spread", 0.3f},
            {"cutoff", 900}, {"reso", 0.15f}, {"fenv", 0.2f}, {"fa", 0.3f}, {"fd", 1.2f}, {"fs", 0.6f},
            {"aa", 0.35f}, {"as", 0.9f}, {"ar", 0.9f}, {"lpitch", 0.05f}, {"ldelay", 0.6f}, {"lrate", 5},
            {"ens", 0.6f}, {"rmix", 0.35f}, {"rdecay", 3}, {"volume", -6}}},
        {"Tremolo Strings", "Strings", {{"o1wave", wave::saw}, {"o2wave", wave::saw}, {"o2fine", 8},
            {"o2level", 0.7f}, {"unison", 1}, {"spread", 0.35f}, {"cutoff", 1800}, {"fenv", 0.1f}, {"fa", 0.3f},
            {"aa", 0.35f}, {"as", 0.9f}, {"ar", 0.8f}, {"lshape", 1}, {"lrate", 6.5f}, {"lfilt", 0.45f},
            {"ens", 0.6f}, {"rmix", 0.35f}, {"volume", -6}}},

        // Choir.
        {"Ghost Choir", "Choir", {{"o1wave", 4}, {"o1shape", 0.35f}, {"o2wave", 4}, {"o2shape", 0.45f},
            {"o2fine", 10}, {"o2level", 0.8f}, {"unison", 2}, {"spread", 0.4f}, {"ftype", 1}, {"cutoff", 3500},
            {"fenv", 0}, {"aa", 0.6f}, {"as", 0.9f}, {"ar", 1.6f}, {"lpitch", 0.08f}, {"lrate", 4.5f},
            {"ldelay", 0.5f}, {"ens", 0.5f}, {"rmix", 0.55f}, {"rdecay", 6}, {"volume", -7.5f}}},
        {"Monastery Voices", "Choir", {{"o1wave", wave::vox}, {"o1oct", oct::down1}, {"o1shape", 0.2f},
            {"o2wave", wave::vox}, {"o2oct", oct::down1}, {"o2shape", 0.3f}, {"o2fine", -6}, {"o2level", 0.8f},
            {"unison", 1}, {"spread", 0.3f}, {"ftype", 1}, {"cutoff", 2000}, {"fenv", 0}, {"aa", 0.8f},
            {"as", 0.95f}, {"ar", 2}, {"lpitch", 0.05f}, {"lrate", 4}, {"ldelay", 0.8f}, {"ens", 0.5f},
            {"rtype", 2}, {"rmix", 0.55f}, {"rdecay", 8}, {"volume", -7}}},
        {"Wavetable Aah", "Choir", {{"o1wave", wave::table}, {"o1shape", 0.45f}, {"o2wave", wave::vox},
            {"o2shape", 0.5f}, {"o2fine", 8}, {"o2level", 0.6f}, {"unison", 1}, {"spread", 0.4f}, {"ftype", 1},
            {"cutoff", 3000}, {"fenv", 0}, {"lpw", 0.2f}, {"lrate", 0.3f}, {"aa", 0.5f}, {"as", 0.9f}, {"ar", 1.5f},
            {"ens", 0.6f}, {"rmix", 0.45f}, {"rdecay", 4}, {"volume", -7}}},
        {"Crypt Choir", "Choir", {{"o1wave", wave::vox}, {"o1shape", 0.6f}, {"o2wave", wave::vox},
            {"o2shape", 0.15f}, {"o2oct", oct::down1}, {"o2level", 0.6f}, {"noise", 0.05f}, {"unison", 2},
            {"spread", 0.45f}, {"cutoff", 1400}, {"reso", 0.15f}, {"fenv", 0}, {"aa", 1}, {"as", 0.9f},
            {"ar", 2.5f}, {"drift", 0.4f}, {"ens", 0.7f}, {"rtype", 3}, {"rmix", 0.55f}, {"rdecay", 8},
            {"tape", 0.4f}, {"volume", -4}}},

        // Keys: start at once.
        {"Crystal Piano", "Keys", {{"o1wave", 3}, {"o2wave", 3}, {"o2oct", 3}, {"o2fine", 0}, {"o2level", 0.1f},
            {"fm", 0.32f}, {"ftype", 1}, {"cutoff", 5000}, {"fenv", 0.3f}, {"fd", 0.6f}, {"fs", 0.3f},
            {"aa", 0.002f}, {"ad", 1.5f}, {"as", 0.2f}, {"ar", 0.6f}, {"avel", 0.6f}, {"drift", 0.05f},
            {"ens", 0.5f}, {"rmix", 0.3f}, {"volume", -2}}},
        {"Dusty E-Piano", "Keys", {{"o1wave", wave::sine}, {"o2wave", wave::sine}, {"o2oct", oct::up1},
            {"o2level", 0.1f}, {"fm", 0.2f}, {"ftype", 1}, {"cutoff", 3000}, {"fenv", 0.2f}, {"fd", 0.8f},
            {"fs", 0.2f}, {"aa", 0.002f}, {"ad", 2}, {"as", 0.25f}, {"ar", 0.5f}, {"avel", 0.7f}, {"ensmode", 3},
            {"ens", 0.35f}, {"ensrate", 0.8f}, {"tape", 0.55f}, {"crush", 0.1f}, {"rmix", 0.2f}, {"volume", -3}}},
        {"Glass Organ", "Keys", {{"o1wave", wave::sine}, {"o1oct", oct::up1}, {"o2wave", wave::tri},
            {"o2semi", 7}, {"o2fine", 0}, {"o2level", 0.5f}, {"sub", 0.25f}, {"ftype", 1}, {"cutoff", 6000},
            {"fenv", 0}, {"aa", 0.005f}, {"as", 1}, {"ar", 0.3f}, {"avel", 0}, {"ensmode", 1}, {"ens", 0.6f},
            {"rmix", 0.35f}, {"rdecay", 3}, {"volume", -8.5f}}},
        {"Harpsichord Noir", "Keys", {{"o1wave", wave::pulse}, {"o1shape", 0.7f}, {"o2wave", wave::saw},
            {"o2oct", oct::up1}, {"o2fine", 3}, {"o2level", 0.4f}, {"cutoff", 2500}, {"reso", 0.2f}, {"fenv", 0.5f},
            {"fkey", 0.7f}, {"fd", 0.4f}, {"fs", 0}, {"aa", 0.001f}, {"ad", 1.2f}, {"as", 0}, {"ar", 0.4f},
            {"avel", 0.3f}, {"ens", 0.25f}, {"rmix", 0.3f}, {"volume", -0.5f}}},
        {"Toy Piano Ghost", "Keys", {{"o1wave", wave::tri}, {"o1oct", oct::up1}, {"o1shape", 0.3f},
            {"o2wave", wave::metal}, {"o2oct", oct::up1}, {"o2shape", 0.3f}, {"o2level", 0.25f}, {"ftype", 1},
            {"cutoff", 6000}, {"fenv", 0.2f}, {"fd", 0.3f}, {"fs", 0}, {"aa", 0.001f}, {"ad", 0.7f}, {"as", 0},
            {"ar", 0.5f}, {"crush", 0.25f}, {"tape", 0.5f}, {"dmix", 0.2f}, {"rmix", 0.45f}, {"rdecay", 4},
            {"volume", 2}}},

        // Bells: ring inharmonic and die away while held.
        {"Church Bells", "Bells", {{"o1wave", 5}, {"o1shape", 0.35f}, {"o2wave", 6}, {"o2shape", 0.86f},
            {"o2fine", 0}, {"o2level", 0.4f}, {"ftype", 1}, {"cutoff", 7000}, {"fenv", 0}, {"aa", 0.001f},
            {"ad", 3.5f}, {"as", 0}, {"ar", 3}, {"avel", 0.4f}, {"drift", 0}, {"ens", 0.2f}, {"rmix", 0.5f},
            {"rdecay", 6}, {"volume", 0}}},
        {"Metal Chimes", "Bells", {{"o1wave", wave::metal}, {"o1oct", oct::up1}, {"o1shape", 0.6f},
            {"o2wave", wave::sine}, {"o2oct", oct::up1}, {"o2semi", 7}, {"o2fine", -30}, {"o2level", 0.2f},
            {"ring", 0.5f}, {"ftype", 1}, {"cutoff", 9000}, {"fenv", 0}, {"aa", 0.001f}, {"ad", 2.2f}, {"as", 0},
            {"ar", 2}, {"avel", 0.5f}, {"ens", 0.3f}, {"rtype", 2}, {"rmix", 0.45f}, {"rdecay", 5}, {"volume", -3}}},
        {"Music Box Grave", "Bells", {{"o1wave", 3}, {"o1oct", 3}, {"o2wave", 3}, {"o2oct", 3}, {"o2semi", 12},
            {"o2level", 0.15f}, {"cutoff", 8000}, {"fenv", 0}, {"aa", 0.001f}, {"ad", 0.9f}, {"as", 0},
            {"ar", 0.7f}, {"lpitch", 0.06f}, {"lrate", 1.2f}, {"crush", 0.15f}, {"dmix", 0.3f}, {"dmode", 1},
            {"dsync", 2}, {"rmix", 0.5f}, {"rdecay", 5}, {"tape", 0.5f}, {"volume", 0}}},
        {"Ice Bells", "Bells", {{"o1wave", wave::sine}, {"o1oct", oct::up1}, {"o2wave", wave::sine},
            {"o2oct", oct::up1}, {"o2semi", 3}, {"o2fine", 14}, {"o2level", 0}, {"fm", 0.35f}, {"ftype", 1},
            {"cutoff", 8000}, {"fenv", 0}, {"aa", 0.001f}, {"ad", 2.5f}, {"as", 0}, {"ar", 2}, {"avel", 0.5f},
            {"ens", 0.5f}, {"rtype", 3}, {"rmix", 0.5f}, {"rdecay", 6}, {"volume", -3}}},

        // Brass: a filter swell on the attack.
        {"Synth Brass 84", "Brass", {{"o1wave", 0}, {"o2wave", 0}, {"o2fine", 8}, {"o2level", 0.8f}, {"unison", 1},
            {"spread", 0.2f}, {"cutoff", 700}, {"reso", 0.1f}, {"fenv", 0.45f}, {"fa", 0.06f}, {"fd", 0.5f},
            {"fs", 0.5f}, {"aa", 0.03f}, {"ad", 0.4f}, {"as", 0.85f}, {"ar", 0.3f}, {"ens", 0.4f}, {"rmix", 0.25f},
            {"volume", -6}}},
        {"Power Stab", "Brass", {{"o1wave", wave::saw}, {"o2wave", wave::saw}, {"o2semi", 7}, {"o2fine", 5},
            {"o2level", 0.7f}, {"unison", 1}, {"spread", 0.3f}, {"cutoff", 800}, {"reso", 0.2f}, {"fenv", 0.6f},
            {"fa", 0.08f}, {"fd", 0.3f}, {"fs", 0.1f}, {"fdrive", 0.4f}, {"aa", 0.002f}, {"ad", 0.8f},
            {"as", 0.15f}, {"ar", 0.2f}, {"avel", 0.5f}, {"ens", 0.3f}, {"rmix", 0.3f}, {"volume", -1}}},
        {"Orchestra Hit", "Brass", {{"o1wave", wave::saw}, {"o1oct", oct::down1}, {"o2wave", wave::saw},
            {"o2oct", oct::up1}, {"o2fine", 6}, {"o2level", 0.8f}, {"unison", 2},
            {"spread", 0.5f}, {"cutoff", 700}, {"reso", 0.1f}, {"fenv", 0.7f}, {"fa", 0.09f}, {"fd", 0.4f},
            {"fs", 0}, {"aa", 0.002f}, {"ad", 0.9f}, {"as", 0}, {"ar", 0.35f}, {"crush", 0.2f}, {"rtype", 2},
            {"rmix", 0.35f}, {"rdecay", 2.5f}, {"volume", 1}}},
        {"Gated Hit", "Brass", {{"o1wave", wave::saw}, {"o2wave", wave::pulse}, {"o2oct", oct::down1},
            {"o2level", 0.7f}, {"noise", 0.3f}, {"cutoff", 1200}, {"reso", 0.15f}, {"fenv", 0.55f}, {"fa", 0.07f},
            {"fd", 0.2f}, {"fs", 0.1f}, {"aa", 0.002f}, {"ad", 0.35f}, {"as", 0.1f}, {"ar", 0.2f}, {"rtype", 4},
            {"rdecay", 3}, {"rmix", 0.55f}, {"volume", 0.5f}}},

        // Arp: each arpeggiates a held chord.
        {"Night Train Arp", "Arp", {{"arp", 1}, {"arprate", 3}, {"arpoct", 1}, {"arpgate", 0.45f}, {"o1wave", 1},
            {"o1shape", 0.2f}, {"o2wave", 0}, {"o2fine", 5}, {"o2level", 0.4f}, {"cutoff", 700}, {"reso", 0.35f},
            {"fenv", 0.5f}, {"fd", 0.12f}, {"fs", 0.1f}, {"aa", 0.001f}, {"ad", 0.25f}, {"as", 0.3f}, {"ar", 0.1f},
            {"dmix", 0.3f}, {"dsync", 4}, {"dmode", 3}, {"rmix", 0.2f}, {"ensmode", 3}, {"ens", 0.4f},
            {"volume", -1}}},
        {"Coldwave Arp", "Arp", {{"arp", 3}, {"arprate", 3}, {"arpoct", 2}, {"arpgate", 0.5f}, {"o1wave", wave::saw},
            {"o2wave", wave::pulse}, {"o2oct", oct::down1}, {"o2level", 0.5f}, {"cutoff", 1200}, {"reso", 0.4f},
            {"fenv", 0.45f}, {"fd", 0.15f}, {"fs", 0.1f}, {"aa", 0.001f}, {"ad", 0.2f}, {"as", 0.2f}, {"ar", 0.12f},
            {"ens", 0.5f}, {"dmix", 0.3f}, {"dsync", 5}, {"rmix", 0.25f}, {"volume", 3.5f}}},
        {"Glass Arp", "Arp", {{"arp", 1}, {"arprate", 3}, {"arpoct", 2}, {"arpgate", 0.35f}, {"o1wave", wave::sine},
            {"o1oct", oct::up1}, {"o2wave", wave::sine}, {"o2oct", oct::up1}, {"o2semi", 7}, {"o2level", 0.3f},
            {"fm", 0.25f}, {"ftype", 1}, {"cutoff", 6000}, {"fenv", 0}, {"aa", 0.001f}, {"ad", 0.35f}, {"as", 0},
            {"ar", 0.3f}, {"dmix", 0.4f}, {"dmode", 3}, {"dsync", 4}, {"rmix", 0.4f}, {"volume", 3}}},
        {"Pulse Sequence", "Arp", {{"arp", 5}, {"arprate", 3}, {"arpgate", 0.45f}, {"o1wave", wave::pulse},
            {"o1shape", 0.55f}, {"o2level", 0}, {"sub", 0.3f}, {"cutoff", 800}, {"reso", 0.5f}, {"fenv", 0.55f},
            {"fd", 0.1f}, {"fs", 0}, {"aa", 0.001f}, {"ad", 0.25f}, {"as", 0}, {"ar", 0.08f}, {"lfilt", 0.2f},
            {"lrate", 0.1f}, {"dmix", 0.25f}, {"dsync", 3}, {"rmix", 0.15f}, {"volume", 4.5f}}},
        {"Random Stars", "Arp", {{"arp", 4}, {"arprate", 3}, {"arpoct", 3}, {"arpgate", 0.25f}, {"o1wave", wave::sine},
            {"o1oct", oct::up1}, {"o2wave", wave::metal}, {"o2oct", oct::up1}, {"o2shape", 0.3f}, {"o2level", 0.3f},
            {"ftype", 1}, {"cutoff", 7000}, {"fenv", 0}, {"aa", 0.001f}, {"ad", 0.3f}, {"as", 0}, {"ar", 0.6f},
            {"dmix", 0.45f}, {"dmode", 3}, {"dsync", 5}, {"dfb", 0.5f}, {"rtype", 3}, {"rmix", 0.5f},
            {"rdecay", 6}, {"volume", 1.5f}}},

        // FX: effects, not notes.
        {"Gated Noise Snare", "FX", {{"o1wave", wave::tri}, {"o1level", 0.5f}, {"o2level", 0}, {"noise", 1},
            {"ftype", 2}, {"cutoff", 1800}, {"reso", 0.2f}, {"fenv", 0.3f}, {"fkey", 0}, {"fd", 0.15f}, {"fs", 0},
            {"aa", 0.001f}, {"ad", 0.4f}, {"as", 0}, {"ar", 0.15f}, {"rtype", 4}, {"rdecay", 1.5f}, {"rmix", 0.6f},
            {"dmix", 0}, {"volume", 8}}},
        {"Static Radio", "FX", {{"o1wave", wave::vox}, {"o1level", 0.35f}, {"o2wave", wave::metal},
            {"o2level", 0.3f}, {"noise", 0.7f}, {"ring", 0.5f}, {"ftype", 2}, {"cutoff", 1600}, {"reso", 0.55f},
            {"fenv", 0}, {"fkey", 0}, {"lshape", 4}, {"lfilt", 0.6f}, {"lrate", 9}, {"crush", 0.6f}, {"tape", 0.8f},
            {"aa", 0.05f}, {"as", 1}, {"ar", 0.8f}, {"rtype", 0}, {"rmix", 0.3f}, {"volume", -1.5f}}},
        {"Cold Wind", "FX", {{"o1level", 0}, {"o2level", 0}, {"noise", 0.8f}, {"ftype", 2}, {"cutoff", 700},
            {"reso", 0.75f}, {"fenv", 0}, {"fkey", 1}, {"lfilt", 0.5f}, {"lrate", 0.15f}, {"aa", 1.2f}, {"as", 1},
            {"ar", 2.5f}, {"rmix", 0.6f}, {"rdecay", 7}, {"dmix", 0}, {"tape", 0}, {"volume", 9}}},
        {"Siren Tears", "FX", {{"o1wave", 3}, {"o2level", 0}, {"lpitch", 1}, {"lrate", 0.4f}, {"lshape", 1},
            {"vmode", 1}, {"cutoff", 6000}, {"fenv", 0}, {"dmix", 0.4f}, {"dsync", 1}, {"dmode", 1}, {"dfb", 0.55f},
            {"rmix", 0.5f}, {"volume", -7}}},
    };
    // clang-format on
}

} // namespace

const std::vector<FactoryPreset>& getFactoryPresets()
{
    static const std::vector<FactoryPreset> bank = buildBank();
    return bank;
}

} // namespace velmora

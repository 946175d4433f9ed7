/* dssirender: a small offline DSSI instrument host, measuring as lv2render
 * does (see peerhost.h for the phases and the clock).
 *
 * usage: dssirender PLUGIN.so OUT.wav|- [-l label] [-r rate] [-b block] [-t total_s]
 *                   [-H hold_s] [-I idle_from_s] [-n n1,n2,...] [-p N] [-v velocity]
 *                   [-P bank,program]
 */
#define _GNU_SOURCE
#include "peerhost.h"

#include <alsa/seq_event.h>
#include <dlfcn.h>
#include <dssi.h>
#include <ladspa.h>
#include <math.h>
#include <sndfile.h>
#include <unistd.h>

static float default_value(const LADSPA_PortRangeHint* hint)
{
    const LADSPA_PortRangeHintDescriptor hd = hint->HintDescriptor;
    const float lo = hint->LowerBound, hi = hint->UpperBound;
    if (LADSPA_IS_HINT_DEFAULT_MINIMUM(hd))
        return lo;
    if (LADSPA_IS_HINT_DEFAULT_LOW(hd))
        return lo * 0.75f + hi * 0.25f;
    if (LADSPA_IS_HINT_DEFAULT_MIDDLE(hd))
        return 0.5f * (lo + hi);
    if (LADSPA_IS_HINT_DEFAULT_HIGH(hd))
        return lo * 0.25f + hi * 0.75f;
    if (LADSPA_IS_HINT_DEFAULT_MAXIMUM(hd))
        return hi;
    if (LADSPA_IS_HINT_DEFAULT_1(hd))
        return 1;
    if (LADSPA_IS_HINT_DEFAULT_100(hd))
        return 100;
    if (LADSPA_IS_HINT_DEFAULT_440(hd))
        return 440;
    return 0;
}

int main(int argc, char** argv)
{
    PeerOptions o;
    peer_defaults(&o, "dssirender");
    if (argc < 3)
        peer_fail(o.prog, "usage: dssirender PLUGIN.so OUT.wav|- [-l label] [-r rate] [-b block] [-t total_s] "
                          "[-H hold_s] [-I idle_from_s] [-n n1,n2..] [-p N] [-v vel] [-P bank,program]");
    const char *so = argv[1], *outpath = argv[2], *label = NULL;
    long bank = -1, prog = -1;
    for (int i = 3; i < argc; ++i)
    {
        if (peer_common_option(&o, argc, argv, &i))
            continue;
        if (strcmp(argv[i], "-l") && strcmp(argv[i], "-P"))
            peer_fail(o.prog, "unknown option '%s'", argv[i]);
        if (i + 1 >= argc)
            peer_fail(o.prog, "%s needs a value", argv[i]);
        if (!strcmp(argv[i], "-l"))
            label = argv[++i];
        else
        {
            char rest[2];
            ++i;
            if (sscanf(argv[i], "%ld,%ld%1s", &bank, &prog, rest) != 2 || bank < 0 || prog < 0)
                peer_fail(o.prog, "-P wants bank,program, not '%s'", argv[i]);
        }
    }
    peer_check(&o);

    void* lib = dlopen(so, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        peer_fail(o.prog, "cannot load %s: %s", so, dlerror());
    DSSI_Descriptor_Function df = NULL;
    *(void**)(&df) = dlsym(lib, "dssi_descriptor");
    if (!df)
        peer_fail(o.prog, "%s is not a DSSI plug-in", so);
    const DSSI_Descriptor* d = NULL;
    for (unsigned long i = 0; (d = df(i)); ++i)
        if (!label || !strcmp(d->LADSPA_Plugin->Label, label))
            break;
    if (!d)
        peer_fail(o.prog, "%s has no plug-in labelled '%s'", so, label ? label : "");
    if (!d->run_synth)
        peer_fail(o.prog, "%s is not an instrument (no run_synth)", so);
    const LADSPA_Descriptor* ld = d->LADSPA_Plugin;
    LADSPA_Handle h = ld->instantiate(ld, (unsigned long)o.rate);
    if (!h)
        peer_fail(o.prog, "%s would not instantiate", so);
    const unsigned long np = ld->PortCount;
    float* ctrl = calloc(np, sizeof(float));
    float** bufs = calloc(np, sizeof(float*));
    unsigned long outs[8];
    int n_out = 0;
    float* zero = calloc((size_t)o.block, sizeof(float));
    for (unsigned long i = 0; i < np; ++i)
    {
        const LADSPA_PortDescriptor pd = ld->PortDescriptors[i];
        if (LADSPA_IS_PORT_CONTROL(pd))
        {
            ctrl[i] = default_value(&ld->PortRangeHints[i]);
            ld->connect_port(h, i, &ctrl[i]);
        }
        else if (LADSPA_IS_PORT_INPUT(pd))
            ld->connect_port(h, i, zero);
        else
        {
            bufs[i] = calloc((size_t)o.block, sizeof(float));
            ld->connect_port(h, i, bufs[i]);
            if (n_out < 8)
                outs[n_out++] = i;
        }
    }
    if (n_out == 0)
        peer_fail(o.prog, "%s has no audio output", so);
    if (ld->activate)
        ld->activate(h);
    /* The plug-in writes the program's values into the connected control ports. */
    if (bank >= 0 && d->select_program)
        d->select_program(h, (unsigned long)bank, (unsigned long)prog);

    const int write_file = strcmp(outpath, "-") != 0;
    SNDFILE* sf = NULL;
    if (write_file)
    {
        SF_INFO info = {0};
        info.samplerate = (int)o.rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        sf = sf_open(outpath, SFM_WRITE, &info);
        if (!sf)
            peer_fail(o.prog, "cannot write %s: %s", outpath, sf_strerror(NULL));
    }

    PeerMeter meter;
    peer_meter_init(&meter, &o);
    const uint64_t total = (uint64_t)(o.total_s * o.rate + 0.5), holdf = meter.hold_frames;
    uint64_t pos = 0;
    snd_seq_event_t evs[2 * PEER_MAX_NOTES];
    float* inter = malloc(2 * (size_t)o.block * sizeof(float));
    int sent_on = 0, sent_off = 0;
    while (pos < total)
    {
        const unsigned long n =
            (total - pos) < (uint64_t)o.block ? (unsigned long)(total - pos) : (unsigned long)o.block;
        unsigned long ne = 0;
        if (!sent_on)
        {
            for (int k = 0; k < o.n_notes; ++k)
            {
                memset(&evs[ne], 0, sizeof(evs[0]));
                evs[ne].type = SND_SEQ_EVENT_NOTEON;
                evs[ne].time.tick = 0;
                evs[ne].data.note.note = (unsigned char)o.notes[k];
                evs[ne].data.note.velocity = (unsigned char)o.velocity;
                ne++;
            }
            sent_on = 1;
        }
        if (!sent_off && holdf >= pos && holdf < pos + n)
        {
            for (int k = 0; k < o.n_notes; ++k)
            {
                memset(&evs[ne], 0, sizeof(evs[0]));
                evs[ne].type = SND_SEQ_EVENT_NOTEOFF;
                evs[ne].time.tick = (snd_seq_tick_time_t)(holdf - pos);
                evs[ne].data.note.note = (unsigned char)o.notes[k];
                ne++;
            }
            sent_off = 1;
        }
        peer_meter_start(&meter);
        d->run_synth(h, n, evs, ne);
        peer_meter_stop(&meter, pos, (uint32_t)n);
        for (unsigned long s = 0; s < n; ++s)
        {
            const float l = bufs[outs[0]][s], r = n_out > 1 ? bufs[outs[1]][s] : l;
            inter[2 * s] = l;
            inter[2 * s + 1] = r;
            peer_meter_peak(&meter, l, r);
        }
        if (sf && sf_writef_float(sf, inter, (sf_count_t)n) != (sf_count_t)n)
        {
            sf_close(sf);
            unlink(outpath);
            peer_fail(o.prog, "cannot write %s", outpath);
        }
        pos += n;
    }
    if (sf)
        sf_close(sf);
    char what[512];
    snprintf(what, sizeof what, "%s:%s", so, ld->Label);
    peer_meter_report(&meter, &o, what);
    if (ld->deactivate)
        ld->deactivate(h);
    ld->cleanup(h);
    return 0;
}

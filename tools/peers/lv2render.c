/* lv2render: a small offline LV2 instrument host for speed comparisons.
 * Plays held notes into an LV2 instrument, optionally writes the output to a
 * WAV file, and reports the share of one core spent inside the plug-in's run()
 * calls (see peerhost.h for the phases and the clock).
 *
 * usage: lv2render URI OUT.wav|- [-r rate] [-b block] [-t total_s] [-H hold_s]
 *                  [-I idle_from_s] [-n n1,n2,...] [-p N] [-v velocity]
 *                  [-s name=value ...] [-P preset_uri]
 *
 * -s sets a control port by its symbol or, for plug-ins that publish their
 * settings as LV2 parameters (patch:writable), that parameter, named by its
 * URI or by what follows the plug-in's URI and ':' or '#' (sent as a patch:Set
 * at the start of the first block).
 */
#define _GNU_SOURCE
#include "peerhost.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <math.h>
#include <sndfile.h>
#include <unistd.h>

/* ---------- URID map ---------- */
static char** uris = NULL;
static size_t n_uris = 0;
static LV2_URID map_uri(LV2_URID_Map_Handle h, const char* uri)
{
    (void)h;
    for (size_t i = 0; i < n_uris; ++i)
        if (!strcmp(uris[i], uri))
            return (LV2_URID)(i + 1);
    char** grown = realloc(uris, (n_uris + 1) * sizeof(char*));
    if (!grown)
        return 0;
    uris = grown;
    uris[n_uris++] = strdup(uri);
    return (LV2_URID)n_uris;
}
static const char* unmap_uri(LV2_URID_Unmap_Handle h, LV2_URID urid)
{
    (void)h;
    return (urid > 0 && urid <= n_uris) ? uris[urid - 1] : NULL;
}

/* ---------- log ---------- */
static int log_vprintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, va_list ap)
{
    (void)h;
    (void)type;
    fprintf(stderr, "[plugin] ");
    return vfprintf(stderr, fmt, ap);
}
static int log_printf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int r = log_vprintf(h, type, fmt, ap);
    va_end(ap);
    return r;
}

/* ---------- worker (synchronous, offline) ---------- */
typedef struct
{
    uint32_t size;
    uint8_t data[4096];
} Resp;
static Resp responses[64];
static int n_resp = 0;
static const LV2_Worker_Interface* worker_iface = NULL;
static LV2_Handle plugin_handle = NULL;

static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
{
    (void)h;
    if (n_resp >= 64 || size > sizeof(responses[0].data))
        return LV2_WORKER_ERR_NO_SPACE;
    responses[n_resp].size = size;
    memcpy(responses[n_resp].data, data, size);
    n_resp++;
    return LV2_WORKER_SUCCESS;
}
static LV2_Worker_Status schedule_work(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
{
    (void)h;
    if (!worker_iface)
        return LV2_WORKER_ERR_UNKNOWN;
    return worker_iface->work(plugin_handle, respond, NULL, size, data);
}
static void deliver_responses(void)
{
    if (!worker_iface)
        return;
    for (int i = 0; i < n_resp; ++i)
        if (worker_iface->work_response)
            worker_iface->work_response(plugin_handle, responses[i].size, responses[i].data);
    n_resp = 0;
    if (worker_iface->end_run)
        worker_iface->end_run(plugin_handle);
}

/* ---------- preset loading: port values ---------- */
typedef struct
{
    const LilvPlugin* p;
    float* ctrl;
    LilvWorld* w;
} SetCtx;
static SetCtx g_set;
static void set_port_value(const char* sym, void* ud, const void* val, uint32_t size, uint32_t type)
{
    (void)ud;
    (void)size;
    LilvNode* s = lilv_new_string(g_set.w, sym);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(g_set.p, s);
    lilv_node_free(s);
    if (!port)
        return;
    const uint32_t idx = lilv_port_get_index(g_set.p, port);
    if (type == map_uri(NULL, LV2_ATOM__Float))
        g_set.ctrl[idx] = *(const float*)val;
    else if (type == map_uri(NULL, LV2_ATOM__Double))
        g_set.ctrl[idx] = (float)*(const double*)val;
    else if (type == map_uri(NULL, LV2_ATOM__Int))
        g_set.ctrl[idx] = (float)*(const int32_t*)val;
}

typedef struct
{
    uint32_t frame;
    uint8_t msg[3];
} Ev;

typedef struct
{
    LV2_URID property;
    float value;
} ParamSet;

#define MAX_SETS 256

/* Is uri among the plug-in's patch:writable parameters? */
static int is_writable(LilvWorld* world, const LilvPlugin* plugin, const char* uri)
{
    LilvNode* writable = lilv_new_uri(world, LV2_PATCH__writable);
    LilvNode* param = lilv_new_uri(world, uri);
    LilvNodes* found = lilv_world_find_nodes(world, lilv_plugin_get_uri(plugin), writable, NULL);
    int hit = 0;
    LILV_FOREACH(nodes, it, found)
    hit |= lilv_node_equals(lilv_nodes_get(found, it), param);
    lilv_nodes_free(found);
    lilv_node_free(param);
    lilv_node_free(writable);
    return hit;
}

int main(int argc, char** argv)
{
    PeerOptions o;
    peer_defaults(&o, "lv2render");
    if (argc < 3)
        peer_fail(o.prog, "usage: lv2render URI OUT.wav|- [-r rate] [-b block] [-t total_s] [-H hold_s] "
                          "[-I idle_from_s] [-n n1,n2..] [-p N] [-v vel] [-s name=value]... [-P preset_uri]");
    const char *uri = argv[1], *outpath = argv[2], *preset = NULL;
    const char* sets[MAX_SETS];
    int n_sets = 0;
    for (int i = 3; i < argc; ++i)
    {
        if (peer_common_option(&o, argc, argv, &i))
            continue;
        if (strcmp(argv[i], "-s") && strcmp(argv[i], "-P"))
            peer_fail(o.prog, "unknown option '%s'", argv[i]);
        if (i + 1 >= argc)
            peer_fail(o.prog, "%s needs a value", argv[i]);
        if (!strcmp(argv[i], "-P"))
            preset = argv[++i];
        else if (n_sets == MAX_SETS)
            peer_fail(o.prog, "at most %d -s settings", MAX_SETS);
        else
            sets[n_sets++] = argv[++i];
    }
    peer_check(&o);

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri_node = lilv_new_uri(world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri_node);
    if (!plugin)
        peer_fail(o.prog, "no LV2 plug-in %s on LV2_PATH", uri);

    LilvNode* lv2_InputPort = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* lv2_AudioPort = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* lv2_ControlPort = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* atom_AtomPort = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* lv2_CVPort = lilv_new_uri(world, LV2_CORE__CVPort);
    LilvNode* rsz_minimumSize = lilv_new_uri(world, LV2_RESIZE_PORT__minimumSize);

    /* features */
    LV2_URID_Map map = {NULL, map_uri};
    LV2_URID_Unmap unmap = {NULL, unmap_uri};
    LV2_Worker_Schedule sched = {NULL, schedule_work};
    LV2_Log_Log logf = {NULL, log_printf, log_vprintf};
    int32_t minb = 1, maxb = o.block, nomb = o.block, seqsz = 65536;
    float srf = (float)o.rate;
    const LV2_URID aInt = map_uri(NULL, LV2_ATOM__Int), aFloat = map_uri(NULL, LV2_ATOM__Float);
    LV2_Options_Option opts[] = {
        {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_PARAMETERS__sampleRate), sizeof(float), aFloat, &srf},
        {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), aInt, &minb},
        {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), aInt, &maxb},
        {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), aInt, &nomb},
        {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), aInt, &seqsz},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL}};
    LV2_Feature f_map = {LV2_URID__map, &map}, f_unmap = {LV2_URID__unmap, &unmap},
                f_sched = {LV2_WORKER__schedule, &sched}, f_log = {LV2_LOG__log, &logf},
                f_opts = {LV2_OPTIONS__options, opts}, f_bbl = {LV2_BUF_SIZE__boundedBlockLength, NULL};
    const LV2_Feature* features[] = {&f_map, &f_unmap, &f_sched, &f_log, &f_opts, &f_bbl, NULL};

    LilvInstance* inst = lilv_plugin_instantiate(plugin, o.rate, features);
    if (!inst)
        peer_fail(o.prog, "%s would not instantiate", uri);
    plugin_handle = lilv_instance_get_handle(inst);
    worker_iface = (const LV2_Worker_Interface*)lilv_instance_get_extension_data(inst, LV2_WORKER__interface);

    const uint32_t nports = lilv_plugin_get_num_ports(plugin);
    float* ctrl = calloc(nports, sizeof(float));
    float *mins = calloc(nports, sizeof(float)), *maxs = calloc(nports, sizeof(float)),
          *defs = calloc(nports, sizeof(float));
    lilv_plugin_get_port_ranges_float(plugin, mins, maxs, defs);
    float** audio_bufs = calloc(nports, sizeof(float*));
    uint32_t out_ch[8];
    int n_out = 0;
    long midi_in = -1;
    uint8_t** atom_bufs = calloc(nports, sizeof(uint8_t*));
    size_t* atom_caps = calloc(nports, sizeof(size_t));
    const LV2_URID atom_Sequence = map_uri(NULL, LV2_ATOM__Sequence), atom_Chunk = map_uri(NULL, LV2_ATOM__Chunk),
                   atom_Object = map_uri(NULL, LV2_ATOM__Object), atom_URID = map_uri(NULL, LV2_ATOM__URID),
                   midi_Event = map_uri(NULL, LV2_MIDI__MidiEvent), patch_Set = map_uri(NULL, LV2_PATCH__Set),
                   patch_property = map_uri(NULL, LV2_PATCH__property),
                   patch_value = map_uri(NULL, LV2_PATCH__value);
    float* zero = calloc((size_t)o.block, sizeof(float));

    for (uint32_t i = 0; i < nports; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (lilv_port_is_a(plugin, port, lv2_ControlPort))
        {
            ctrl[i] = isnan(defs[i]) ? (isnan(mins[i]) ? 0.f : mins[i]) : defs[i];
            lilv_instance_connect_port(inst, i, &ctrl[i]);
        }
        else if (lilv_port_is_a(plugin, port, lv2_AudioPort) || lilv_port_is_a(plugin, port, lv2_CVPort))
        {
            if (lilv_port_is_a(plugin, port, lv2_InputPort))
                lilv_instance_connect_port(inst, i, zero);
            else
            {
                audio_bufs[i] = calloc((size_t)o.block, sizeof(float));
                lilv_instance_connect_port(inst, i, audio_bufs[i]);
                if (n_out < 8)
                    out_ch[n_out++] = i;
            }
        }
        else if (lilv_port_is_a(plugin, port, atom_AtomPort))
        {
            size_t cap = 65536;
            LilvNodes* sizes = lilv_port_get_value(plugin, port, rsz_minimumSize);
            if (sizes && lilv_nodes_size(sizes) > 0)
            {
                const int wanted = lilv_node_as_int(lilv_nodes_get_first(sizes));
                if (wanted > 0 && (size_t)wanted > cap)
                    cap = ((size_t)wanted + 63) / 64 * 64;
            }
            lilv_nodes_free(sizes);
            atom_caps[i] = cap;
            atom_bufs[i] = aligned_alloc(64, cap);
            memset(atom_bufs[i], 0, cap);
            lilv_instance_connect_port(inst, i, atom_bufs[i]);
            if (lilv_port_is_a(plugin, port, lv2_InputPort) && midi_in < 0)
                midi_in = (long)i;
        }
        else
            lilv_instance_connect_port(inst, i, NULL);
    }
    if (midi_in < 0)
        peer_fail(o.prog, "%s has no atom input for MIDI", uri);
    if (n_out == 0)
        peer_fail(o.prog, "%s has no audio output", uri);

    if (preset)
    {
        g_set.p = plugin;
        g_set.ctrl = ctrl;
        g_set.w = world;
        LilvNode* pn = lilv_new_uri(world, preset);
        lilv_world_load_resource(world, pn);
        LilvState* st = lilv_state_new_from_world(world, &map, pn);
        if (!st)
            peer_fail(o.prog, "no preset %s", preset);
        lilv_state_restore(st, inst, set_port_value, NULL, 0, features);
        lilv_state_free(st);
        lilv_node_free(pn);
    }

    /* settings: control ports directly, parameters as patch:Set */
    ParamSet psets[MAX_SETS];
    int n_psets = 0;
    for (int k = 0; k < n_sets; ++k)
    {
        char name[512], rest[2];
        double val = 0;
        const char* eq = strrchr(sets[k], '=');
        if (!eq || eq == sets[k] || (size_t)(eq - sets[k]) >= sizeof name ||
            sscanf(eq + 1, "%lf%1s", &val, rest) != 1 || !isfinite(val))
            peer_fail(o.prog, "-s wants name=number, not '%s'", sets[k]);
        memcpy(name, sets[k], (size_t)(eq - sets[k]));
        name[eq - sets[k]] = 0;
        LilvNode* s = lilv_new_string(world, name);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, s);
        lilv_node_free(s);
        if (port && lilv_port_is_a(plugin, port, lv2_ControlPort) && lilv_port_is_a(plugin, port, lv2_InputPort))
        {
            ctrl[lilv_port_get_index(plugin, port)] = (float)val;
            continue;
        }
        char full[1024] = "";
        static const char* const seps[] = {"", ":", "#"};
        for (int v = 0; v < 3 && !full[0]; ++v)
        {
            char candidate[1024];
            if (v == 0 && !strstr(name, "://"))
                continue;
            snprintf(candidate, sizeof candidate, "%s%s%s", v ? uri : "", seps[v], name);
            if (is_writable(world, plugin, candidate))
                snprintf(full, sizeof full, "%s", candidate);
        }
        if (!full[0])
            peer_fail(o.prog, "%s has no input control port or parameter '%s'", uri, name);
        psets[n_psets].property = map_uri(NULL, full);
        psets[n_psets].value = (float)val;
        ++n_psets;
    }

    /* notes */
    Ev evs[2 * PEER_MAX_NOTES];
    int n_ev = 0;
    const uint32_t hold_frame = (uint32_t)(o.hold_s * o.rate + 0.5);
    for (int k = 0; k < o.n_notes; ++k)
        evs[n_ev++] = (Ev){0, {0x90, (uint8_t)o.notes[k], (uint8_t)o.velocity}};
    for (int k = 0; k < o.n_notes; ++k)
        evs[n_ev++] = (Ev){hold_frame, {0x80, (uint8_t)o.notes[k], 0}};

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
    lilv_instance_activate(inst);
    const uint64_t total = (uint64_t)(o.total_s * o.rate + 0.5);
    uint64_t pos = 0;
    int evi = 0;
    float* inter = malloc(sizeof(float) * 2 * (size_t)o.block);
    const int nch = n_out > 2 ? 2 : n_out;
    while (pos < total)
    {
        const uint32_t n = (uint32_t)((total - pos) < (uint64_t)o.block ? (total - pos) : (uint64_t)o.block);
        LV2_Atom_Sequence* seq = (LV2_Atom_Sequence*)atom_bufs[midi_in];
        seq->atom.type = atom_Sequence;
        seq->body.unit = 0;
        seq->body.pad = 0;
        lv2_atom_sequence_clear(seq);
        const uint32_t cap = (uint32_t)(atom_caps[midi_in] - sizeof(LV2_Atom));
        if (pos == 0)
            for (int k = 0; k < n_psets; ++k)
            {
                /* patch:Set { patch:property <p> ; patch:value p } at frame 0 */
                uint8_t buf[128];
                LV2_Atom_Event* e = (LV2_Atom_Event*)buf;
                memset(buf, 0, sizeof buf);
                e->time.frames = 0;
                LV2_Atom_Object* obj = (LV2_Atom_Object*)&e->body;
                obj->atom.type = atom_Object;
                obj->body.id = 0;
                obj->body.otype = patch_Set;
                LV2_Atom_Property_Body* prop = (LV2_Atom_Property_Body*)(obj + 1);
                prop->key = patch_property;
                prop->context = 0;
                prop->value.type = atom_URID;
                prop->value.size = sizeof(LV2_URID);
                ((LV2_Atom_URID*)&prop->value)->body = psets[k].property;
                LV2_Atom_Property_Body* pval =
                    (LV2_Atom_Property_Body*)((uint8_t*)prop + sizeof(LV2_Atom_Property_Body) +
                                              lv2_atom_pad_size(sizeof(LV2_URID)));
                pval->key = patch_value;
                pval->context = 0;
                pval->value.type = aFloat;
                pval->value.size = sizeof(float);
                ((LV2_Atom_Float*)&pval->value)->body = psets[k].value;
                obj->atom.size = (uint32_t)(sizeof(LV2_Atom_Object_Body) + 2 * sizeof(LV2_Atom_Property_Body) +
                                            lv2_atom_pad_size(sizeof(LV2_URID)) + lv2_atom_pad_size(sizeof(float)));
                if (!lv2_atom_sequence_append_event(seq, cap, e))
                    peer_fail(o.prog, "too many settings for the plug-in's input buffer");
            }
        while (evi < n_ev && evs[evi].frame < pos + n)
        {
            struct
            {
                LV2_Atom_Event e;
                uint8_t msg[8];
            } ev;
            memset(&ev, 0, sizeof ev);
            ev.e.time.frames = (int64_t)(evs[evi].frame - pos);
            ev.e.body.type = midi_Event;
            ev.e.body.size = 3;
            memcpy(ev.msg, evs[evi].msg, 3);
            if (!lv2_atom_sequence_append_event(seq, cap, &ev.e))
                peer_fail(o.prog, "too many notes for the plug-in's input buffer");
            evi++;
        }
        for (uint32_t i = 0; i < nports; ++i)
            if (atom_bufs[i] && (long)i != midi_in)
            {
                LV2_Atom* a = (LV2_Atom*)atom_bufs[i];
                a->type = atom_Chunk;
                a->size = (uint32_t)(atom_caps[i] - sizeof(LV2_Atom));
            }
        peer_meter_start(&meter);
        lilv_instance_run(inst, n);
        deliver_responses();
        peer_meter_stop(&meter, pos, n);
        for (uint32_t s = 0; s < n; ++s)
        {
            const float l = audio_bufs[out_ch[0]][s], r = nch > 1 ? audio_bufs[out_ch[1]][s] : l;
            inter[2 * s] = l;
            inter[2 * s + 1] = r;
            peer_meter_peak(&meter, l, r);
        }
        if (sf && sf_writef_float(sf, inter, n) != (sf_count_t)n)
        {
            sf_close(sf);
            unlink(outpath);
            peer_fail(o.prog, "cannot write %s", outpath);
        }
        pos += n;
    }
    lilv_instance_deactivate(inst);
    if (sf)
        sf_close(sf);
    peer_meter_report(&meter, &o, uri);
    lilv_instance_free(inst);
    lilv_world_free(world);
    return 0;
}

-- Drives Velmora in a headless Ardour session (run by ardour7-lua).
--
--   ardour7-lua velmora_session.lua create DIR NAME [key=value ...]
--   ardour7-lua velmora_session.lua load   DIR NAME [key=value ...]
--
-- create makes a 48 kHz session with one MIDI track: a phrase player (a Lua
-- DSP script that sends notes at exact sample positions, also while the
-- session is exported) followed by Velmora. load opens a saved session in
-- this new process. Both then apply the options and print what the host
-- sees of the plug-in.
--
-- Options:
--   tempo=BPM                 the session's tempo (create only)
--   notes=POS:NOTE:VEL:LEN,.. the phrase, in samples from the session start (create only)
--   controls=POS:CC:VALUE,..  controller messages sent with the phrase (create only)
--   program=N                 choose factory program N through the host
--   set=I:V,I:V               set host parameter I to normalised value V
--   save=SNAPSHOT             save (create: the session's own name by default)
--
-- Output lines:
--   PARAM <index> <normalised value> <default> <steps> <host name>
--   PROGRAM <index> <name>
--   LASTPRESET <uri>
--   DONE

local kVst3Uid = "ABCDEF019182FAEB54726E6B566C6D72"

local function fail(message)
	print("FAIL: " .. message)
	error(message, 0)
end

local function split(text, separator)
	local parts = {}
	for part in string.gmatch(text, "[^" .. separator .. "]+") do
		parts[#parts + 1] = part
	end
	return parts
end

local function parseOptions(first)
	local options = {}
	for i = first, #arg do
		local key, value = string.match(arg[i], "^([%w_]+)=(.*)$")
		if not key then
			fail("bad option '" .. arg[i] .. "'")
		end
		options[key] = value
	end
	return options
end

-- The phrase player: note events sorted by position, sent in the cycle that
-- contains them at their own sample, whenever the transport rolls.
local function phrasePlayerScript(notes, controls)
	local events = {}
	for _, spec in ipairs(split(controls or "", ",")) do
		local f = split(spec, ":")
		if #f ~= 3 then
			fail("bad controller message '" .. spec .. "'")
		end
		events[#events + 1] = { tonumber(f[1]), 0xb0, tonumber(f[2]), tonumber(f[3]) }
	end
	for _, spec in ipairs(split(notes, ",")) do
		local f = split(spec, ":")
		if #f ~= 4 then
			fail("bad note '" .. spec .. "'")
		end
		local pos, note, vel, len = tonumber(f[1]), tonumber(f[2]), tonumber(f[3]), tonumber(f[4])
		events[#events + 1] = { pos, 0x90, note, vel }
		events[#events + 1] = { pos + len, 0x80, note, 0 }
	end
	table.sort(events, function(a, b) return a[1] < b[1] end)
	local rows = {}
	for _, e in ipairs(events) do
		rows[#rows + 1] = string.format("{ %d, 0x%02x, %d, %d }", e[1], e[2], e[3], e[4])
	end
	return [[
ardour { ["type"] = "dsp", name = "Phrase Player", category = "Utility", license = "MIT",
         author = "Velmora tests", description = [=[Sends a fixed phrase at exact sample positions.]=] }

local events = { ]] .. table.concat(rows, ", ") .. [[ }

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_run (_, _, n_samples)
	if not Session:transport_rolling () then
		return
	end
	local start = Session:transport_sample ()
	local m = 1
	for _, e in ipairs (events) do
		if e[1] >= start and e[1] < start + n_samples then
			midiout[m] = { time = e[1] - start + 1, data = { e[2], e[3], e[4] } }
			m = m + 1
		end
	end
end
]]
end

-- Ardour makes Lua processors from the scripts in its folders, by name, and
-- lists those folders once, early; the session keeps its own copy.
local function installPhrasePlayer(notes, controls)
	local folder = ARDOUR.user_config_directory(-1) .. "/scripts"
	os.execute("mkdir -p '" .. folder .. "'")
	local file = io.open(folder .. "/velmora_phrase_player.lua", "w")
	if not file then
		fail("cannot write the phrase player to " .. folder)
	end
	file:write(phrasePlayerScript(notes, controls))
	file:close()
end

local function setTempo(bpm)
	local map = Temporal.TempoMap.fetch_writable()
	map:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
	Temporal.TempoMap.update(map)
end

local function findVelmora()
	for route in Session:get_routes():iter() do
		local i = 0
		while true do
			local proc = route:nth_plugin(i)
			if proc:isnil() then
				break
			end
			local insert = proc:to_insert()
			if not insert:isnil() and insert:plugin(0):name() == "Velmora" then
				return proc, insert:plugin(0)
			end
			i = i + 1
		end
	end
	fail("no Velmora on any track")
end

local function createSession(dir, name, options)
	if options.notes then
		installPhrasePlayer(options.notes, options.controls)
	end
	if not create_session(dir, name, 48000) then
		fail("cannot create session " .. dir)
	end
	if options.tempo then
		setTempo(tonumber(options.tempo))
	end
	-- Straight to the export, not to the backend's outputs: a connected
	-- Dummy output delays what the track hears by part of a period.
	Session:master_out():output():disconnect_all(nil)

	local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
	local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
	local tracks = Session:new_midi_track(midi, stereo, true, ARDOUR.PluginInfo(), nil, nil, 1, "Velmora",
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false)
	if tracks:size() ~= 1 then
		fail("cannot add a MIDI track")
	end
	local track = tracks:front()

	local synth = ARDOUR.LuaAPI.new_plugin(Session, "Velmora", ARDOUR.PluginType.VST3, "")
	if synth:isnil() then
		fail("Ardour does not know the VST3 plug-in Velmora")
	end
	if track:add_processor_by_index(synth, 0, nil, true) ~= 0 then
		fail("cannot add Velmora to the track")
	end
	if options.notes then
		local player = ARDOUR.LuaAPI.new_luaproc(Session, "Phrase Player")
		if player:isnil() then
			fail("cannot make the phrase player")
		end
		if track:add_processor_by_index(player, 0, nil, true) ~= 0 then
			fail("cannot add the phrase player to the track")
		end
	end
end

local function applyOptions(proc, plugin, options)
	if options.program then
		local uri = string.format("VST3-P:%s:%04d", kVst3Uid, tonumber(options.program))
		local preset = plugin:preset_by_uri(uri)
		if not preset or not preset.valid then
			fail("no preset " .. uri)
		end
		if not plugin:load_preset(preset) then
			fail("cannot load preset " .. uri)
		end
		-- The plug-in's VST3 layer reports the program's values to the host
		-- with the next audio cycles, and a host change made before that is
		-- overwritten by those reports: wait as a musician would before the
		-- next move.
		sleep(0.5)
	end
	if options.set then
		for _, pair in ipairs(split(options.set, ",")) do
			local f = split(pair, ":")
			if not ARDOUR.LuaAPI.set_processor_param(proc, tonumber(f[1]), tonumber(f[2])) then
				fail("cannot set parameter " .. pair)
			end
		end
	end
end

local function dump(proc, plugin)
	for i = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
			local _, d = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
			print(string.format("PARAM %d %.6f %.6f %d %s", i, ARDOUR.LuaAPI.get_processor_param(proc, i, true),
				d[2].normal, d[2].rangesteps, plugin:parameter_label(i)))
		end
	end
	-- The host lists the factory programs as presets VST3-P:<uid>:<index>.
	for n = 0, 199 do
		local preset = plugin:preset_by_uri(string.format("VST3-P:%s:%04d", kVst3Uid, n))
		if not preset or not preset.valid then
			break
		end
		print(string.format("PROGRAM %d %s", n, preset.label))
	end
	print("LASTPRESET " .. plugin:last_preset().uri)
end

local function main()
	local command, dir, name = arg[1], arg[2], arg[3]
	if not (command and dir and name) then
		fail("usage: velmora_session.lua create|load DIR NAME [key=value ...]")
	end
	local options = parseOptions(4)
	if command == "create" then
		createSession(dir, name, options)
	elseif command == "load" then
		if not load_session(dir, name) then
			fail("cannot load session " .. dir)
		end
	else
		fail("unknown command " .. command)
	end

	local proc, plugin = findVelmora()
	applyOptions(proc, plugin, options)
	local snapshot = options.save or (command == "create" and name or nil)
	if snapshot then
		Session:save_state(snapshot, false, false, false, false, false)
	end
	dump(proc, plugin)
	print("DONE")
end

local ok, message = pcall(main)
if not ok then
	print("FAIL: " .. tostring(message))
end

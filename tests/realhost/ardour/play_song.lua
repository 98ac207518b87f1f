-- Plays a Kadro song in a headless Ardour session and prints what Kadro sent,
-- as logged by the "Kadro Test Capture" processor placed after it.
--
--   ardour7-lua play_song.lua KEY=VALUE...
--
--   mode      create: a new 48 kHz session with one MIDI track "Drums" holding
--             Kadro (with its preset "Kadro Test Song") and the capture after
--             it, saved after playing; reopen: the saved session, not saved
--   dir, name the session's folder and name
--   buffer    the engine's buffer size
--   play      roll: from sample 0; loop: the session's loop range, from its
--             start; none: nothing (create only builds and saves)
--   locateAt, locateTo   once the rolling transport reaches locateAt, locate
--             to locateTo and keep rolling (locateAt -1: no locate)
--   stopAt, wraps        stop once the transport reaches stopAt after at least
--             this many wraps (a locate back or a loop end)
--   tempoAt, tempo       create: 120 BPM from the start and tempo from sample
--             tempoAt (Ardour 7 moves a tempo change to the beat); with
--             tempoAt 0, tempo throughout
--   rangeFrom, rangeTo   create: a range marker over these samples (a test
--             turns it into the loop range before a reopen)
--   limit     seconds after which a wait is given up (a hung run)
--
-- The capture runs the locate and the stop in Ardour's process thread, at
-- the cycle where the transport gets there, and this script only waits for
-- it to finish: what is played never depends on how fast the machine runs.
-- Output lines start with "KADRO "; the test reads them.

local options = {}
for _, a in ipairs (arg) do
	local key, value = string.match (a, "^([%w]+)=(.*)$")
	if key then options[key] = value end
end
local function number (key, default)
	local v = tonumber (options[key])
	if v == nil then return default end
	return v
end

local mode, dir, name, play = options.mode, options.dir, options.name, options.play or "roll"
local buffer = number ("buffer", 1024)
local rate = 48000

-- Every wait has a limit (in seconds) so a broken run ends; a loaded machine
-- only makes the run slower, so the limit is generous.
local limitSeconds = number ("limit", 240)

local function fail (text)
	print ("KADRO FAIL " .. text)
	quit ()
	error (text)
end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_buffer_size (buffer)

local session
if mode == "create" then
	session = create_session (dir, name, rate)
else
	session = load_session (dir, name)
end
if not session then fail ("no session") end
print ("KADRO BLOCK " .. Session:get_block_size ())

local track, capture
if mode == "create" then
	local tempoMap = Temporal.TempoMap.fetch_writable ()
	local tempo, tempoAt = number ("tempo", 120), number ("tempoAt", 0)
	if tempoAt > 0 then
		tempoMap:set_tempo (Temporal.Tempo (120, 120, 4), Temporal.timepos_t (0))
	end
	tempoMap:set_tempo (Temporal.Tempo (tempo, tempo, 4), Temporal.timepos_t (tempoAt))
	Temporal.TempoMap.update (tempoMap)

	local midi = ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1)
	local tracks = Session:new_midi_track (midi, midi, true, ARDOUR.PluginInfo (), nil, nil, 1, "Drums",
	                                       ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	if tracks:empty () then fail ("no track") end
	track = tracks:front ()

	local kadro = ARDOUR.LuaAPI.new_plugin (Session, "urn:mirale:kadro", ARDOUR.PluginType.LV2, "Kadro Test Song")
	if kadro:isnil () then fail ("Kadro not found") end
	if track:add_processor_by_index (kadro, 0, nil, true) ~= 0 then fail ("cannot add Kadro") end

	capture = ARDOUR.LuaAPI.new_plugin (Session, "Kadro Test Capture", ARDOUR.PluginType.Lua, "")
	if capture:isnil () then fail ("capture script not found") end
	if track:add_processor_by_index (capture, 1, nil, true) ~= 0 then fail ("cannot add the capture") end

	if options.rangeFrom then
		Session:locations ():add_range (Temporal.timepos_t (number ("rangeFrom", 0)), Temporal.timepos_t (number ("rangeTo", 0)))
	end
else
	local route = Session:route_by_name ("Drums")
	if route:isnil () then fail ("no track Drums") end
	track = route
	local i = 0
	while true do
		local p = track:nth_processor (i)
		if p:isnil () then break end
		if p:display_name () == "Kadro Test Capture" then capture = p end
		i = i + 1
	end
	if not capture then fail ("capture not restored") end
end

-- The order of the track's processors: Kadro must come right before the capture.
local order = {}
local i = 0
while true do
	local p = track:nth_processor (i)
	if p:isnil () then break end
	order[#order + 1] = p:display_name ()
	i = i + 1
end
print ("KADRO PROCESSORS " .. table.concat (order, "|"))
print ("KADRO LATENCY " .. Session:worst_latency_preroll () .. " " .. track:signal_latency ())

local data = capture:to_insert ():plugin (0):to_luaproc ():shmem ():to_int (0):array ()
local header, maxStretches, maxEvents = 10, 256, 30000

local function waitFor (condition, what)
	local deadline = os.time () + limitSeconds
	while not condition () do
		sleep (0.01)
		if os.time () > deadline then fail (what) end
	end
end

if play ~= "none" then
	if play == "loop" then
		local loop = Session:locations ():auto_loop_location ()
		if loop == nil then fail ("no loop range") end
		print (string.format ("KADRO LOOP %d %d", loop:start ():samples (), loop:_end ():samples ()))
	end

	data[5] = number ("locateAt", -1)
	data[6] = number ("locateTo", 0)
	data[7] = number ("stopAt", 0)
	data[8] = number ("wraps", 0)
	data[4] = 1

	if play == "loop" then
		Session:request_play_loop (true, true)
	else
		Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustRoll, ARDOUR.TransportRequestSource.TRS_UI)
	end
	waitFor (function () return data[4] == 3 end, "the transport program did not finish")
	if play == "loop" then
		Session:request_play_loop (false, false)
	end

	if data[2] >= maxStretches or data[1] >= maxEvents then fail ("the capture's log is full") end

	print ("KADRO CYCLES " .. data[3])
	print ("KADRO WRAPS " .. data[9])
	for s = 0, data[2] - 1 do
		local b = header + s * 3
		print (string.format ("KADRO S %d %d %d", data[b + 1], data[b + 2], data[b + 3]))
	end
	for e = 0, data[1] - 1 do
		local b = header + maxStretches * 3 + e * 6
		print (string.format ("KADRO E %d %d %d %d %d %d", data[b + 1], data[b + 2], data[b + 3], data[b + 4], data[b + 5], data[b + 6]))
	end
end

if mode == "create" then
	if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("cannot save the session") end
end
print ("KADRO DONE")

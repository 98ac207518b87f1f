-- Plays the Kadro test song in a headless Ardour session and prints what
-- Kadro sent, as logged by the "Kadro Test Capture" processor placed after it.
--
--   ardour7-lua play_song.lua create SESSION_DIR NAME BUFFER LOCATE_AT LOCATE_TO STOP_AT TEMPO_AT TEMPO
--   ardour7-lua play_song.lua reopen SESSION_DIR NAME BUFFER LOCATE_AT LOCATE_TO STOP_AT
--
-- "create" makes a new 48 kHz session at 120 BPM, changing to TEMPO at sample
-- TEMPO_AT (Ardour 7 moves a tempo change to the beat), with one MIDI track "Drums" holding Kadro (with its preset "Kadro
-- Test Song") and the capture after it, plays, and saves the session. "reopen" loads the saved session and plays it
-- again. Playing: roll from sample 0; once the transport passes LOCATE_AT,
-- locate to LOCATE_TO and keep rolling; once it passes STOP_AT, stop.
-- Output lines start with "KADRO "; the test reads them.

local mode, dir, name = arg[1], arg[2], arg[3]
local buffer, locateAt, locateTo, stopAt = tonumber (arg[4]), tonumber (arg[5]), tonumber (arg[6]), tonumber (arg[7])
local tempoAt, tempo = tonumber (arg[8]), tonumber (arg[9])
local rate = 48000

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
	tempoMap:set_tempo (Temporal.Tempo (120, 120, 4), Temporal.timepos_t (0))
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

-- Roll, locate once, stop; bounded by wall-clock time.
local function waitUntil (frame, seconds)
	local waited = 0
	while Session:transport_sample () < frame do
		sleep (0.01)
		waited = waited + 0.01
		if waited > seconds then fail ("transport did not reach " .. frame) end
	end
end

Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
sleep (0.3)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
waitUntil (locateAt, 30)
Session:request_locate (locateTo, false, ARDOUR.LocateTransportDisposition.MustRoll, ARDOUR.TransportRequestSource.TRS_UI)
sleep (0.2)
waitUntil (stopAt, 30)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
local waited = 0
while Session:transport_rolling () and waited < 5 do
	sleep (0.01)
	waited = waited + 0.01
end
sleep (0.3)

local data = capture:to_insert ():plugin (0):to_luaproc ():shmem ():to_int (0):array ()
local events, stretches = data[1], data[2]
local header, maxStretches = 3, 64
print ("KADRO CYCLES " .. data[3])
for s = 0, stretches - 1 do
	local b = header + s * 3
	print (string.format ("KADRO S %d %d %d", data[b + 1], data[b + 2], data[b + 3]))
end
for e = 0, events - 1 do
	local b = header + maxStretches * 3 + e * 6
	print (string.format ("KADRO E %d %d %d %d %d %d", data[b + 1], data[b + 2], data[b + 3], data[b + 4], data[b + 5], data[b + 6]))
end

if mode == "create" then
	if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("cannot save the session") end
end
print ("KADRO DONE")

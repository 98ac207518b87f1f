ardour {
	["type"]    = "dsp",
	name        = "Kadro Test Capture",
	category    = "Utility",
	license     = "MIT",
	author      = "Kadro",
	description = [[Passes MIDI through unchanged and logs every event with the transport sample of its cycle, and the stretches of cycles in which the transport rolled. It also runs the session script's transport program (a locate, a stop) in the process thread, at the cycle where the transport gets there, so what Ardour plays never depends on how fast the machine is. The session script reads the log from shared memory.]]
}

-- Shared memory layout (32-bit ints):
--   [1] events logged, [2] rolling stretches logged, [3] cycles run
--   [4] program state: 0 none, 1 running, 2 stop requested, 3 done
--   [5] locate at (-1: no locate), [6] locate to,
--   [7] stop at, [8] wraps before the stop
--   [9] wraps seen (rolling cycles that start before the one before them),
--   [10] cycles since the stop was requested
--   then maxStretches stretches of 3 ints: first cycle sample, last cycle sample, cycle length
--   then maxEvents events of 6 ints: cycle sample, offset in the cycle (from 0),
--   the number of the rolling stretch (from 1; 0 while stopped), and the
--   first three bytes of the message (missing bytes 0)
-- The session script writes [5] to [8] and then sets [4] to 1.
local maxStretches = 256
local maxEvents = 30000
local header = 10
local stretchFields = 3
local eventFields = 6

-- Cycles the program lets pass after the stop, for the note-offs that follow it.
local cyclesAfterStop = 16

local lastStart = -1
local lastLength = 0
local lastRollingStart = -1
local locateRequested = false

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

function dsp_init (rate)
	self:shmem ():allocate (header + maxStretches * stretchFields + maxEvents * eventFields)
	self:shmem ():clear ()
end

-- The transport program, one step per cycle: a locate once the rolling
-- transport reaches "locate at", then a stop once it reaches "stop at" after
-- as many wraps (locates back, loop ends) as asked, then done some cycles
-- later. Requests made here take effect from the next cycle on.
local function run_program (data, pos, rolling)
	local state = data[4]
	if state == 0 or state == 3 then return end

	if rolling then
		if lastRollingStart >= 0 and pos < lastRollingStart then
			data[9] = data[9] + 1
		end
		lastRollingStart = pos
	end

	if state == 1 and rolling then
		if data[5] >= 0 and not locateRequested and pos >= data[5] then
			locateRequested = true
			Session:request_locate (data[6], false, ARDOUR.LocateTransportDisposition.MustRoll, ARDOUR.TransportRequestSource.TRS_UI)
		elseif (data[5] < 0 or locateRequested) and data[9] >= data[8] and pos >= data[7] then
			data[4] = 2
			Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
		end
	elseif state == 2 and not rolling then
		data[10] = data[10] + 1
		if data[10] >= cyclesAfterStop then
			data[4] = 3
		end
	end
end

function dsp_run (_, _, n_samples)
	local data = self:shmem ():to_int (0):array ()
	local pos = Session:transport_sample ()
	local rolling = Session:transport_rolling ()
	data[3] = data[3] + 1
	local stretch = 0

	if rolling then
		local stretches = data[2]
		local continues = stretches > 0 and pos == lastStart + lastLength and n_samples == lastLength
		if not continues and stretches < maxStretches then
			stretches = stretches + 1
			data[2] = stretches
			local base = header + (stretches - 1) * stretchFields
			data[base + 1] = pos
			data[base + 3] = n_samples
		end
		if stretches > 0 then
			data[header + (stretches - 1) * stretchFields + 2] = pos
		end
		stretch = stretches
		lastStart = pos
		lastLength = n_samples
	else
		lastStart = -1
	end

	local count = data[1]
	local out = 1
	for _, ev in ipairs (midiin) do
		midiout[out] = ev
		out = out + 1
		if count < maxEvents then
			local bytes = ev["data"]
			local base = header + maxStretches * stretchFields + count * eventFields
			data[base + 1] = pos
			data[base + 2] = ev["time"] - 1 -- the event times of Lua DSP scripts count from 1
			data[base + 3] = stretch
			data[base + 4] = bytes[1] or 0
			data[base + 5] = bytes[2] or 0
			data[base + 6] = bytes[3] or 0
			count = count + 1
		end
	end
	data[1] = count

	run_program (data, pos, rolling)
end

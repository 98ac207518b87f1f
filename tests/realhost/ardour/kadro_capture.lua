ardour {
	["type"]    = "dsp",
	name        = "Kadro Test Capture",
	category    = "Utility",
	license     = "MIT",
	author      = "Kadro",
	description = [[Passes MIDI through unchanged and logs every event with the transport sample of its cycle, and the stretches of cycles in which the transport rolled. The session script reads the log from shared memory.]]
}

-- Shared memory layout (32-bit ints):
--   [1] events logged, [2] rolling stretches logged, [3] cycles run
--   then maxStretches stretches of 3 ints: first cycle sample, last cycle sample, cycle length
--   then maxEvents events of 6 ints: cycle sample, offset in the cycle (from 0),
--   the number of the rolling stretch (from 1; 0 while stopped), and the
--   first three bytes of the message (missing bytes 0)
local maxStretches = 64
local maxEvents = 30000
local header = 3
local stretchFields = 3
local eventFields = 6

local lastStart = -1
local lastLength = 0

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

function dsp_init (rate)
	self:shmem ():allocate (header + maxStretches * stretchFields + maxEvents * eventFields)
	self:shmem ():clear ()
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
end

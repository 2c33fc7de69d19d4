#!/usr/bin/env python3
"""An independent model of the audio unit, cycle by cycle, for the sample tests.

    python3 apu_model.py SCENARIO

Written from the unit's description alone (no shortcuts, no quiet-stretch skipping), so that
the C++ unit's actual output samples are checked against a second reading of the same rules:
register writes, the channels, the frame sequencer, the mixer tables, the resampler, the
high-pass filter and the rounding.

SCENARIO is a text file, one directive per line:
    rate R                 output sample rate
    prg SIZE               a PRG image of SIZE bytes (hex), all zero
    bytes OFFSET HEX       bytes placed in it at OFFSET (hex)
    frame [ADDR=VAL ...]   register writes (hex), then one frame of audio
Prints one line of samples per frame. Standard library only.
"""

import struct
import sys

CPU_HZ = 1789773
LENGTHS = [10, 254, 20, 2, 40, 4, 80, 6, 160, 8, 60, 10, 14, 12, 26, 14,
           12, 16, 24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30]
DUTIES = [[0, 1, 0, 0, 0, 0, 0, 0], [0, 1, 1, 0, 0, 0, 0, 0], [0, 1, 1, 1, 1, 0, 0, 0], [1, 0, 0, 1, 1, 1, 1, 1]]
TRIANGLE = list(range(15, -1, -1)) + list(range(0, 16))
NOISE = [4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068]
DMC = [428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54]
FOUR_STEP = [7457, 14913, 22371, 29829]
FIVE_STEP = [7457, 14913, 22371, 29829, 37281]
RC = 0.0017683882


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Envelope:
    def __init__(self):
        self.start = False
        self.divider = 0
        self.decay = 0

    def quarter(self, period, loop):
        if self.start:
            self.start = False
            self.decay = 15
            self.divider = period
        elif self.divider == 0:
            self.divider = period
            if self.decay:
                self.decay -= 1
            elif loop:
                self.decay = 15
        else:
            self.divider -= 1


class Pulse:
    def __init__(self, adjust):
        self.duty = self.step = self.period = self.timer = self.length = 0
        self.halt = self.const = False
        self.volume = 0
        self.env = Envelope()
        self.sweep_on = self.negate = self.reload = False
        self.sweep_period = self.sweep_div = self.shift = 0
        self.enabled = False
        self.adjust = adjust

    def target(self):
        change = self.period >> self.shift
        return self.period - change - self.adjust if self.negate else self.period + change

    def muted_by_sweep(self):
        if self.shift == 0:
            return False
        t = self.target()
        return t < 0 or t > 0x7FF

    def out(self):
        if self.length == 0 or self.period < 8 or self.muted_by_sweep():
            return 0
        if not DUTIES[self.duty][self.step]:
            return 0
        return self.volume if self.const else self.env.decay

    def half(self):
        if self.length and not self.halt:
            self.length -= 1
        if self.sweep_div == 0 and self.sweep_on and self.shift:
            t = self.target()
            if self.period >= 8 and 0 <= t <= 0x7FF:
                self.period = t
        if self.sweep_div == 0 or self.reload:
            self.sweep_div = self.sweep_period
            self.reload = False
        else:
            self.sweep_div -= 1


class Model:
    def __init__(self, rate, prg):
        self.rate = rate if 8000 <= rate <= 192000 else 44100
        self.prg = prg
        self.pulse_table = [0.0] + [f32(95.52 / (8128 / n + 100)) for n in range(1, 31)]
        self.tnd_table = [0.0] + [f32(163.4 / (24329 / n + 100)) for n in range(1, 203)]
        self.a = f32(RC / (RC + 1 / self.rate))
        self.p = [Pulse(1), Pulse(0)]
        # triangle
        self.t_period = self.t_timer = self.t_step = self.t_length = 0
        self.t_control = self.t_reload_flag = self.t_enabled = False
        self.t_reload = self.t_linear = 0
        # noise
        self.n_timer = self.n_index = 0
        self.n_mode = False
        self.n_shift = 1
        self.n_length = 0
        self.n_halt = self.n_const = self.n_enabled = False
        self.n_volume = 0
        self.n_env = Envelope()
        # DMC
        self.d_buffer = 0
        self.d_full = False
        self.d_timer = 0
        self.d_sample_addr = 0xC000
        self.d_sample_len = 1
        self.d_addr = 0xC000
        self.d_left = 0
        self.d_loop = False
        self.d_silent = True
        self.d_rate = 0
        self.d_level = 0
        self.d_shift = 0
        self.d_bits = 0
        # sequencer
        self.five = False
        self.seq_counter = 0
        self.seq_step = 0
        # output
        self.acc = 0.0
        self.count = 0
        self.x_prev = 0.0
        self.y_prev = 0.0
        self.cycles = 0
        self.emitted = 0
        self.frames = 0
        self.out = []
        self.mix_cache = {}

    def read_prg(self, addr):
        if addr >= 0xC000:
            off = len(self.prg) - 0x4000 + (addr - 0xC000)
        elif addr >= 0x8000:
            off = addr - 0x8000
        else:
            return 0
        return self.prg[off] if 0 <= off < len(self.prg) else 0

    def write(self, addr, val):
        if addr in (0x4000, 0x4004, 0x4001, 0x4005, 0x4002, 0x4006, 0x4003, 0x4007):
            p = self.p[(addr - 0x4000) // 4]
            reg = addr & 3
            if reg == 0:
                p.duty = val >> 6
                p.halt = bool(val & 0x20)
                p.const = bool(val & 0x10)
                p.volume = val & 15
            elif reg == 1:
                p.sweep_on = bool(val & 0x80)
                p.sweep_period = (val >> 4) & 7
                p.negate = bool(val & 8)
                p.shift = val & 7
                p.reload = True
            elif reg == 2:
                p.period = (p.period & 0x700) | val
            else:
                p.period = (p.period & 0xFF) | ((val & 7) << 8)
                if p.enabled:
                    p.length = LENGTHS[val >> 3]
                p.step = 0
                p.env.start = True
        elif addr == 0x4008:
            self.t_control = bool(val & 0x80)
            self.t_reload = val & 0x7F
        elif addr == 0x400A:
            self.t_period = (self.t_period & 0x700) | val
        elif addr == 0x400B:
            self.t_period = (self.t_period & 0xFF) | ((val & 7) << 8)
            if self.t_enabled:
                self.t_length = LENGTHS[val >> 3]
            self.t_reload_flag = True
        elif addr == 0x400C:
            self.n_halt = bool(val & 0x20)
            self.n_const = bool(val & 0x10)
            self.n_volume = val & 15
        elif addr == 0x400E:
            self.n_mode = bool(val & 0x80)
            self.n_index = val & 15
        elif addr == 0x400F:
            if self.n_enabled:
                self.n_length = LENGTHS[val >> 3]
            self.n_env.start = True
        elif addr == 0x4010:
            self.d_loop = bool(val & 0x40)
            self.d_rate = val & 15
        elif addr == 0x4011:
            self.d_level = val & 0x7F
        elif addr == 0x4012:
            self.d_sample_addr = 0xC000 + val * 64
        elif addr == 0x4013:
            self.d_sample_len = val * 16 + 1
        elif addr == 0x4015:
            self.p[0].enabled = bool(val & 1)
            self.p[1].enabled = bool(val & 2)
            self.t_enabled = bool(val & 4)
            self.n_enabled = bool(val & 8)
            if not self.p[0].enabled:
                self.p[0].length = 0
            if not self.p[1].enabled:
                self.p[1].length = 0
            if not self.t_enabled:
                self.t_length = 0
            if not self.n_enabled:
                self.n_length = 0
            if val & 0x10:
                if self.d_left == 0:
                    self.d_addr = self.d_sample_addr
                    self.d_left = self.d_sample_len
            else:
                self.d_left = 0
        elif addr == 0x4017:
            self.five = bool(val & 0x80)
            self.seq_counter = 0
            self.seq_step = 0
            if self.five:
                self.quarter()
                self.half()

    def quarter(self):
        for p in self.p:
            p.env.quarter(p.volume, p.halt)
        self.n_env.quarter(self.n_volume, self.n_halt)
        if self.t_reload_flag:
            self.t_linear = self.t_reload
        elif self.t_linear:
            self.t_linear -= 1
        if not self.t_control:
            self.t_reload_flag = False

    def half(self):
        for p in self.p:
            p.half()
        if self.t_length and not self.t_control:
            self.t_length -= 1
        if self.n_length and not self.n_halt:
            self.n_length -= 1

    def dmc_clock(self):
        if self.d_timer:
            self.d_timer -= 1
            return
        self.d_timer = DMC[self.d_rate]
        if self.d_left and not self.d_full:
            self.d_buffer = self.read_prg(self.d_addr)
            self.d_full = True
            self.d_addr = 0x8000 if self.d_addr == 0xFFFF else self.d_addr + 1
            self.d_left -= 1
            if self.d_left == 0 and self.d_loop:
                self.d_addr = self.d_sample_addr
                self.d_left = self.d_sample_len
        if self.d_bits == 0:
            self.d_bits = 8
            if not self.d_full:
                self.d_silent = True
            else:
                self.d_silent = False
                self.d_shift = self.d_buffer
                self.d_full = False
        if not self.d_silent:
            if self.d_shift & 1:
                if self.d_level <= 125:
                    self.d_level += 2
            elif self.d_level >= 2:
                self.d_level -= 2
            self.d_shift >>= 1
        self.d_bits -= 1

    def cycle(self):
        self.cycles += 1
        if self.cycles % 2 == 0:
            for p in self.p:
                if p.timer:
                    p.timer -= 1
                else:
                    p.timer = p.period
                    p.step = (p.step + 1) % 8
        if self.t_timer:
            self.t_timer -= 1
        else:
            self.t_timer = self.t_period
            self.t_step = (self.t_step + 1) % 32
        if self.n_timer:
            self.n_timer -= 1
        else:
            self.n_timer = NOISE[self.n_index]
            other = 6 if self.n_mode else 1
            feedback = (self.n_shift ^ (self.n_shift >> other)) & 1
            self.n_shift = (self.n_shift >> 1) | (feedback << 14)
        self.dmc_clock()
        self.seq_counter += 1
        steps = FIVE_STEP if self.five else FOUR_STEP
        if self.seq_step < len(steps) and self.seq_counter >= steps[self.seq_step]:
            self.quarter()
            if self.seq_step == 1 or self.seq_step == len(steps) - 1:
                self.half()
            self.seq_step += 1
            if self.seq_step == len(steps):
                self.seq_step = 0
                self.seq_counter = 0
        # mixer
        pulses = self.p[0].out() + self.p[1].out()
        tri = TRIANGLE[self.t_step] if self.t_length and self.t_linear else 0
        if self.n_length == 0 or self.n_shift & 1:
            noise = 0
        else:
            noise = self.n_volume if self.n_const else self.n_env.decay
        key = (pulses, 3 * tri + 2 * noise + self.d_level)
        mixed = self.mix_cache.get(key)
        if mixed is None:
            mixed = self.mix_cache[key] = f32(self.pulse_table[key[0]] + self.tnd_table[key[1]])
        self.acc += mixed
        self.count += 1
        while self.emitted < self.rate * self.cycles // CPU_HZ:
            x = f32(self.acc / self.count) if self.count else self.x_prev
            self.acc = 0.0
            self.count = 0
            y = f32(self.a * f32(f32(self.y_prev + x) - self.x_prev))
            self.y_prev = y
            self.x_prev = x
            scaled = f32(y * 32767)
            magnitude = int(abs(scaled) + 0.5)
            sample = magnitude if scaled >= 0 else -magnitude
            self.out.append(max(-32768, min(32767, sample)))
            self.emitted += 1

    def frame(self):
        f = self.frames
        for _ in range((f + 1) * 59561 // 2 - f * 59561 // 2):
            self.cycle()
        self.frames += 1
        samples, self.out = self.out, []
        return samples


def main():
    rate, prg, model = 44100, bytearray(), None
    with open(sys.argv[1]) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "rate":
                rate = int(words[1])
            elif words[0] == "prg":
                prg = bytearray(int(words[1], 16))
            elif words[0] == "bytes":
                data = bytes.fromhex(words[2])
                at = int(words[1], 16)
                prg[at:at + len(data)] = data
            elif words[0] == "frame":
                if model is None:
                    model = Model(rate, bytes(prg))
                for w in words[1:]:
                    addr, val = w.split("=")
                    model.write(int(addr, 16), int(val, 16))
                print(" ".join(map(str, model.frame())))


if __name__ == "__main__":
    main()

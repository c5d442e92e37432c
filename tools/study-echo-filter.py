#!/usr/bin/python3
"""Measures SpeexDSP's adaptive filter on the double-talk meeting, and writes reference signals.

The meeting is rebuilt exactly as tools/make-double-talk-fixture.py builds it (same voices, same
random generator), so the echo and the microphone noise are known apart. For each condition and
each filter configuration it prints:

  farOnly ERLE   echo return loss enhancement of the filter alone in the far-end-only stretches
                 after the first, overall and per stretch in order (F = far-end only,
                 D = double talk: there the enhancement of the echo alone, under the local voice)
  residual       the echo the filter leaves under the local voice, against the microphone noise

SpeexDSP's DC notch shifts the microphone's phase, so "what the filter leaves" is its output less
what it makes of the local voice and the noise alone (run through it with a silent reference).

With --write FOLDER it also writes, per condition, recordings to score with
kelvra-double-talk-score (build folder, src/testsupport/double_talk):

  echo-free.wav            the local voice and the microphone noise: a perfect linear canceller
  filter.wav               SpeexDSP's output (160-sample frames, 8000 taps), no suppression
  echo-free+residual.wav   echo-free.wav plus the echo that filter.wav leaves

Usage: study-echo-filter.py FIXTURE_FOLDER [--write FOLDER]   (needs flite, python3-numpy, libspeexdsp1)
"""

import ctypes
import importlib.util
import json
import os
import sys
import tempfile
import wave

import numpy as np

RATE = 16000
SET_SAMPLING_RATE = 24  # SPEEX_ECHO_SET_SAMPLING_RATE
CONFIGURATIONS = [  # (frame samples, filter taps, reference pre-aligned to the path's bulk delay)
    (160, 8000, False), (320, 8000, False), (160, 4000, False), (160, 4000, True), (320, 4000, True)]

speex = ctypes.CDLL("libspeexdsp.so.1")
speex.speex_echo_state_init.restype = ctypes.c_void_p
speex.speex_echo_state_init.argtypes = [ctypes.c_int, ctypes.c_int]
speex.speex_echo_cancellation.argtypes = [ctypes.c_void_p] * 4
speex.speex_echo_ctl.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
speex.speex_echo_state_destroy.argtypes = [ctypes.c_void_p]


def cancel(microphone, reference, frame=160, taps=8000, delay=0):
    """SpeexDSP's canceller over whole frames, in its 16-bit form; returns its output."""
    state = speex.speex_echo_state_init(frame, taps)
    rate = ctypes.c_int(RATE)
    speex.speex_echo_ctl(state, SET_SAMPLING_RATE, ctypes.byref(rate))
    if delay:
        reference = np.concatenate([np.zeros(delay), reference[:-delay]])
    to16 = lambda x: np.clip(x * 32767.0, -32768, 32767).astype(np.int16)  # truncates, as the app does
    mic16, ref16 = to16(microphone), to16(reference)
    frames = len(microphone) // frame
    out = np.zeros(frames * frame, dtype=np.int16)
    for f in range(frames):
        m = np.ascontiguousarray(mic16[f * frame:(f + 1) * frame])
        r = np.ascontiguousarray(ref16[f * frame:(f + 1) * frame])
        o = np.zeros(frame, dtype=np.int16)
        speex.speex_echo_cancellation(state, m.ctypes.data, r.ctypes.data, o.ctypes.data)
        out[f * frame:(f + 1) * frame] = o
    speex.speex_echo_state_destroy(state)
    result = np.zeros(len(microphone))
    result[:len(out)] = out / 32767.0
    return result


def rebuild_meeting():
    """Runs the fixture's generator without writing, keeping each condition's echo apart from its noise."""
    spec = importlib.util.spec_from_file_location(
        "fixture", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-double-talk-fixture.py"))
    fixture = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(fixture)
    written, echoes = {}, []
    fixture.write_wav = fixture.write  # the generator's own writer, for what this study writes
    fixture.write = lambda path, samples: written.__setitem__(os.path.basename(path), samples.copy())
    convolve = fixture.convolve
    fixture.convolve = lambda signal, taps: (lambda out: echoes.append(out.copy()) or out)(convolve(signal, taps))  # scaled in place later
    arguments = sys.argv
    with tempfile.TemporaryDirectory() as scratch:  # receives only fixture.json
        sys.argv = [arguments[0], scratch]
        try:
            fixture.main()
        finally:
            sys.argv = arguments
    return fixture, written, echoes


def load(path):
    with wave.open(path, "rb") as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32767.0


def energy(x, stretch):
    return float(np.sum(x[int(stretch["start"] * RATE):int(stretch["end"] * RATE)] ** 2))


def db(ratio):
    return 10 * np.log10(max(ratio, 1e-12))


def main():
    if len(sys.argv) not in (2, 4) or (len(sys.argv) == 4 and sys.argv[2] != "--write"):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with open(os.path.join(sys.argv[1], "fixture.json")) as f:
        meta = json.load(f)
    out_folder = sys.argv[3] if len(sys.argv) == 4 else None
    fixture, written, echoes = rebuild_meeting()
    far = load(os.path.join(sys.argv[1], meta["far"]))
    near = written["near.wav"]
    stretches = meta["stretches"]
    measured = [s for s in stretches if s["kind"] == "farOnly" and not s["learning"]]
    double_talk = [s for s in stretches if s["kind"] == "doubleTalk"]
    shown = [s for s in stretches if s["kind"] in ("farOnly", "doubleTalk")]

    for index, condition in enumerate(meta["conditions"]):
        name = condition["name"]
        # The canceller hears the fixture's own files, as the echo test feeds them.
        microphone = load(os.path.join(sys.argv[1], condition["mic"]))
        echo_and_noise = load(os.path.join(sys.argv[1], condition["echo"]))
        echo = echoes[index] * np.sqrt(np.sum(far ** 2) / np.sum(echoes[index] ** 2)) * 10 ** (-condition["echoDb"] / 20)
        noise = written[f"echo-{name}.wav"] - echo
        delay = int((condition["delayMs"] - 20) * RATE / 1000)  # 20 ms ahead of the direct sound
        print(f"{name}: echo {db(sum(energy(echo, s) for s in double_talk) / sum(energy(noise, s) for s in double_talk)):.1f} dB "
              "over the microphone noise in the double-talk stretches")
        for frame, taps, aligned in CONFIGURATIONS:
            shift = delay if aligned else 0
            output = cancel(microphone, far, frame, taps, shift)
            # What the canceller makes of the local voice and the noise alone: no reference, no echo estimate.
            passed = cancel(near + noise, np.zeros_like(far), frame, taps, shift)
            residual = output - passed
            erle = db(sum(energy(echo_and_noise, s) for s in measured) / sum(energy(output, s) for s in measured))
            per_stretch = " ".join(
                f"{s['kind'][0].upper()}{db(energy(echo_and_noise, s) / energy(output, s)) if s['kind'] == 'farOnly' else db(energy(echo, s) / energy(residual, s)):.1f}"
                for s in shown)
            under_voice = db(sum(energy(residual, s) for s in double_talk) / sum(energy(noise, s) for s in double_talk))
            print(f"  frame {frame:3d} taps {taps:4d}{' aligned' if aligned else '        '}  farOnly ERLE {erle:5.1f} dB | "
                  f"residual under the local voice {under_voice:+5.1f} dB against the noise | {per_stretch}", flush=True)
            if out_folder and (frame, taps, aligned) == CONFIGURATIONS[0]:
                folder = os.path.join(out_folder, name)
                os.makedirs(folder, exist_ok=True)
                fixture.write_wav(os.path.join(folder, "echo-free.wav"), near + noise)
                fixture.write_wav(os.path.join(folder, "filter.wav"), output)
                fixture.write_wav(os.path.join(folder, "echo-free+residual.wav"), near + noise + residual)
    return 0


if __name__ == "__main__":
    sys.exit(main())

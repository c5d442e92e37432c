#!/usr/bin/python3
"""Writes a meeting of our own making for measuring echo cancellation under double talk.

Two remote voices (flite's slt and rms) take turns on the far end; they play through a simulated
loudspeaker-to-microphone path and come back into the microphone as echo, with light noise. The
local voice (flite's awb) speaks once alone and several times over a remote sentence (double-talk
stretches of 1 to 3 s). The echo path is rendered at several levels and delays:

  conditions  echo 6, 10 and 14 dB below the far end, bulk delay 40 to 200 ms; each path has a
              direct sound, a second reflection 11 ms later and a diffuse tail of reflections
              decaying over about 150 ms (the canceller's filter covers 500 ms)

Files, all 16 kHz, 16-bit, mono, on one timeline (sample n of each is second n / 16000):

  far.wav              what the system plays: both remote voices plus faint line noise
  near.wav             the local voice alone, as a clean recording would have it
  mic-<condition>.wav  what the microphone hears: echo + local voice + microphone noise
  echo-<condition>.wav the microphone without the local voice: echo + microphone noise
  fixture.json         conditions, utterances (voice, text, start, end) and the stretches to
                       measure: "farOnly" (remote speech and its echo tail, no local speech),
                       "nearOnly" and "doubleTalk" (the local voice over a remote one)

Usage: make-double-talk-fixture.py OUTPUT_FOLDER   (needs flite and Debian's python3-numpy)
"""

import json
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 16000
FAR_LEVEL = 0.1           # active-speech RMS of the far end (about -20 dBFS)
NEAR_LEVEL = 0.06         # active-speech RMS of the local voice at the microphone (about -24 dBFS)
LINE_NOISE = 0.0003       # faint noise on the remote line (about -70 dBFS)
MIC_NOISE = 0.001         # microphone noise (-60 dBFS)
PAUSE = 0.6               # seconds between remote sentences
ECHO_TAIL = 0.25          # seconds of echo counted after a remote sentence ends
PATH_SECONDS = 0.45       # length of the rendered echo path

CONDITIONS = [(6, 40), (10, 120), (14, 200), (6, 200)]  # (dB below the far end, delay in ms)

# The scene, in order: (far voice, far text, local text or None, local start in s after the far start).
SCENE = [
    ("slt", "Thanks for joining. The quarterly numbers look better than we expected, mostly because "
            "the new pricing started early.", None, 0),
    ("rms", "Marketing wants to run the same campaign again in the spring, with a smaller budget and a "
            "later start.", None, 0),
    (None, None, "Can you hear me? I think my microphone was muted.", 0),
    ("slt", "Let us move the launch review to Thursday afternoon and invite the support team as well, "
            "because they asked twice.", "Sorry, which review do you mean?", 1.2),
    ("rms", "I will send the updated forecast tonight, together with the hiring plan for the next two "
            "quarters.", None, 0),
    ("slt", "The installer needed more work, so the release moved by two days, and support has been "
            "told about it already.", "We still need a decision about the budget before Friday.", 0.8),
    ("rms", "Those problems are fixed, the startup time went down from nine seconds to three on the "
            "older laptops.", "Yes, exactly.", 2.0),
    ("slt", "There are four open questions from customers, and two of them are about the export "
            "format.", None, 0),
    ("rms", "I can take the export questions and answer them before the end of the week, if nobody "
            "minds.", "Could you send me the slides after the call?", 1.5),
    ("slt", "Good. Then I think we are done for today, see you all next Monday.", None, 0),
]
NEAR_VOICE = "awb"


def speak(voice, text, folder):
    path = os.path.join(folder, "utterance.wav")
    subprocess.run(["flite", "-voice", voice, "-t", text, "-o", path], check=True)
    with wave.open(path, "rb") as w:
        if w.getframerate() != RATE or w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise SystemExit(f"flite voice {voice} does not speak 16 kHz 16-bit mono")
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
    loud = np.nonzero(np.abs(samples) > 0.01 * np.max(np.abs(samples)))[0]
    margin = int(0.02 * RATE)
    return samples[max(loud[0] - margin, 0):loud[-1] + margin]


def normalize(samples, level):
    frames = samples[:len(samples) // 160 * 160].reshape(-1, 160)
    energy = np.mean(frames ** 2, axis=1)
    active = energy > energy.max() * 10 ** (-35 / 10)
    return samples * (level / np.sqrt(np.mean(energy[active])))


def echo_path(delay_ms, random):
    taps = np.zeros(int(PATH_SECONDS * RATE))
    first = int(delay_ms * RATE / 1000)
    taps[first] = 1.0
    taps[first + int(0.011 * RATE)] += 0.6
    for _ in range(150):
        t = random.uniform(0.002, 0.18)
        taps[first + int(t * RATE)] += 0.25 * random.normal() * np.exp(-t / 0.035)
    return taps


def convolve(signal, taps):
    size = 1 << int(np.ceil(np.log2(len(signal) + len(taps))))
    out = np.fft.irfft(np.fft.rfft(signal, size) * np.fft.rfft(taps, size), size)
    return out[:len(signal)]


def write(path, samples):
    pcm = np.clip(np.round(samples * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    random = np.random.default_rng(15)

    utterances = []   # (speaker, voice, text, start, samples)
    position = 0.5
    with tempfile.TemporaryDirectory() as work:
        for far_voice, far_text, near_text, near_offset in SCENE:
            end = position
            if far_voice:
                speech = normalize(speak(far_voice, far_text, work), FAR_LEVEL)
                utterances.append(("far", far_voice, far_text, position, speech))
                end = position + len(speech) / RATE
            if near_text:
                speech = normalize(speak(NEAR_VOICE, near_text, work), NEAR_LEVEL)
                start = position + near_offset
                utterances.append(("near", NEAR_VOICE, near_text, start, speech))
                end = max(end, start + len(speech) / RATE)
            position = end + PAUSE
    total = int((position + 1.0) * RATE)

    far = np.zeros(total)
    near = np.zeros(total)
    spans = []
    for speaker, voice, text, start, speech in utterances:
        first = int(round(start * RATE))
        (far if speaker == "far" else near)[first:first + len(speech)] += speech
        spans.append({"speaker": speaker, "voice": voice, "text": text,
                      "start": round(first / RATE, 4), "end": round((first + len(speech)) / RATE, 4)})
    far += LINE_NOISE * random.normal(size=total)

    stretches = []
    far_spans = [s for s in spans if s["speaker"] == "far"]
    near_spans = [s for s in spans if s["speaker"] == "near"]
    for index, f in enumerate(far_spans):
        overlapped = [n for n in near_spans if n["start"] < f["end"] + ECHO_TAIL and n["end"] > f["start"]]
        if not overlapped:
            stretches.append({"kind": "farOnly", "start": f["start"], "end": round(f["end"] + ECHO_TAIL, 4),
                              "learning": index == 0})
    for n in near_spans:
        talking_over = any(f["start"] < n["end"] and f["end"] > n["start"] for f in far_spans)
        stretches.append({"kind": "doubleTalk" if talking_over else "nearOnly", "start": n["start"], "end": n["end"]})
    stretches.sort(key=lambda s: s["start"])

    write(os.path.join(out, "far.wav"), far)
    write(os.path.join(out, "near.wav"), near)
    conditions = []
    for level, delay in CONDITIONS:
        name = f"{level}dB-{delay}ms"
        echo = convolve(far, echo_path(delay, random))
        echo *= np.sqrt(np.sum(far ** 2) / np.sum(echo ** 2)) * 10 ** (-level / 20)
        echo += MIC_NOISE * random.normal(size=total)
        write(os.path.join(out, f"echo-{name}.wav"), echo)
        write(os.path.join(out, f"mic-{name}.wav"), echo + near)
        conditions.append({"name": name, "echoDb": level, "delayMs": delay,
                           "mic": f"mic-{name}.wav", "echo": f"echo-{name}.wav"})

    with open(os.path.join(out, "fixture.json"), "w") as f:
        json.dump({"sampleRate": RATE, "far": "far.wav", "near": "near.wav", "conditions": conditions,
                   "utterances": spans, "stretches": stretches}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Writes two tiny ONNX models that sherpa-onnx's speaker diarization accepts, a few hundred
kilobytes in all:

  segmentation.onnx  a pyannote-style segmentation model (input x [N, 1, 160000] at 16 kHz, output
                     [N, 589, 7] powerset scores, the metadata of pyannote segmentation 3.0);
  embedding.onnx     a speaker-embedding model of the "3d-speaker" kind (input 80-bin fbank
                     features [N, T, 80], output [N, 13]).

They do not learn anything; they compute two plain acoustic measures, enough to tell a low voice
from a high one, which is what the tests need to run the real diarization path end to end:

  - segmentation: for every output frame (a 991-sample window every 270 samples, as pyannote's
    receptive field) the loudness decides speech or silence, and the energy around a low voice's
    fundamental (70-145 Hz) against that around a high voice's (150-300 Hz), smoothed over about
    0.25 s, decides local speaker 1 (high) or local speaker 2 (low);
  - embedding: the features' average over time in the bins of about 100-330 Hz, with their mean
    removed: the long-term spectral shape around the voice's fundamental. Two stretches of one
    flite voice come out at a cosine similarity of about 0.9, slt against rms at about 0.4.

Usage: make-tiny-speaker-models.py OUTPUT_FOLDER   (needs Debian's python3-onnx and python3-numpy)
"""

import os
import sys

import numpy as np
from onnx import TensorProto, helper

from tiny_onnx import const, save

SAMPLE_RATE = 16000
WINDOW = 160000               # 10 s
FIELD = 991                   # receptive field of one output frame, in samples
SHIFT = 270                   # shift between output frames, in samples
FRAMES = (WINDOW - FIELD) // SHIFT + 1  # 589
CLASSES = 7                   # powerset of 3 speakers with at most 2 at once
FEATURES = 80

LOW_BAND = (70.0, 145.0)
HIGH_BAND = (150.0, 300.0)
BAND_STEP = 10.0
SILENCE_POWER = 1e-4          # mean square below this is silence
SMOOTHING_FRAMES = 31         # about 0.5 s
PITCH_BINS = (3, 16)          # fbank bins of about 100-330 Hz: a voice's fundamental and first harmonics


def band_filters(low, high):
    """Hann-windowed cosine and sine kernels at the band's frequencies: [2·bins, 1, FIELD]."""
    frequencies = np.arange(low, high + 0.5 * BAND_STEP, BAND_STEP)
    t = np.arange(FIELD) / SAMPLE_RATE
    window = np.hanning(FIELD)
    kernels = [np.cos(2 * np.pi * f * t) * window for f in frequencies]
    kernels += [np.sin(2 * np.pi * f * t) * window for f in frequencies]
    return np.array(kernels, dtype=np.float32)[:, None, :]


def segmentation(path):
    low = band_filters(*LOW_BAND)
    high = band_filters(*HIGH_BAND)
    box = np.full((1, 1, FIELD), 1.0 / FIELD, dtype=np.float32)
    nodes = [
        const("low_kernels", low),
        const("high_kernels", high),
        const("box", box),
        const("tiny", np.array([1e-9], dtype=np.float32)),
        const("silence", np.array([np.log(SILENCE_POWER)], dtype=np.float32)),
        const("loudness_gain", np.array([4.0], dtype=np.float32)),
        const("low_voice_bias", np.array([1.5], dtype=np.float32)),
        const("voice_gain", np.array([20.0], dtype=np.float32)),
        const("others", np.full((1, 1, FRAMES, 1), -100.0, dtype=np.float32)),
        const("zero_scores", np.zeros((1, 1, FRAMES, 1), dtype=np.float32)),
        const("channel_axis", np.array([1], dtype=np.int64)),
        # band energies per frame: [N, 1, FRAMES]
        helper.make_node("Conv", ["x", "low_kernels"], ["low_parts"], strides=[SHIFT]),
        helper.make_node("Mul", ["low_parts", "low_parts"], ["low_squares"]),
        helper.make_node("ReduceSum", ["low_squares", "channel_axis"], ["low_energy"], keepdims=1),
        helper.make_node("Conv", ["x", "high_kernels"], ["high_parts"], strides=[SHIFT]),
        helper.make_node("Mul", ["high_parts", "high_parts"], ["high_squares"]),
        helper.make_node("ReduceSum", ["high_squares", "channel_axis"], ["high_energy"], keepdims=1),
        # loudness per frame: mean square over the receptive field
        helper.make_node("Mul", ["x", "x"], ["x_squared"]),
        helper.make_node("Conv", ["x_squared", "box"], ["power"], strides=[SHIFT]),
        helper.make_node("Add", ["power", "tiny"], ["power_safe"]),
        helper.make_node("Log", ["power_safe"], ["log_power"]),
        helper.make_node("Sub", ["log_power", "silence"], ["loudness_raw"]),
        helper.make_node("Mul", ["loudness_raw", "loudness_gain"], ["loudness"]),
        # voice: log(low / high) + bias, smoothed; positive means a low voice
        helper.make_node("Add", ["low_energy", "tiny"], ["low_safe"]),
        helper.make_node("Add", ["high_energy", "tiny"], ["high_safe"]),
        helper.make_node("Log", ["low_safe"], ["log_low"]),
        helper.make_node("Log", ["high_safe"], ["log_high"]),
        helper.make_node("Sub", ["log_low", "log_high"], ["ratio"]),
        helper.make_node("Add", ["ratio", "low_voice_bias"], ["voice_raw"]),
        helper.make_node("AveragePool", ["voice_raw"], ["voice"], kernel_shape=[SMOOTHING_FRAMES],
                         pads=[SMOOTHING_FRAMES // 2, SMOOTHING_FRAMES // 2], count_include_pad=0),
        helper.make_node("Relu", ["voice"], ["low_evidence"]),
        helper.make_node("Neg", ["voice"], ["voice_negated"]),
        helper.make_node("Relu", ["voice_negated"], ["high_evidence"]),
        helper.make_node("Mul", ["low_evidence", "voice_gain"], ["low_penalty"]),
        helper.make_node("Mul", ["high_evidence", "voice_gain"], ["high_penalty"]),
        # class 1 = speaker 0 alone (high voice), class 2 = speaker 1 alone (low voice)
        helper.make_node("Sub", ["loudness", "low_penalty"], ["high_voice_score"]),
        helper.make_node("Sub", ["loudness", "high_penalty"], ["low_voice_score"]),
        helper.make_node("Unsqueeze", ["high_voice_score", "channel_axis"], ["class1"]),
        helper.make_node("Unsqueeze", ["low_voice_score", "channel_axis"], ["class2"]),
        # [N, 1, 1, FRAMES] each → [N, 1, FRAMES, 7] → [N, FRAMES, 7]
        helper.make_node("Transpose", ["class1"], ["class1_t"], perm=[0, 1, 3, 2]),
        helper.make_node("Transpose", ["class2"], ["class2_t"], perm=[0, 1, 3, 2]),
        helper.make_node("Concat", ["zero_scores", "class1_t", "class2_t", "others", "others", "others", "others"],
                         ["scores"], axis=3),
        helper.make_node("Squeeze", ["scores", "channel_axis"], ["y"]),
    ]
    graph = helper.make_graph(
        nodes, "tiny-segmentation",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 1, WINDOW])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, FRAMES, CLASSES])])
    save(graph, path, {
        "model_type": "pyannote-segmentation-3.0",
        "version": 1,
        "model_author": "kelvra-tools",
        "sample_rate": SAMPLE_RATE,
        "window_size": WINDOW,
        "receptive_field_size": FIELD,
        "receptive_field_shift": SHIFT,
        "num_speakers": 3,
        "powerset_max_classes": 2,
        "num_classes": CLASSES,
    })


def embedding(path):
    dimensions = PITCH_BINS[1] - PITCH_BINS[0]
    nodes = [
        const("first_bin", np.array([PITCH_BINS[0]], dtype=np.int64)),
        const("end_bin", np.array([PITCH_BINS[1]], dtype=np.int64)),
        const("bin_axis", np.array([1], dtype=np.int64)),
        helper.make_node("ReduceMean", ["x"], ["average"], axes=[1], keepdims=0),          # [N, 80]
        helper.make_node("Slice", ["average", "first_bin", "end_bin", "bin_axis"], ["band"]),
        helper.make_node("ReduceMean", ["band"], ["level"], axes=[1], keepdims=1),         # [N, 1]
        helper.make_node("Sub", ["band", "level"], ["embedding"]),
    ]
    graph = helper.make_graph(
        nodes, "tiny-speaker-embedding",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", "T", FEATURES])],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, ["N", dimensions])])
    save(graph, path, {
        "framework": "3d-speaker",
        "language": "English",
        "url": "none",
        "comment": "long-term spectral shape around the fundamental, for tests",
        "output_dim": dimensions,
        "sample_rate": SAMPLE_RATE,
        "normalize_samples": 1,
    })


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    segmentation(os.path.join(folder, "segmentation.onnx"))
    embedding(os.path.join(folder, "embedding.onnx"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

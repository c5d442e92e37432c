#!/usr/bin/python3
"""Writes a tiny NeMo-style TDT transducer for sherpa-onnx: encoder.onnx, decoder.onnx, joiner.onnx
and tokens.txt, a few kilobytes in all.

The model does not listen to words; it emits known tokens at known encoder frames (one frame is
80 ms: 10 ms features, subsampling 8), but only where the audio is loud: each encoder frame is
gated by the mean log-mel energy of its first feature frame. So a test can check the exact text,
the token times and that the samples really reached the model (silence gives no tokens).

    frame  2 (0.16 s) "▁hello"   frame 20 (1.60 s) "▁how"
    frame  5 (0.40 s) "▁world"   frame 23 (1.84 s) "▁are"
    frame  6 (0.48 s) "."        frame 26 (2.08 s) "▁you"
                                 frame 27 (2.16 s) "?"

Every emitted token lasts one frame (the duration head always picks 1).

Usage: make-tiny-speech-model.py OUTPUT_FOLDER   (needs Debian's python3-onnx and python3-numpy)
"""

import os
import sys

import numpy as np
from onnx import TensorProto, helper

from tiny_onnx import const, save

TOKENS = ["<unk>", "\u2581hello", "\u2581world", ".", "\u2581how", "\u2581are", "\u2581you", "?", "<blk>"]
EMISSIONS = {2: 1, 5: 2, 6: 3, 20: 4, 23: 5, 26: 6, 27: 7}
VOCAB = len(TOKENS)           # including the blank, which is last
BLANK = VOCAB - 1
FEATURES = 80
SUBSAMPLING = 8
MAX_FRAMES = 1000             # 80 s of audio
PRED_LAYERS = 1
PRED_HIDDEN = 4
DURATIONS = 5


def encoder(path):
    pattern = np.zeros((1, VOCAB, MAX_FRAMES), dtype=np.float32)
    for frame, token in EMISSIONS.items():
        pattern[0, token, frame] = 10.0
    blank_bias = np.zeros((1, VOCAB, 1), dtype=np.float32)
    blank_bias[0, BLANK, 0] = 5.0
    nodes = [
        const("pattern", pattern),
        const("blank_bias", blank_bias),
        const("subsampling", np.array([SUBSAMPLING], dtype=np.int64)),
        const("max_frames", np.array([MAX_FRAMES], dtype=np.int64)),
        const("zero", np.array([0], dtype=np.int64)),
        const("time_axis", np.array([2], dtype=np.int64)),
        const("threshold", np.array([-10.0], dtype=np.float32)),
        const("steepness", np.array([4.0], dtype=np.float32)),
        # frames after subsampling, capped to the pattern's length
        helper.make_node("Div", ["length", "subsampling"], ["frames_raw"]),
        helper.make_node("Min", ["frames_raw", "max_frames"], ["encoded_lengths"]),
        # loudness of the first feature frame of every subsampled frame
        helper.make_node("Mul", ["max_frames", "subsampling"], ["max_frames_times"]),
        helper.make_node("ReduceMean", ["audio_signal"], ["energy"], axes=[1], keepdims=1),
        helper.make_node("Slice", ["energy", "zero", "max_frames_times", "time_axis", "subsampling"], ["energy_sub"]),
        helper.make_node("Slice", ["energy_sub", "zero", "encoded_lengths", "time_axis"], ["energy_frames"]),
        helper.make_node("Sub", ["energy_frames", "threshold"], ["energy_shifted"]),
        helper.make_node("Mul", ["energy_shifted", "steepness"], ["energy_scaled"]),
        helper.make_node("Sigmoid", ["energy_scaled"], ["gate"]),
        helper.make_node("Slice", ["pattern", "zero", "encoded_lengths", "time_axis"], ["pattern_frames"]),
        helper.make_node("Mul", ["pattern_frames", "gate"], ["gated"]),
        helper.make_node("Add", ["gated", "blank_bias"], ["outputs"]),
    ]
    graph = helper.make_graph(
        nodes, "tiny_encoder",
        [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, [1, FEATURES, "T"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, [1, VOCAB, "T_out"]),
         helper.make_tensor_value_info("encoded_lengths", TensorProto.INT64, [1])])
    save(graph, path, {
        "vocab_size": VOCAB - 1,  # NeMo counts without the blank
        "subsampling_factor": SUBSAMPLING,
        "normalize_type": "NA",
        "pred_rnn_layers": PRED_LAYERS,
        "pred_hidden": PRED_HIDDEN,
        "feat_dim": FEATURES,
        "is_giga_am": 0,
        "model_type": "EncDecRNNTBPEModel",
        "url": "kelvra-tiny-tdt",  # the library tells a TDT model by "tdt" in this field
        "comment": "kelvra test model: fixed tokens at fixed frames where the audio is loud",
    })


def decoder(path):
    nodes = [
        const("prediction", np.zeros((1, PRED_HIDDEN, 1), dtype=np.float32)),
        helper.make_node("Identity", ["prediction"], ["decoder_output"]),
        helper.make_node("Identity", ["target_length"], ["target_length_out"]),
        helper.make_node("Identity", ["states_1"], ["states_1_out"]),
        helper.make_node("Identity", ["states_2"], ["states_2_out"]),
    ]
    state = [PRED_LAYERS, 1, PRED_HIDDEN]
    graph = helper.make_graph(
        nodes, "tiny_decoder",
        [helper.make_tensor_value_info("targets", TensorProto.INT32, [1, 1]),
         helper.make_tensor_value_info("target_length", TensorProto.INT32, [1]),
         helper.make_tensor_value_info("states_1", TensorProto.FLOAT, state),
         helper.make_tensor_value_info("states_2", TensorProto.FLOAT, state)],
        [helper.make_tensor_value_info("decoder_output", TensorProto.FLOAT, [1, PRED_HIDDEN, 1]),
         helper.make_tensor_value_info("target_length_out", TensorProto.INT32, [1]),
         helper.make_tensor_value_info("states_1_out", TensorProto.FLOAT, state),
         helper.make_tensor_value_info("states_2_out", TensorProto.FLOAT, state)])
    save(graph, path)


def joiner(path):
    durations = np.zeros((1, 1, 1, DURATIONS), dtype=np.float32)
    durations[0, 0, 0, 1] = 10.0  # always advance one frame
    nodes = [
        const("durations", durations),
        const("token_shape", np.array([1, 1, 1, VOCAB], dtype=np.int64)),
        const("nothing", np.array([0.0], dtype=np.float32)),
        helper.make_node("Reshape", ["encoder_outputs", "token_shape"], ["token_logits_raw"]),
        helper.make_node("ReduceSum", ["decoder_outputs"], ["decoder_sum"], keepdims=0),
        helper.make_node("Mul", ["decoder_sum", "nothing"], ["decoder_zero"]),
        helper.make_node("Add", ["token_logits_raw", "decoder_zero"], ["token_logits"]),
        helper.make_node("Concat", ["token_logits", "durations"], ["outputs"], axis=3),
    ]
    graph = helper.make_graph(
        nodes, "tiny_joiner",
        [helper.make_tensor_value_info("encoder_outputs", TensorProto.FLOAT, [1, VOCAB, 1]),
         helper.make_tensor_value_info("decoder_outputs", TensorProto.FLOAT, [1, PRED_HIDDEN, 1])],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, [1, 1, 1, VOCAB + DURATIONS])])
    save(graph, path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    encoder(os.path.join(folder, "encoder.onnx"))
    decoder(os.path.join(folder, "decoder.onnx"))
    joiner(os.path.join(folder, "joiner.onnx"))
    with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as tokens:
        for index, token in enumerate(TOKENS):
            tokens.write(f"{token} {index}\n")


if __name__ == "__main__":
    main()

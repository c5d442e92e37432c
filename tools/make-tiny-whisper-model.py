#!/usr/bin/python3
"""Writes a tiny Whisper-shaped model for sherpa-onnx: tiny-encoder.onnx, tiny-decoder.onnx and
tiny-tokens.txt, well under a megabyte in all, English-only (no language detection).

The model does not listen to words; it follows a script of tokens in Whisper's own timestamp
mode (the library asks for it with segment timestamps on), but only where the audio is loud.
The encoder hands the decoder the loudness of every 10 ms feature frame; each script step looks
at one frame and, when that frame is quiet, the decoder ends the transcript instead. So a test
can check the exact segments, their times from the timestamp tokens, and that the samples really
reached the model (silence gives no segments).

    step  0  <|0.16|>       looks at 0.20 s     step  5  <|1.60|>       looks at 1.70 s
    steps 1-3 " hello" " world" "."            steps 6-9 " how" " are" " you" "?"
    step  4  <|0.56|>                           step 10  the end of the text

The second segment is left open (the text ends before a closing timestamp), as Whisper often
does at the end of a window: the library then reports it with no length.

Token ids follow Whisper's order: text tokens, then <|endoftext|>, <|startoftranscript|>, the
task tokens, <|nospeech|>, <|notimestamps|> and 1501 timestamp tokens (0.00 s to 30.00 s).

Usage: make-tiny-whisper-model.py OUTPUT_FOLDER   (needs Debian's python3-onnx and python3-numpy)
"""

import base64
import os
import sys

import numpy as np
from onnx import TensorProto, helper

from tiny_onnx import const, save

TEXT = [" hello", " world", ".", " how", " are", " you", "?"]
EOT, SOT, TRANSLATE, TRANSCRIBE, NO_SPEECH, NO_TIMESTAMPS = range(len(TEXT), len(TEXT) + 6)
SPECIAL = ["<|endoftext|>", "<|startoftranscript|>", "<|translate|>", "<|transcribe|>", "<|nospeech|>",
           "<|notimestamps|>"]
TIMESTAMP_BEGIN = NO_TIMESTAMPS + 1
VOCAB = TIMESTAMP_BEGIN + 1501
MAX_FEATURE_FRAMES = 3000      # what the library hands the encoder at most (30 s)
TEXT_CTX = 64
TEXT_STATE = 4
TEXT_LAYERS = 1
LOUD = 0.5                     # normalised log-mel; digital silence and padding stay at or below 0


def stamp(seconds):
    return TIMESTAMP_BEGIN + round(seconds / 0.02)


# (token, the feature frame whose loudness lets the step through)
SCRIPT = [
    (stamp(0.16), 20), (0, 20), (1, 20), (2, 20), (stamp(0.56), 20),
    (stamp(1.60), 170), (3, 170), (4, 170), (5, 170), (6, 170),
    (EOT, 0),
]


def encoder(path):
    """mel (1, 80, T) -> the loudest band of every frame, padded to 3000 frames, as cross k and v."""
    nodes = [
        const("two", np.array([2], dtype=np.int64)),
        const("full", np.array([MAX_FEATURE_FRAMES], dtype=np.int64)),
        const("zeros3", np.array([0, 0, 0], dtype=np.int64)),
        const("cross_shape", np.array([TEXT_LAYERS, 1, MAX_FEATURE_FRAMES, 1], dtype=np.int64)),
        helper.make_node("ReduceMax", ["mel"], ["loudness"], axes=[1], keepdims=0),  # (1, T)
        helper.make_node("Shape", ["mel"], ["mel_shape"]),
        helper.make_node("Gather", ["mel_shape", "two"], ["frames"], axis=0),
        helper.make_node("Sub", ["full", "frames"], ["missing"]),
        helper.make_node("Concat", ["zeros3", "missing"], ["pads"], axis=0),  # [0, 0] before, [0, missing] after
        helper.make_node("Pad", ["loudness", "pads"], ["padded"]),
        helper.make_node("Reshape", ["padded", "cross_shape"], ["n_layer_cross_k"]),
        helper.make_node("Identity", ["n_layer_cross_k"], ["n_layer_cross_v"]),
    ]
    cross = [TEXT_LAYERS, 1, MAX_FEATURE_FRAMES, 1]
    graph = helper.make_graph(
        nodes, "tiny_whisper_encoder",
        [helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, 80, "T"])],
        [helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT, cross),
         helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT, cross)])
    save(graph, path, {
        "model_type": "whisper-tiny", "version": 1, "maintainer": "kelvra-tools",
        "n_mels": 80, "n_audio_ctx": MAX_FEATURE_FRAMES // 2, "n_audio_state": TEXT_STATE,
        "n_audio_head": 1, "n_audio_layer": 1, "n_vocab": VOCAB, "n_text_ctx": TEXT_CTX,
        "n_text_state": TEXT_STATE, "n_text_head": 1, "n_text_layer": TEXT_LAYERS,
        "sot": SOT, "sot_index": 0, "eot": EOT, "blank_id": 0, "is_multilingual": 0,
        "no_speech": NO_SPEECH, "non_speech_tokens": "", "transcribe": TRANSCRIBE, "translate": TRANSLATE,
        "sot_prev": SOT, "sot_lm": SOT, "no_timestamps": NO_TIMESTAMPS, "sot_sequence": str(SOT),
    })


def decoder(path):
    """Logits for every position of `tokens` (absolute position offset + i) from the script, or
    the end of the text where the script step's frame is quiet. The caches pass through."""
    steps = len(SCRIPT)
    wanted = np.zeros((steps, VOCAB), dtype=np.float32)
    for step, (token, _) in enumerate(SCRIPT):
        wanted[step, token] = 20.0
    ending = np.zeros((1, VOCAB), dtype=np.float32)
    ending[0, EOT] = 20.0
    frames = np.array([frame for _, frame in SCRIPT], dtype=np.int64)
    nodes = [
        const("wanted", wanted),
        const("ending", ending),
        const("step_frames", frames),
        const("zero", np.array(0, dtype=np.int64)),
        const("one", np.array(1, dtype=np.int64)),
        const("one_f", np.array([1.0], dtype=np.float32)),
        const("last_step", np.array([steps - 1], dtype=np.int64)),
        const("flat", np.array([-1], dtype=np.int64)),
        const("loud", np.array([LOUD], dtype=np.float32)),
        const("column", np.array([-1, 1], dtype=np.int64)),
        # absolute positions of the given tokens; steps past the script end the text
        helper.make_node("Shape", ["tokens"], ["token_shape"]),
        helper.make_node("Gather", ["token_shape", "one"], ["count"], axis=0),
        helper.make_node("Range", ["zero", "count", "one"], ["relative"]),
        helper.make_node("Add", ["relative", "offset"], ["positions_raw"]),
        helper.make_node("Min", ["positions_raw", "last_step"], ["positions"]),
        helper.make_node("Gather", ["wanted", "positions"], ["scripted"], axis=0),  # (n, vocab)
        # is the frame each step looks at loud?
        helper.make_node("Reshape", ["n_layer_cross_k", "flat"], ["loudness"]),
        helper.make_node("Gather", ["step_frames", "positions"], ["frames"], axis=0),
        helper.make_node("Gather", ["loudness", "frames"], ["frame_loudness"], axis=0),
        helper.make_node("Greater", ["frame_loudness", "loud"], ["is_loud"]),
        helper.make_node("Cast", ["is_loud"], ["gate_row"], to=TensorProto.FLOAT),
        helper.make_node("Reshape", ["gate_row", "column"], ["gate"]),  # (n, 1)
        helper.make_node("Sub", ["one_f", "gate"], ["quiet"]),
        helper.make_node("Mul", ["scripted", "gate"], ["kept"]),
        helper.make_node("Mul", ["ending", "quiet"], ["ended"]),
        helper.make_node("Add", ["kept", "ended"], ["mixed"]),
        helper.make_node("Unsqueeze", ["mixed", "zero_axes"], ["logits"]),
        const("zero_axes", np.array([0], dtype=np.int64)),
        helper.make_node("Identity", ["in_n_layer_self_k_cache"], ["out_n_layer_self_k_cache"]),
        helper.make_node("Identity", ["in_n_layer_self_v_cache"], ["out_n_layer_self_v_cache"]),
    ]
    # Constants first: the checker wants a topological order.
    nodes.sort(key=lambda node: node.op_type != "Constant")
    cache = [TEXT_LAYERS, 1, TEXT_CTX, TEXT_STATE]
    cross = [TEXT_LAYERS, 1, MAX_FEATURE_FRAMES, 1]
    graph = helper.make_graph(
        nodes, "tiny_whisper_decoder",
        [helper.make_tensor_value_info("tokens", TensorProto.INT64, [1, "n"]),
         helper.make_tensor_value_info("in_n_layer_self_k_cache", TensorProto.FLOAT, cache),
         helper.make_tensor_value_info("in_n_layer_self_v_cache", TensorProto.FLOAT, cache),
         helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT, cross),
         helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT, cross),
         helper.make_tensor_value_info("offset", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "n", VOCAB]),
         helper.make_tensor_value_info("out_n_layer_self_k_cache", TensorProto.FLOAT, cache),
         helper.make_tensor_value_info("out_n_layer_self_v_cache", TensorProto.FLOAT, cache)])
    save(graph, path)


def tokens(path):
    # Whisper's tokens.txt: base64 of each token's bytes and its id; timestamps are not listed.
    with open(path, "w", encoding="ascii") as out:
        for token_id, text in enumerate(TEXT + SPECIAL):
            out.write(f"{base64.b64encode(text.encode()).decode()} {token_id}\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    encoder(os.path.join(folder, "tiny-encoder.onnx"))
    decoder(os.path.join(folder, "tiny-decoder.onnx"))
    tokens(os.path.join(folder, "tiny-tokens.txt"))


if __name__ == "__main__":
    main()

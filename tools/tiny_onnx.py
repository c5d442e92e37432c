"""What the tiny-model generators in tools/ share: constants as graph nodes, and saving a checked
model in the opset and IR version the pinned ONNX Runtime reads."""

import numpy as np
import onnx
from onnx import TensorProto, helper

OPSET = 13
IR_VERSION = 8


def const(name, array):
    kind = {np.dtype(np.float32): TensorProto.FLOAT, np.dtype(np.int64): TensorProto.INT64}[array.dtype]
    return helper.make_node("Constant", [], [name], value=helper.make_tensor(
        name + "_value", kind, array.shape, array.flatten().tolist()))


def save(graph, path, metadata=None):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="kelvra-tools")
    model.ir_version = IR_VERSION
    for key, value in (metadata or {}).items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = str(value)
    onnx.checker.check_model(model)
    onnx.save(model, path)

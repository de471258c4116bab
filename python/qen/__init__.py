"""qen: offline UK address and postcode lookups from Python.

    import qen
    with qen.Engine("/data/qen") as engine:
        for address in engine.lookup("B1 7GD")["addresses"]:
            print(address["text"])

Answers are dicts in the JSON schema of the qen command (docs/json.md);
errors raise qen.QenError, whose code is the engine's return code.
"""

from ._engine import Engine, QenError

__all__ = ["Engine", "QenError"]
__version__ = "0.1"

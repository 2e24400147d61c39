"""The patcher's settings key, HKEY_CURRENT_USER\\Software\\Halvoran\\ELK, in the test prefix.

Changes are queued and made by elkspy right before the next run (one Wine start per scenario);
`values()` makes them at once and reads the key back.
"""

from .spy import run_spy_session

REG_SZ = 1
REG_EXPAND_SZ = 2
REG_BINARY = 3
REG_DWORD = 4

KEY = "Software\\Halvoran\\ELK"


class RegValue:
    """A value of any registry type, as raw bytes (for values the patcher must not take as read)."""

    def __init__(self, type, data):
        self.type = type
        self.data = bytes(data)

    def __eq__(self, other):
        return isinstance(other, RegValue) and (self.type, self.data) == (other.type, other.data)

    def __repr__(self):
        return f"RegValue({self.type}, {self.data!r})"


class RegistryValues(dict):
    """Name -> int (REG_DWORD), str (REG_SZ) or RegValue; `exists` is False when the key is absent."""

    def __init__(self, values=(), exists=True):
        super().__init__(values)
        self.exists = exists

    @classmethod
    def from_event(cls, registry):
        values = {}
        for value in registry["values"]:
            if "dword" in value:
                values[value["name"]] = value["dword"]
            elif "text" in value:
                values[value["name"]] = value["text"]
            else:
                values[value["name"]] = RegValue(value["type"], bytes.fromhex(value["hex"]))
        return cls(values, registry["exists"])


class Registry:
    def __init__(self, key=KEY):
        self.key = key
        self.reset()

    def reset(self):
        """Forgets the queued changes."""
        self._clear = False
        self._values = []
        return self

    def clear(self):
        """Removes the whole key, as before the very first start of the patcher."""
        self._clear = True
        self._values = []
        return self

    def set(self, name, value):
        """int -> REG_DWORD, str -> REG_SZ, RegValue -> its own type and bytes."""
        if isinstance(value, bool) or not isinstance(value, (int, str, RegValue)):
            raise TypeError(f"registry value {name!r}: int, str or RegValue, not {type(value).__name__}")
        if isinstance(value, int):
            self._values.append({"name": name, "dword": value & 0xFFFFFFFF})
        elif isinstance(value, str):
            self._values.append({"name": name, "text": value})
        else:
            self._values.append({"name": name, "type": value.type, "hex": value.data.hex()})
        return self

    def delete(self, name):
        self._values.append({"name": name, "delete": True})
        return self

    def take_setup(self):
        """The queued changes for the next session; the queue is empty afterwards."""
        setup = {"key": self.key, "clear": self._clear, "values": self._values}
        self.reset()
        return setup

    def values(self):
        """Makes the queued changes and returns what the key holds now."""
        events = run_spy_session({"registry": self.take_setup()}, timeout=60)
        for event in events:
            if event["event"] == "registry":
                return RegistryValues.from_event(event["registry"])
        raise RuntimeError(f"elkspy did not report the registry: {events}")


# The one key of the prefix, shared by every scenario (which is why they run one at a time).
registry = Registry()

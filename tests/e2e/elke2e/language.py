"""The numbered texts of a Language.Txt, found the way the patcher finds them."""


class Language:
    # The texts are bytes in the game's Windows code page; the windows show them as Unicode.
    ENCODING = "cp1252"

    def __init__(self, data):
        # Lines end at LF only, as the runtime's line reading sees them; a CR is part of the line.
        parts = data.split(b"\n")
        self._lines = [part + b"\n" for part in parts[:-1]] + ([parts[-1]] if parts[-1] else [])

    @classmethod
    def from_file(cls, path):
        with open(path, "rb") as file:
            return cls(file.read())

    def message(self, number):
        """Message `number` as the player sees it: up to its line end, without underscores."""
        counted = 0
        for line in self._lines:
            if line[:1] in (b"*", b"\r", b"\n"):
                continue
            counted += 1
            if counted == number:
                text = line.split(b"\r")[0].split(b"\n")[0].replace(b"_", b"")
                return text.decode(self.ENCODING, errors="replace")
        raise KeyError(f"Language.Txt has no message {number}")

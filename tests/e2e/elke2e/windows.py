"""Window states as elkspy reports them."""

BUTTON_STATES = {0: "unchecked", 1: "checked", 2: "indeterminate"}


class Control:
    def __init__(self, data):
        self.class_name = data["class"]
        self.id = data["id"]
        self.text = data["text"]
        self.style = data["style"]
        self.enabled = data["enabled"]
        self.visible = data["visible"]
        self.checked = data.get("checked")  # None for controls that are not check boxes
        self.items = data.get("items")  # None for controls without a list

    def __repr__(self):
        return f"<{self.class_name} {self.id} {self.text!r}>"


class Window:
    """One top-level window at one moment: title, class and its controls in template order."""

    def __init__(self, data, tick):
        self.tick = tick
        self.hwnd = data["hwnd"]
        self.pid = data["pid"]
        self.owner = data["owner"]
        self.class_name = data["class"]
        self.title = data["title"]
        self.style = data["style"]
        self.enabled = data["enabled"]
        self.visible = data["visible"]
        self.controls = [Control(c) for c in data["controls"]]

    def control(self, id):
        for control in self.controls:
            if control.id == id:
                return control
        return None

    def button(self, caption):
        for control in self.controls:
            if control.class_name.lower() == "button" and control.text.replace("&", "") == caption:
                return control
        return None

    @property
    def text(self):
        """The static texts, one per line: for a message box, its message."""
        return "\n".join(c.text for c in self.controls if c.class_name.lower() == "static" and c.text)

    def shows(self, part):
        if part in self.title:
            return True
        return any(part in c.text or any(part in item for item in c.items or ()) for c in self.controls)

    def matches(self, title=None, title_contains=None, text=None, class_name=None):
        return ((title is None or self.title == title)
                and (title_contains is None or title_contains in self.title)
                and (text is None or self.shows(text))
                and (class_name is None or self.class_name == class_name))

    def __repr__(self):
        return f"<Window {self.hwnd:#x} {self.class_name} {self.title!r}>"

    def describe(self):
        lines = [f"{self.class_name} {self.title!r}" + ("" if self.visible else " (hidden)")
                 + ("" if self.enabled else " (disabled)")]
        for c in self.controls:
            state = []
            if not c.enabled:
                state.append("disabled")
            if not c.visible:
                state.append("hidden")
            if c.checked is not None:
                state.append(BUTTON_STATES.get(c.checked, str(c.checked)))
            if c.items is not None:
                state.append(f"items={c.items!r}")
            lines.append(f"    {c.class_name} {c.id}: {c.text!r} {' '.join(state)}".rstrip())
        return "\n".join(lines)

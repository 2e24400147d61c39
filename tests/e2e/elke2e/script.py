"""The player's part, written as rules: On("Warning").press("OK")."""


class On:
    """When a visible window with this title (and the other conditions) is up, do the actions.

    A rule acts `times` times (default once; `always()` for every matching window state), on a
    window that has matched on two polls in a row; the first rule that matches a window speaks
    for it. The actions of one rule are delivered together and in order; an action that has to
    wait for the patcher's answer to the previous one belongs in a second rule that matches the
    window's new state (for instance by `text=`).
    """

    def __init__(self, title=None, *, title_contains=None, text=None, class_name=None, times=1):
        self._rule = {"times": times, "actions": []}
        for key, value in (("title", title), ("title_contains", title_contains), ("text", text),
                           ("class", class_name)):
            if value is not None:
                self._rule[key] = value

    def _do(self, action):
        self._rule["actions"].append(action)
        return self

    def always(self):
        self._rule["times"] = 0
        return self

    def press(self, button):
        """Clicks a button, named by its caption ("OK", "Connect") or its control id (1007)."""
        return self._do({"press": button})

    def key(self, name):
        """Presses a key in the window: "escape", "enter", "tab", "space", "up", "down", "left", "right"."""
        return self._do({"key": name})

    def select(self, control, entry):
        """Chooses `entry` from the list of combo box `control`, as a click in its drop-down list."""
        return self._do({"select": entry, "control": control})

    def type(self, control, text, append=False):
        """Types `text` into an edit field or the edit field of a combo box, replacing its text."""
        return self._do({"type": text, "control": control, "append": append})

    def command(self, wparam):
        """Sends WM_COMMAND with this exact wParam to the window."""
        return self._do({"command": wparam})

    def close(self):
        """Clicks the title bar's close box (refused for windows that have none)."""
        return self._do({"close": True})

    def rule(self):
        return dict(self._rule, actions=list(self._rule["actions"]))

    def __repr__(self):
        return f"On({self._rule})"

// One rule of the player's script: "when a window like this is up, do these actions", at most
// `times` times (0: every time such a window shows a new state).
#pragma once

#include "Json.h"
#include "WindowSnapshot.h"

#include <map>
#include <string>
#include <vector>

class ScriptRule {
public:
    ScriptRule(int index, const JsonValue& rule);

    int Index() const { return index_; }
    bool Exhausted() const { return times_ > 0 && fired_ >= times_; }
    bool Matches(const WindowSnapshot& window) const;
    const std::vector<JsonValue>& Actions() const { return actions_; }

    // A rule acts only on a window that has matched on two polls in a row, so that the player
    // reacts to a window that is up and running, not to one still being built; and only once
    // per state of a window, so that an action without visible effect is not repeated forever.
    bool ReadyFor(const WindowSnapshot& window, const std::string& state, bool matchedBefore) const;
    void Fired(const WindowSnapshot& window, const std::string& state);

private:
    int index_;
    std::string title_, titleContains_, className_, text_;
    int times_;
    int fired_ = 0;
    std::vector<JsonValue> actions_;
    std::map<HWND, std::string> firedState_;
};

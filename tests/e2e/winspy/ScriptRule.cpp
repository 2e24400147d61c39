/*
 * Tests one scripted rule against a window snapshot and remembers, per window handle, the state it
 * last acted on, which the caller has to record through Fired for ReadyFor to hold the rule back.
 */
#include "ScriptRule.h"

ScriptRule::ScriptRule(int index, const JsonValue& rule)
    : index_(index),
      title_(rule["title"].AsString()),
      titleContains_(rule["title_contains"].AsString()),
      className_(rule["class"].AsString()),
      text_(rule["text"].AsString()),
      times_(int(rule["times"].AsNumber(1))),
      actions_(rule["actions"].Items()) {}

// An empty criterion is skipped, so a rule without criteria matches any visible window.
bool ScriptRule::Matches(const WindowSnapshot& window) const {
    if (!window.visible) return false;
    if (!title_.empty() && window.title != title_) return false;
    if (!titleContains_.empty() && window.title.find(titleContains_) == std::string::npos) return false;
    if (!className_.empty() && window.className != className_) return false;
    if (!text_.empty() && !window.ShowsText(text_)) return false;
    return true;
}

bool ScriptRule::ReadyFor(const WindowSnapshot& window, const std::string& state, bool matchedBefore) const {
    if (!matchedBefore || Exhausted()) return false;
    // Just the latest state is kept per window: after states A, B, A a rule with times 0 can fire
    // three times.
    auto done = firedState_.find(window.handle);
    return done == firedState_.end() || done->second != state;
}

void ScriptRule::Fired(const WindowSnapshot& window, const std::string& state) {
    ++fired_;
    firedState_[window.handle] = state;
}

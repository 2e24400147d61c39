// The little JSON the spy needs: it reads one session file and writes one event per line.
#pragma once

#include <string>
#include <utility>
#include <vector>

class JsonValue {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    JsonValue() = default;

    // Throws std::runtime_error naming the offset of the first fault.
    static JsonValue Parse(const std::string& text);

    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsNumber() const { return kind_ == Kind::Number; }

    // Accessors fall back to the given default when the value is of another kind, so that an
    // absent or mistyped option behaves as "not given".
    bool AsBool(bool fallback = false) const { return kind_ == Kind::Bool ? boolean_ : fallback; }
    double AsNumber(double fallback = 0) const { return kind_ == Kind::Number ? number_ : fallback; }
    const std::string& AsString() const { return text_; }
    const std::vector<JsonValue>& Items() const { return items_; }

    // Member of an object, or a null value when absent.
    const JsonValue& operator[](const char* key) const;
    bool Has(const char* key) const { return !(*this)[key].IsNull(); }

private:
    friend class JsonParser;
    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    double number_ = 0;
    std::string text_;
    std::vector<JsonValue> items_;
    std::vector<std::pair<std::string, JsonValue>> members_;
};

// Builds one JSON object as text; values are UTF-8.
class JsonObjectWriter {
public:
    JsonObjectWriter& String(const char* key, const std::string& value);
    JsonObjectWriter& Number(const char* key, long long value);
    JsonObjectWriter& Bool(const char* key, bool value);
    // `json` is already valid JSON text (an array or object built elsewhere).
    JsonObjectWriter& Raw(const char* key, const std::string& json);
    std::string Text() const { return "{" + body_ + "}"; }

private:
    void Key(const char* key);
    std::string body_;
};

std::string JsonQuote(const std::string& utf8);
std::string JsonArray(const std::vector<std::string>& jsonItems);

/*
 * Parses JSON text into a tree of JsonValue and writes JSON back out as text. JsonParser walks the
 * text once by recursive descent: Value looks at the next character, calls itself for members and
 * items, and moves pos_ past what it has read. Any fault throws from Fail with the current offset,
 * so a caller gets a whole tree or none. The writing side needs no tree: JsonObjectWriter appends
 * members to a string, and JsonArray joins items that are already JSON.
 */
#include "Json.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

class JsonParser {
public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    // Only blanks may follow the value: "1 2" fails at offset 2.
    JsonValue Document() {
        JsonValue value = Value();
        SkipBlanks();
        if (pos_ != text_.size()) Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const char* what) const {
        throw std::runtime_error(std::string("JSON: ") + what + " at offset " + std::to_string(pos_));
    }

    void SkipBlanks() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n'))
            ++pos_;
    }

    // Moves on only when the whole word matches, so a failed try leaves pos_ in place for the next
    // one. At the end of the text the comparison simply fails.
    bool Take(const char* word) {
        std::string w(word);
        if (text_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }

    // Leaves pos_ just behind the value; blanks after it are left to the caller.
    JsonValue Value() {
        SkipBlanks();
        if (pos_ >= text_.size()) Fail("unexpected end");
        JsonValue v;
        char c = text_[pos_];
        if (c == '{') {
            v.kind_ = JsonValue::Kind::Object;
            ++pos_;
            SkipBlanks();
            // An empty object is accepted only here. After a comma the loop insists on another
            // name, so {"a":1,} is an error.
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return v;
            }
            for (;;) {
                SkipBlanks();
                if (pos_ >= text_.size() || text_[pos_] != '"') Fail("expected a member name");
                std::string key = StringBody();
                SkipBlanks();
                if (pos_ >= text_.size() || text_[pos_] != ':') Fail("expected ':'");
                ++pos_;
                // Repeated names are all stored in the order read; operator[] then finds the
                // first.
                v.members_.emplace_back(std::move(key), Value());
                SkipBlanks();
                if (pos_ < text_.size() && text_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < text_.size() && text_[pos_] == '}') {
                    ++pos_;
                    return v;
                }
                Fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            v.kind_ = JsonValue::Kind::Array;
            ++pos_;
            SkipBlanks();
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return v;
            }
            // As with objects, a trailing comma is refused: in [1,] the nested Value meets the ']'
            // and fails with "unexpected character".
            for (;;) {
                v.items_.push_back(Value());
                SkipBlanks();
                if (pos_ < text_.size() && text_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < text_.size() && text_[pos_] == ']') {
                    ++pos_;
                    return v;
                }
                Fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            v.kind_ = JsonValue::Kind::String;
            v.text_ = StringBody();
            return v;
        }
        if (Take("true")) {
            v.kind_ = JsonValue::Kind::Bool;
            v.boolean_ = true;
            return v;
        }
        if (Take("false")) {
            v.kind_ = JsonValue::Kind::Bool;
            return v;
        }
        // A new JsonValue is already Null, so nothing needs to be set.
        if (Take("null")) return v;
        // Whatever is left must be a number, and strtod decides how far it reaches. For "12,3" it
        // stops at the comma and pos_ moves by 2. If it reads nothing, the character starts no
        // value at all.
        const char* start = text_.c_str() + pos_;
        char* end = nullptr;
        v.number_ = std::strtod(start, &end);
        if (end == start) Fail("unexpected character");
        v.kind_ = JsonValue::Kind::Number;
        pos_ += static_cast<size_t>(end - start);
        return v;
    }

    // Reads exactly four digits of either case, each shifting the earlier ones up by four bits:
    // "00e9" gives 0xE9.
    unsigned Hex4() {
        if (pos_ + 4 > text_.size()) Fail("short \\u escape");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= unsigned(c - 'A' + 10);
            else Fail("bad \\u escape");
        }
        return value;
    }

    // Picks the shortest form for the code point, with six bits in each following byte. U+20AC
    // takes the third branch and becomes E2 82 AC.
    static void AppendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // At the opening quote; returns the decoded UTF-8 text.
    std::string StringBody() {
        // Bytes other than quotes and backslashes are copied unchanged, so UTF-8 in the input
        // passes through. On return pos_ is just behind the closing quote.
        ++pos_;
        std::string out;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the very last character ends in the same "unterminated string" error
            // as a missing quote.
            if (pos_ >= text_.size()) break;
            char e = text_[pos_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned cp = Hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && Take("\\u")) {
                    unsigned low = Hex4();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, cp);
                break;
            }
            default:
                Fail("bad escape");
            }
        }
        Fail("unterminated string");
    }

    // Only a reference, so the text must outlive the parser; in Parse the parser is gone before
    // the call returns.
    const std::string& text_;
    size_t pos_ = 0;
};

JsonValue JsonValue::Parse(const std::string& text) { return JsonParser(text).Document(); }

// A missing name, or a value that is not an object, gives the shared null value. Lookups can
// therefore be chained without checks, and the reference returned for an absent member stays
// valid.
const JsonValue& JsonValue::operator[](const char* key) const {
    static const JsonValue absent;
    for (const auto& member : members_)
        if (member.first == key) return member.second;
    return absent;
}

std::string JsonQuote(const std::string& utf8) {
    std::string out = "\"";
    // Unsigned matters: as signed chars, bytes from 0x80 up would be negative, fall under the 0x20
    // test and be escaped instead of copied.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

// Items go in as they are, so strings must have been through JsonQuote first. No items give "[]".
std::string JsonArray(const std::vector<std::string>& jsonItems) {
    std::string out = "[";
    for (size_t i = 0; i < jsonItems.size(); ++i) {
        if (i) out += ",";
        out += jsonItems[i];
    }
    return out + "]";
}

// An empty body_ means that this is the first member, the only one without a comma before it. Each
// caller must append a value straight after, or the text is not valid JSON.
void JsonObjectWriter::Key(const char* key) {
    if (!body_.empty()) body_ += ",";
    body_ += JsonQuote(key) + ":";
}

JsonObjectWriter& JsonObjectWriter::String(const char* key, const std::string& value) {
    Key(key);
    body_ += JsonQuote(value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Number(const char* key, long long value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Bool(const char* key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Raw(const char* key, const std::string& json) {
    Key(key);
    body_ += json;
    return *this;
}

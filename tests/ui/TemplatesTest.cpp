// The dialog templates and the picture as the program carries them, read back from this test's
// own resources (the same elkpatch.rc the patcher links).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/Resources.h"

namespace {

// Serves both for controls read from a resource and for the expected ones. Position and size are
// in dialog units.
struct Control {
    int id;
    std::string className;  // "button", "static", "combobox" for the system's class atoms
    std::string text;       // "#129" for a resource number
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
};

// Title, style and geometry are read from every template. The font fields stay zero or empty
// without DS_SETFONT, and weight, italic and charset also for a template that is not extended.
struct Template {
    bool extended;
    DWORD style;
    short x, y, cx, cy;
    std::string title;
    int pointSize;
    int weight;
    int italic;
    int charset;
    std::string font;
    std::vector<Control> controls;
};

// A cursor over the packed resource data. It knows no end, so the caller must read exactly the
// fields that are there, in their order; one field too many or too few shifts everything after it.
class Reader {
public:
    explicit Reader(const BYTE* data) : p_(data), start_(data) {}
    WORD Word() {
        WORD v;
        // Copied with memcpy, as a value need not be aligned for its type.
        memcpy(&v, p_, 2);
        p_ += 2;
        return v;
    }
    DWORD Dword() {
        DWORD v;
        memcpy(&v, p_, 4);
        p_ += 4;
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() { return *p_++; }
    // Reads UTF-16 up to and including the terminating zero and keeps the low byte of each unit,
    // which is enough for the ASCII texts compared here.
    std::string Text() {
        std::string text;
        for (WORD c = Word(); c != 0; c = Word()) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }
    // A name or a resource number (0xFFFF then the number).
    std::string NameOrNumber() {
        WORD first;
        // Looks at the word without moving on, because for a name it is already the first
        // character. The words 0xFFFF, 129 give "#129"; a single 0 falls through to Text and gives
        // an empty string.
        memcpy(&first, p_, 2);
        if (first == 0xFFFF) {
            Word();
            return "#" + std::to_string(Word());
        }
        return Text();
    }
    // Alignment counts from the start of the template, not from the address: at offset 26 it skips
    // two bytes, at 28 none.
    void AlignDword() {
        while ((p_ - start_) % 4) ++p_;
    }

private:
    const BYTE* p_;
    const BYTE* start_;
};

// Class atoms arrive from NameOrNumber in decimal, so 0x80, 0x82 and 0x85 are "#128", "#130" and
// "#133". Written names are lowered, because window class names ignore case.
std::string ClassName(std::string name) {
    if (name == "#128") return "button";
    if (name == "#130") return "static";
    if (name == "#133") return "combobox";
    for (char& c : name) c = static_cast<char>(tolower(c));
    return name;
}

Template Load(int id) {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));  // RT_DIALOG
    EXPECT_NE(found, nullptr) << id;
    // EXPECT does not stop the function, so a missing template returns an empty one and the
    // caller's comparisons then fail.
    if (!found) return {};
    Reader in(static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found))));
    Template t{};
    WORD count = 0;
    const WORD first = in.Word();
    const WORD second = in.Word();
    // An extended template starts with the words 1 and 0xFFFF. In a plain one the same two words
    // are the halves of the style, low half first.
    t.extended = first == 1 && second == 0xFFFF;
    if (t.extended) {
        in.Dword();  // help id
        EXPECT_EQ(in.Dword(), 0u) << "dialog extended style of " << id;
        t.style = in.Dword();
    } else {
        t.style = first | (static_cast<DWORD>(second) << 16);
        EXPECT_EQ(in.Dword(), 0u) << "dialog extended style of " << id;
    }
    count = in.Word();
    t.x = in.Short();
    t.y = in.Short();
    t.cx = in.Short();
    t.cy = in.Short();
    // An absent menu or class is a single zero word, which reads as an empty string.
    EXPECT_EQ(in.NameOrNumber(), "") << "menu of " << id;
    EXPECT_EQ(in.NameOrNumber(), "") << "class of " << id;
    t.title = in.Text();
    // The font fields exist only with this style bit; reading them without it would swallow the
    // first control.
    if (t.style & DS_SETFONT) {
        t.pointSize = in.Word();
        if (t.extended) {
            t.weight = in.Word();
            t.italic = in.Byte();
            t.charset = in.Byte();
        }
        t.font = in.Text();
    }
    for (WORD n = 0; n < count; ++n) {
        // Every control entry starts on a four-byte boundary, while the texts before it can end on
        // any even offset.
        in.AlignDword();
        Control c{};
        if (t.extended) {
            // Extended entries put the extended style before the style, plain ones after it.
            in.Dword();  // help id
            c.exStyle = in.Dword();
            c.style = in.Dword();
        } else {
            c.style = in.Dword();
            c.exStyle = in.Dword();
        }
        c.x = in.Short();
        c.y = in.Short();
        c.cx = in.Short();
        c.cy = in.Short();
        // The identifier has 32 bits in an extended entry and 16 in a plain one. The cast to short
        // makes a plain 0xFFFF come out as -1, the same as in the extended form.
        c.id = t.extended ? static_cast<int>(in.Dword()) : static_cast<short>(in.Word());
        c.className = ClassName(in.NameOrNumber());
        c.text = in.NameOrNumber();
        // Nothing here skips creation data, so the length must be zero for the next entry to be
        // found.
        const WORD extra = in.Word();
        EXPECT_EQ(extra, 0) << "creation data of control " << c.id;
        t.controls.push_back(c);
    }
    return t;
}

// Compares in template order, which is also the tab order, so swapped controls fail.
void ExpectControls(const Template& t, const std::vector<Control>& expected) {
    // Ends this helper when the counts differ, which keeps the indexing below within both lists.
    ASSERT_EQ(t.controls.size(), expected.size()) << t.title;
    for (size_t n = 0; n < expected.size(); ++n) {
        const Control& a = t.controls[n];
        const Control& e = expected[n];
        SCOPED_TRACE("control " + std::to_string(n) + " (" + e.text + ")");
        EXPECT_EQ(a.id, e.id);
        EXPECT_EQ(a.className, e.className);
        EXPECT_EQ(a.text, e.text);
        EXPECT_EQ(a.style, e.style);
        EXPECT_EQ(a.exStyle, e.exStyle);
        EXPECT_EQ(a.x, e.x);
        EXPECT_EQ(a.y, e.y);
        EXPECT_EQ(a.cx, e.cx);
        EXPECT_EQ(a.cy, e.cy);
    }
}

// Contains the DS_SETFONT bit (0x40), so Load reads a font for these dialogs.
constexpr DWORD kWaitStyle = 0x80C800C0;
constexpr DWORD kButton = 0x50010000;
constexpr DWORD kText = 0x50020000;

struct WaitDialogCase {
    int id;
    short cx, cy;
    std::vector<Control> controls;
};

TEST(TemplatesTest, WaitDialogsHaveTheirTitleStyleFontAndControls) {
    const WaitDialogCase cases[] = {
        {IDD_PROGRESS,
         190,
         50,
         {{1007, "button", "Postpone patch", kButton, 0, 57, 26, 69, 14},
          {1008, "static", "Connecting to Server....", kText, 0, 6, 7, 178, 8}}},
        {IDD_SEARCH,
         186,
         62,
         {{2, "button", "Cancel", kButton, 0, 65, 41, 50, 14},
          {-1, "static", "Now looking for a patch server. Please wait....", kText, 0, 7, 7, 172, 28}}},
        {IDD_PATCHING,
         186,
         58,
         {{2, "button", "Cancel", kButton, 0, 63, 37, 50, 14},
          {-1, "static", "Currently patching. This will take only a short moment. Please Wait...", kText, 0, 7, 7, 172,
           26}}},
    };
    for (const WaitDialogCase& c : cases) {
        // Names the template in each failure message, since all cases share the same checks.
        SCOPED_TRACE("template " + std::to_string(c.id));
        const Template t = Load(c.id);
        EXPECT_EQ(t.style, kWaitStyle);
        EXPECT_EQ(t.title, "Eldmark Auto Patch");
        EXPECT_EQ(t.font, "MS Sans Serif");
        EXPECT_EQ(t.pointSize, 8);
        EXPECT_EQ(t.x, 0);
        EXPECT_EQ(t.y, 0);
        EXPECT_EQ(t.cx, c.cx);
        EXPECT_EQ(t.cy, c.cy);
        ExpectControls(t, c.controls);
    }
}

TEST(TemplatesTest, ServerDialogIsAnExtendedTemplateWithoutCloseBox) {
    const Template t = Load(IDD_SERVER);
    EXPECT_TRUE(t.extended);
    // The WS_SYSMENU bit (0x00080000) that kWaitStyle has is absent here, and without it the
    // caption has no close box.
    EXPECT_EQ(t.style, 0x90C000C0u);
    EXPECT_EQ(t.title, "Eldmark");
    EXPECT_EQ(t.font, "System");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.weight, 0);
    EXPECT_EQ(t.italic, 0);
    EXPECT_EQ(t.charset, 1);
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, 249);
    EXPECT_EQ(t.cy, 171);
    // The picture starts at 1 and is 72 wide, so it ends at 73, just where the label and Connect
    // begin. Its text is a bitmap's resource number, which Reader gives as "#129".
    ExpectControls(t, {
                          {1, "button", "Connect", 0x50010001, 0, 73, 154, 43, 11},
                          {2, "button", "Cancel", 0x50010000, 0x20, 199, 154, 46, 11},
                          {1010, "static", "Static", 0x50020000, 0, 73, 9, 41, 8},
                          {-1, "static", "#129", 0x5000000E, 0, 1, 1, 72, 175},
                          {1009, "combobox", "", 0x50210002, 0, 114, 5, 131, 126},
                          {1008, "button", "Button1", 0x50010000, 0, 73, 141, 172, 11},
                          {1011, "static", "Static", 0x50020000, 0, 73, 37, 172, 26},
                          {1006, "static", "Static", 0x50020000, 0, 73, 66, 172, 69},
                          {1013, "button", "I'm behind a Proxy", 0x58010003, 0, 73, 23, 122, 8},
                      });
}

TEST(TemplatesTest, PictureIsAnUncompressedEightBitBitmapWithColourTable) {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(IDB_SERVER_ART), MAKEINTRESOURCEA(2));  // RT_BITMAP
    ASSERT_NE(found, nullptr);
    // A bitmap resource starts directly with the info header; the file header of a .bmp is not
    // stored.
    const auto* info = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(nullptr, found)));
    EXPECT_EQ(info->biWidth, 144);
    EXPECT_EQ(info->biHeight, 350);
    EXPECT_EQ(info->biBitCount, 8);
    EXPECT_EQ(info->biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(info->biClrUsed, 256u);
    // Header, 256 colours of 4 bytes and one byte per pixel: 40 + 1024 + 50400 = 51464. Rows need
    // no padding, because 144 is a multiple of 4.
    EXPECT_EQ(SizeofResource(nullptr, found), sizeof(BITMAPINFOHEADER) + 256 * 4 + 144 * 350);
}

TEST(TemplatesTest, ProgramHasNoIcon106) {
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(IDI_MAIN), MAKEINTRESOURCEA(14)), nullptr);  // RT_GROUP_ICON
}

}  // namespace

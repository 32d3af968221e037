// Host services: the print line and page, page information and print
// controls, and the number formats of printed cells. Print lines go into the
// step's output as preformatted text blocks, in order with the other output.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/output/document.h"
#include "host/output/output_system.h"
#include "host/services/print_format.h"
#include "host/services/print_page.h"
#include "host/services/printf_text.h"
#include "host/step/host.h"

namespace pelox::host {

namespace {

Host& H() { return Host::current(); }

constexpr int kDefaultLineSize = 132;
constexpr int kDefaultPageSize = 60;
constexpr int kMinLineSize = 64;
constexpr int kMaxLineSize = 256;
constexpr int kMinPageSize = 15;
constexpr int kMaxPageSize = 32767;
// Name of the preformatted text blocks that hold print lines.
constexpr const char* kPrintBlockName = "PrintLines";

// Reads an option as a whole decimal integer. An absent option, empty text, trailing characters or
// a number outside low..high gives the fallback; nothing is clamped. LINESIZE "300" therefore
// yields 132, not 256, and "80x" also yields 132.
int option_in(const char* name, int low, int high, int fallback) {
    const std::string* v = H().option(name);
    if (v == nullptr) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    if (end == v->c_str() || *end != '\0' || n < low || n > high) return fallback;
    return static_cast<int>(n);
}

// One ended print line into the step's document: appended to the block just
// placed when nothing came between, else a new block.
void place_print_line(const std::string& line, bool new_page) {
    output::Session& s = H().output().begin_session();
    auto& children = s.current_folder().children;
    if (!new_page && !children.empty() && children.back()->kind == output::NodeKind::Text) {
        // The cast relies on the kind test above: a node of kind Text is taken to be a TextLine.
        // Only a preformatted one is extended, so ordinary text placed in between starts a new
        // block.
        auto* last = static_cast<output::TextLine*>(children.back().get());
        if (last->preformatted) {
            // The break goes in front of the added line, so a block holding "A" becomes "A\nB" and
            // gains no trailing break.
            last->text += "\n" + line;
            return;
        }
    }
    auto node = std::make_unique<output::TextLine>();
    node->id = s.doc().next_id++;
    node->name = kPrintBlockName;
    node->preformatted = true;
    node->text = line;
    s.place(std::move(node));
}

// The current page together with the host and step number it was made for, which P() compares to
// tell whether the page is still the right one.
struct PrintState {
    const Host* host = nullptr;
    int step = -1;
    std::unique_ptr<PrintPage> page;
};

// The print page of the running step, made at its first use.
PrintPage& P() {
    static PrintState state;
    // A change of host or of step number replaces the page, so line position and margin do not
    // carry over from one step to the next. The two size options are read only here: a change of
    // them takes effect with the next page object, not in the middle of a step. A reference from
    // P() must not be held across steps.
    if (state.page == nullptr || state.host != &H() || state.step != H().step().number) {
        state.host = &H();
        state.step = H().step().number;
        state.page = std::make_unique<PrintPage>(
            option_in("LINESIZE", kMinLineSize, kMaxLineSize, kDefaultLineSize),
            option_in("PAGESIZE", kMinPageSize, kMaxPageSize, kDefaultPageSize), &place_print_line);
    }
    return *state.page;
}

int init_task_print(void*) { return 0; }

// Fills five consecutive integers, so the caller's array needs room for all of them. The first
// three come from the live page and change as printing goes on; the last two are fixed.
int get_page_info(void*, int32_t* page) {
    PrintPage& p = P();
    page[0] = p.line_size();
    page[1] = p.lines_left();
    page[2] = p.margin();
    page[3] = 1;  // centring on
    page[4] = 0;  // lines are counted
    return 0;
}

// Accepted and ignored: the procedure gets a success status and the page stays as it was.
int set_print_control(int, int) { return 0; }
int print_notice(int, int, int) { return 0; }

// A negative length means the text ends at its NUL; otherwise exactly length bytes are taken. The
// result is the number of bytes handed to the page, 0 for a null text.
int print_text(const char* text, int length) {
    if (text == nullptr) return 0;
    if (length < 0) length = static_cast<int>(std::strlen(text));
    P().text(std::string_view(text, static_cast<size_t>(length)));
    return length;
}

int print_integer(int64_t value, int width) {
    std::string s = std::to_string(value);
    // Right-aligns by padding on the left: 42 in width 5 becomes "   42" and returns 5. A number
    // wider than the field is printed whole, so 12345 in width 3 returns 5.
    if (width > static_cast<int>(s.size())) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    P().text(s);
    return static_cast<int>(s.size());
}

int print_real(double value, int width, int decimals) {
    // A count of decimals serves directly as the format code; any negative count selects
    // kFormatBest instead.
    const std::string s = format_with_code(value, width, decimals < 0 ? kFormatBest : decimals);
    P().text(s);
    return static_cast<int>(s.size());
}

int print_repeated(int ch, int count) {
    P().repeated(static_cast<char>(ch), count);
    return count > 0 ? count : 0;
}

// Adds to the line being built and leaves it open, whereas print_vprintf closes the line before
// and after its text.
int print_vfragment(const char* format, va_list args) {
    const std::string s = vprintf_text(format, args);
    P().text(s);
    return static_cast<int>(s.size());
}

int print_vprintf(const char* format, va_list args) {
    // A leading "%a" is dropped before formatting, so it consumes no argument from args.
    if (std::strncmp(format, "%a", 2) == 0) format += 2;
    const std::string s = vprintf_text(format, args);
    PrintPage& p = P();
    // Ends whatever line is pending first, so that the formatted text does not join fragments
    // printed earlier.
    p.end_line();
    p.text(s);
    p.end_line();
    return static_cast<int>(s.size());
}

int end_print_line(int kind) {
    if (kind == 'b')
        P().blank_line();
    else
        P().end_line();
    return 0;
}

int wrap_print_line(int, int, int) {
    // All three arguments are ignored: the call goes to a new page whatever they hold.
    P().new_page();
    return 0;
}

int print_control(int what, int, int lines) {
    // Only request 2 has an effect; other requests still report success.
    if (what == 2) P().keep_together(lines);
    return 0;
}

int set_print_position(int position) {
    P().set_position(position);
    return 0;
}
int get_print_position() { return P().position(); }
int set_left_margin(int column) { return P().set_margin(column); }

int format_real_width(double largest, int width) { return format_code_for_width(largest, width); }

int format_with_request(const FMTREQ* r) {
    // The size field works as a type check: only a value of the size of a double is formatted.
    // Anything else returns 0 with neither the buffer nor the page touched.
    if (r == nullptr || r->value == nullptr || r->size != static_cast<int32_t>(sizeof(double)))
        return 0;
    const std::string s = format_with_code(*r->value, r->width, r->code);
    if (r->out != nullptr) {
        // No terminating NUL is written. The buffer must have room for the whole formatted text,
        // and the returned length is what tells the caller where it ends.
        std::memcpy(r->out, s.data(), s.size());
    } else {
        // Without a buffer the text goes to the page, and the position must be set before the text
        // is added.
        P().set_position(r->position);
        P().text(s);
    }
    return static_cast<int>(s.size());
}

// Same contract as the buffer case of format_with_request: bytes without a NUL, length returned.
int format_missing(double value, int width, char* buffer) {
    const std::string s = format_missing_text(value, width);
    std::memcpy(buffer, s.data(), s.size());
    return static_cast<int>(s.size());
}

int format_hex(double value, char* buffer) {
    const std::string s = format_hex_digits(value);
    std::memcpy(buffer, s.data(), s.size());
    return static_cast<int>(s.size());
}

// Returns -1 for a null text and leaves cursor, start and piece alone. A negative length is
// measured on every call, so the text must then be NUL-terminated each time.
int next_piece(int, const char* text, int length, int width, int* cursor, int* start, int* piece) {
    if (text == nullptr) return -1;
    if (length < 0) length = static_cast<int>(std::strlen(text));
    return next_text_piece(std::string_view(text, static_cast<size_t>(length)), width, cursor,
                           start, piece);
}

}  // namespace

// Installing only binds the functions. No page exists until the first call that goes through P(),
// which is when the options are read.
void install_print_services(Host& h) {
    using namespace hostsvc;
    h.install<InitTaskPrint>(&init_task_print);
    h.install<GetPageInfo>(&get_page_info);
    h.install<SetPrintControl>(&set_print_control);
    h.install<PrintNotice>(&print_notice);
    h.install<PrintText>(&print_text);
    h.install<PrintInteger>(&print_integer);
    h.install<PrintReal>(&print_real);
    h.install<PrintRepeated>(&print_repeated);
    h.install<PrintVFragment>(&print_vfragment);
    h.install<PrintVPrintf>(&print_vprintf);
    h.install<EndPrintLine>(&end_print_line);
    h.install<WrapPrintLine>(&wrap_print_line);
    h.install<PrintControl>(&print_control);
    h.install<SetPrintPosition>(&set_print_position);
    h.install<GetPrintPosition>(&get_print_position);
    h.install<SetLeftMargin>(&set_left_margin);
    h.install<FormatRealWidth>(&format_real_width);
    h.install<FormatWithRequest>(&format_with_request);
    h.install<FormatMissing>(&format_missing);
    h.install<FormatHex>(&format_hex);
    h.install<NextTextPiece>(&next_piece);
}

}  // namespace pelox::host

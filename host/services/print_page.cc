// The host's print line and page.
#include "host/services/print_page.h"

#include <utility>

namespace pelox::host {

// page_started_ begins as true, so the first line reaches the sink marked as opening a page.
PrintPage::PrintPage(int line_size, int page_size, Sink sink)
    : line_size_(line_size),
      page_size_(page_size),
      lines_left_(page_size),
      sink_(std::move(sink)) {}

int PrintPage::set_margin(int column) {
    const int old = margin_;
    if (column < 1) column = 1;
    if (column > line_size_) column = line_size_;
    margin_ = column;
    return old;
}

void PrintPage::set_position(int position) { position_ = position < 0 ? 0 : position; }

void PrintPage::put(char c) {
    // Margin counts from 1 and position from 0, so margin 5 and position 0 give index 4. Moving
    // the position back overwrites characters already placed.
    int at = margin_ - 1 + position_;
    if (at >= line_size_) {
        end_line();
        at = margin_ - 1;
    }
    // A gap left by set_position is filled with blanks.
    if (static_cast<int>(line_.size()) <= at) line_.resize(static_cast<size_t>(at) + 1, ' ');
    line_[static_cast<size_t>(at)] = c;
    ++position_;
}

void PrintPage::text(std::string_view s) {
    for (char c : s) put(c);
}

void PrintPage::repeated(char c, int count) {
    for (int i = 0; i < count; ++i) put(c);
}

void PrintPage::end_line() {
    // A line with nothing on it is not written: ending twice writes one line.
    if (line_.empty()) {
        position_ = 0;
        return;
    }
    emit();
}

void PrintPage::blank_line() {
    end_line();
    emit();
}

void PrintPage::emit() {
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    sink_(line_, page_started_);
    page_started_ = false;
    // Cleared before new_page can run, which would otherwise hand the same line to the sink again.
    line_.clear();
    position_ = 0;
    if (--lines_left_ <= 0) new_page();
}

void PrintPage::new_page() {
    // A pending line goes straight to the sink, untrimmed and uncounted, since the count is reset
    // below.
    if (!line_.empty()) {
        sink_(line_, page_started_);
        line_.clear();
    }
    position_ = 0;
    lines_left_ = page_size_;
    page_started_ = true;
}

void PrintPage::keep_together(int lines) {
    // A block longer than a whole page still starts on a new one and then runs over.
    if (lines > lines_left_) new_page();
}

}  // namespace pelox::host

// The host's print line and page: text placed at a position after a left
// margin, lines ended into a sink, and page tracking from the line and page
// sizes (lines left, a new page, keeping lines together).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pelox::host {

class PrintPage {
  public:
    // sink(line, new_page): one ended line; new_page is true for the first
    // line of a new page.
    using Sink = std::function<void(const std::string& line, bool new_page)>;

    PrintPage(int line_size, int page_size, Sink sink);

    int line_size() const { return line_size_; }
    int page_size() const { return page_size_; }
    int lines_left() const { return lines_left_; }
    // The left margin, a column from 1; returns the one before.
    int set_margin(int column);
    int margin() const { return margin_; }
    // The position on the line, counted from 0 after the left margin.
    void set_position(int position);
    int position() const { return position_; }
    bool line_empty() const { return line_.find_first_not_of(' ') == std::string::npos; }

    // Places text at the position and moves past it; text that would pass
    // the line size continues on the next line at the margin.
    void text(std::string_view s);
    void repeated(char c, int count);
    // Ends the line; a line with nothing on it is not written.
    void end_line();
    // Ends the line and writes one blank line.
    void blank_line();
    // Ends the line and starts a new page.
    void new_page();
    // Starts a new page unless `lines` lines still fit on this one.
    void keep_together(int lines);

  private:
    void put(char c);
    void emit();
    int line_size_;
    int page_size_;
    int lines_left_;
    int margin_ = 1;
    int position_ = 0;
    bool page_started_ = true;
    std::string line_;
    Sink sink_;
};

}  // namespace pelox::host

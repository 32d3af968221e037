// The host's log: text lines for people, and a structured record of every
// catalogue message (catalogue, number, arguments) for tests.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/catalog/catalog.h"

namespace pelox::host {

struct LoggedMessage {
    int step = 0;
    int catalogue = 0;
    int number = 0;
    Severity severity = Severity::Note;
    std::vector<MSGARG> kinds;      // argument kinds (pointers not kept)
    std::vector<std::string> args;  // arguments as text
    std::string text;               // the formatted text
    bool missing_text = false;      // the catalogue has no text for it
};

// Fills m with a catalogue message of step `step`: its arguments' kinds and
// texts, and its severity and text from the catalogue (a placeholder the
// arguments do not fill marks it missing_text).  False when the catalogue
// has no entry: m is then an error marked missing_text, whose text is the
// caller's to word.
bool catalogue_message(const Catalog& catalog, int step, int catalogue, int number,
                       const MSGARG* args, int nargs, LoggedMessage* m);

// A text as one line of the log: each control character (a line break, a
// NUL, …, as a value the user gave may hold) written as an escape ("\n",
// "\r", "\t", "\xHH"), so that it neither splits the line, leaving the
// rest without a severity, nor cuts it short; so is each byte that is no
// part of well-formed UTF-8, and each byte of a C1 control.  A
// bidirectional formatting control (U+202E and its kind), which would show
// the rest of the line turned around, is written as its code point
// ("\u202E").
std::string one_log_line(std::string_view text);

class Log {
  public:
    // Where the text lines go (null: kept in memory only).
    void set_stream(FILE* f) { stream_ = f; }
    // Called before each line goes to the stream (null: nothing): output
    // that may share the log's file (the listing, with 2>&1) is sent on to
    // it first, so that the file reads in order.
    void set_before_line(std::function<void()> f) { before_line_ = std::move(f); }
    // Writes a line (one_log_line of the text, after its severity's prefix).
    void line(Severity s, const std::string& text);
    // Sends what the stream holds on to its file; returns the stream's first
    // write problem, once (then "" again), or "".
    std::string flush();
    void message(LoggedMessage m);

    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<LoggedMessage>& messages() const { return messages_; }
    int missing_texts() const { return missing_texts_; }
    int errors() const { return errors_; }
    void clear();

  private:
    void stream_failed();

    FILE* stream_ = stderr;
    std::function<void()> before_line_;
    std::string write_problem_;
    bool problem_reported_ = false;
    std::vector<std::string> lines_;
    std::vector<LoggedMessage> messages_;
    int missing_texts_ = 0;
    int errors_ = 0;
};

// Formats a log line.  Beyond printf's conversions: "%1z", "%2z", "%3z" at
// the start give the severity; "%Nv", "%*v", "%Nb", "%*b" and "%*s" write a
// counted text (width N or an int length, then the pointer) with trailing
// blanks dropped.
std::string format_log_line(const char* format, va_list args, Severity* severity);

}  // namespace pelox::host

// Number formats of the host's print services: the format codes of a cell,
// the code that fits a column, the missing text, hexadecimal dumps and the
// cutting of a title into pieces that fit a line.
#pragma once

#include <string>
#include <string_view>

namespace pelox::host {

// Format codes (FMTREQ.code):
//   0..31   fixed point with that many decimals (fewer when the value needs
//           the room, the best form when even 0 decimals do not fit);
//   99      the best form for the width: fixed point with as many significant
//           digits as fit, E notation when fixed point would show fewer than
//           three of them, trailing zeros after the point dropped;
//   98      the same with the trailing zeros kept (points aligned in a column);
//   -99     E notation with as many significant digits as fit;
//   -1..-31 E notation with that many significant digits (the listing
//           printer's mark for a value too small for the column's decimals).
// Any other code reads as 99.
inline constexpr int kFormatBest = 99;
inline constexpr int kFormatFixedBest = 98;
inline constexpr int kFormatExponent = -99;
inline constexpr int kFormatMaxDecimals = 31;

// Writes value in exactly width characters, right-aligned; a value that
// cannot be shown in the width is written as width '*'. Missing values give
// their missing text. width < 1 reads as 1.
std::string format_with_code(double value, int width, int code);

// The field of value that a formatting routine writing into a caller's
// buffer of room characters gives: |width| characters (a width of 0 reads as
// 12), never more than room, right-aligned for width > 0, left-aligned and
// blank-padded for width < 0; the number by format_with_code with decimals
// as its code (decimals < 0: the best form), so that a number whose fixed
// point does not fit comes in E notation.  Empty when room < 1.
std::string format_in_field(double value, int width, int decimals, int room);

// The format code (decimals) that shows a column whose largest absolute
// value is largest in width characters with a sign: the most decimals that
// fit, or 99 when even the integer part does not fit.
int format_code_for_width(double largest, int width);

// The missing text of value ("." , " " or ".A" … ".Z") right-aligned in width.
std::string format_missing_text(double value, int width);

// The 8 bytes of value as 16 upper-case hexadecimal digits, most significant first.
std::string format_hex_digits(double value);

// The next piece of text, starting at *cursor, that fits width characters:
// leading blanks skipped, cut at the last blank within the width (at the width
// when a word is longer). Sets *start and *length and moves *cursor past the
// piece; returns -1 when nothing but blanks remains.
int next_text_piece(std::string_view text, int width, int* cursor, int* start, int* length);

}  // namespace pelox::host

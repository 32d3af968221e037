// The step's output manager, its title lines and folders, and the title texts
// of groups and models.
#pragma once

#include <cstdint>

#include "host/output.h"
#include "procstate.h"

namespace pelox::core {

// Width of the title buffers of format_group_title and format_model_title.
inline constexpr int kTitleBufferSize = 270;

// Opens the step's output manager: the root object from the host,
// OUT_NEW_OBJECT "manager" on it, then the graphics-enabled switch read
// through the manager's query slot.  Returns a host status (0 on success).
int open_output_manager(PROCSTATE* ps);
// Releases the manager (OUTCLS_RELEASE) and forgets it and the folders.
void release_output_manager(PROCSTATE* ps);

// OUT_SET_TITLE on the running step's manager.  Kind 1: catalogue 352 text
// `text_number` as the main title.  Kind 2: the text formatted into the
// analysis subtitle (4665 for a correlation analysis, 4651 when some group
// has means, else 4664).  Other kinds: nothing.
void set_output_title_line(int kind, int position, int text_number);
// The BY line (title line kind 3) of the output that follows: the current
// BY group's variables and values, as (length, text); length 0 ends it.
void set_output_by_line(int length, const char* text);
// The subtitle format of kind-2 title lines (4665, 4651 or 4664).
int title_format_number(const PROCSTATE* ps);
// Whether some group is not covariance-only or its model has a mean
// structure.  The group records install the probe; until then no group has
// means.
using GroupMeansProbe = int (*)(const PROCSTATE* ps);
void set_group_means_probe(GroupMeansProbe probe);

// OUT_OPEN_FOLDER on the manager; the new folder's handle goes to *slot.
// Mode 0 opens a section, mode 1 a subsection; name is a plain text, the
// label a catalogue 352 text.  The opener closes it with close_output_folder.
void open_output_folder(PROCSTATE* ps, OUTOBJ** slot, int mode, const char* name, int label_number);
// The folder "Model n" (label 4711 with n, mode 0).
void open_model_folder(PROCSTATE* ps, OUTOBJ** slot, int model_number);
// The folder of an estimation method (mode 1): ML 4703, ULS 4704, GLS 4705,
// WLS 4706, DWLS 4707, FIML 4709; any other method an empty name and 7777.
void open_method_folder(PROCSTATE* ps, OUTOBJ** slot, int method);
// Releases the folder a slot holds and clears the slot.
void close_output_folder(OUTOBJ** slot);

// "Group n." (or ";Group n. label;") in a 270-character blank-filled buffer.
// Without a label and n <= 0: nothing, *used = 0.  Without a label: *used = the
// text length without its period + 2; returns the length without the period.
// With a label (cut to fit the field): *used = the whole length; returns the
// label length as written.
int format_group_title(char* buffer, int* used, int group_number, const char* label,
                       int label_length);
// Writes "Group n." at place; *used = the length without the period + 2.
void format_group_prefix(char* place, int* used, int group_number);
// The same as format_group_title with the word Model; the label is cut so
// that the text after the leading ";" fits 269 characters.  Returns the used
// length with a label, else the length without the period (0 when there is
// neither a label nor a model number above 0).
int format_model_title(char* buffer, int* used, int model_number, const char* label,
                       int label_length);

}  // namespace pelox::core

// Entry points of the group data phase, which the run driver calls for every
// group in each BY group: pass 0 reads the group's data, pass 1 describes
// it in steps.  Between the steps the driver prints the tables and writes
// the data set rows that each step leaves ready, in the order the steps
// name them; the phase itself neither prints nor writes.
#pragma once

#include "data/group_data.h"
#include "group_outputs.h"
#include "grouprec.h"
#include "procstate.h"

namespace pelox::data {

// How a group takes part in its BY group.
enum class GroupUse : int {
    fitted,            // a model fits it
    descriptive_only,  // read for its descriptive tables only
};
const char* group_use_name(GroupUse use);

// What a group's data passes take.
struct GroupDataInput {
    GroupUse use = GroupUse::fitted;
    bool means = false;  // the analysed moments carry the means
};

// Pass 0: the group's data read into its moment matrix.  The total N of
// the BY group starts here: every group's pass 0 runs before any pass 1.
// A GroupDataResult.
int read_group_pass(PROCSTATE* ps, GROUPREC* group, GroupDataInput input);

// The tables and data sets that pass 1 of a group asks for.
struct GroupDataRequests {
    bool simple = false, kurtosis = false, moments = false, weights = false, patterns = false;
    bool outstat = false, outwgt = false;
    bool any_table() const { return simple || kurtosis || moments || weights || patterns; }
};

// Pass 1 of one group, held from step to step.
struct GroupDescription {
    GroupDataInput input;
    GroupDataRequests requests;
    int result = GROUP_DATA_READY;  // the GroupDataResult once a step ends the pass
    bool weight_needed = false;     // the method has a weight matrix to form
    bool input_weight = false;      // INWGT= supplies it
    bool given_inverse = false;     // ... as its inverse
    bool robust_two_stage = false;  // the robust set is analysed from here on
    double adjust = 0.0;            // the df adjustment of the divisor
    double weight_log_det = 0.0;    // ln of the weight matrix's determinant
    int weight_inverted = 0;        // 0, or why the weight matrix was not inverted
    bool ridged = false;            // RIDGE= changed the analysed moments
    GroupMomentsWork moments;
};

// Pass 1 in the order the driver runs it; a step that returns false ends
// the pass with description.result.  After begin: the statistics data
// set's marker rows (requests.outstat).
GroupDescription begin_group_description(PROCSTATE* ps, GROUPREC* group, GroupDataInput input);
// The sample moments; then the statistics rows of the moments as they
// arrived (moments.arrived_rows_wanted).
bool sample_group_description(PROCSTATE* ps, GROUPREC* group, GroupDescription* description);
// The analysed moments and the weight matrix formed; then, for an INWGT=
// matrix, the weight data set as read (moments.weight.write_as_read).
bool analyse_group_description(GROUPREC* group, GroupDescription* description);
// The weight matrix's ridge and penalty, the case data and the count of
// observations; then the group's folder and its moment tables.
bool settle_group_description(PROCSTATE* ps, GROUPREC* group, GroupDescription* description);
// The robust set made the analysed one (robust_two_stage); then its moment
// tables, and the statistics rows of the analysed moments
// (observed_moment_rows).  False when the sets could not be exchanged: the
// driver ends the group as finish_group_description says.
bool take_group_robust_set(PROCSTATE* ps, GROUPREC* group, GroupDescription* description);
// The statistics rows of the analysed moments: the request and its kind.
StatisticsRowsKind observed_moment_rows(const PROCSTATE* ps, const GROUPREC* group,
                                        const GroupDescription& description, STATROWREQ* rows);
// The ridge of the moments (ridged: it changed them, and log_det_s is that
// of the ridged matrix); true when the weight matrix is to be inverted:
// then the weight data set (computed weights), the weight table, and
// invert_group_description.  A singular S that GLS or ML cannot analyse
// sets the description's result to GROUP_DATA_UNUSABLE.
bool ridge_group_description(PROCSTATE* ps, GROUPREC* group, GroupDescription* description);
// Inverts the weight matrix (weight_log_det, weight_inverted); then the
// determinant table, and settle_weight_inversion.
void invert_group_description(PROCSTATE* ps, GROUPREC* group, GroupDescription* description);
// A weight matrix that could not be inverted makes the group's data
// unusable (its BY group ends, the next one is analysed), or a two-stage
// method goes on as ULS.
void settle_weight_inversion(PROCSTATE* ps, GROUPREC* group, GroupDescription* description);
// The group's matrices left for the fit (or released when no model fits
// it); then the driver closes the group's folder and stops the step on a
// return code above RC_OTHER.
void finish_group_description(GROUPREC* group);

}  // namespace pelox::data

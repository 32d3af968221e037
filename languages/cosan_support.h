// What the COSAN language files share: their messages, allocation site and
// the reader of the COSAN statement.
#pragma once

#include "languages/cosan_language.h"
#include "stmtnode.h"

namespace cosan {

inline constexpr int kSite = 2141;

inline constexpr int kMsgNoVariables = 2299;
inline constexpr int kMsgVariablesFromData = 2284;
inline constexpr int kMsgNotInData = 2330;
inline constexpr int kMsgNameTwice = 2543;
inline constexpr int kMsgNameTwiceInModel = 2728;
inline constexpr int kMsgVarInRefmodel = 2318;
inline constexpr int kMsgTermsInRefmodel = 2700;
inline constexpr int kMsgNoMatrix = 2701;
inline constexpr int kMsgTwoTypes = 2702;
inline constexpr int kMsgTwoColumnCounts = 2703;
inline constexpr int kMsgTwoRowCounts = 2704;
inline constexpr int kMsgMeanOtherType = 2705;
inline constexpr int kMsgMeanColumns = 2706;
inline constexpr int kMsgMeanRows = 2707;
inline constexpr int kMsgFactorRows = 2708;
inline constexpr int kMsgNoColumns = 2709;
inline constexpr int kMsgUnknownMatrix = 2710;
inline constexpr int kMsgVarnamesUnknown = 2711;
inline constexpr int kMsgVarnamesTwice = 2712;
inline constexpr int kMsgVarnamesLength = 2713;
inline constexpr int kMsgVarnamesSelf = 2714;
inline constexpr int kMsgVarnamesNoNames = 2715;
inline constexpr int kMsgVarnamesCircular = 2716;
inline constexpr int kMsgSecondVarnames = 2717;
inline constexpr int kMsgTransformNotSquare = 2718;
inline constexpr int kMsgSymNotSquare = 2719;
inline constexpr int kMsgGenTakenSymmetric = 2720;
inline constexpr int kMsgNoCentral = 2721;
inline constexpr int kMsgMatrixOfIdentity = 2722;
inline constexpr int kMsgSquareZeroType = 2723;
inline constexpr int kMsgInvOfIdentity = 2724;
inline constexpr int kMsgImiOfIdentity = 2725;
inline constexpr int kMsgMeanRowsTerm = 2726;
inline constexpr int kMsgMeanColumnsTerm = 2727;
inline constexpr int kMsgMatrixTwice = 2307;

}  // namespace cosan

// The matrix of the given name in the model's matrix table, or -1.
int find_cosan_matrix(const COSANSPEC* spec, const char* name, int length);

// Reads the COSAN statement into spec (variables, terms, matrix table) and
// runs check_cosan_terms.  Stops the step on an error.
void build_cosan_terms(MODELREC* model, const STMTNODE* statement, COSANSPEC* spec);

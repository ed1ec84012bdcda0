// The optimizer library libvltr, loaded at run time: the ids of its
// controls, attributes and statuses (the call shapes and the table that
// holds them: core/fields/veltra_library.h).
#pragma once

#include "core/fields/veltra_library.h"

// Size of the buffer VLTRgetlicerrmsg writes its text into.
constexpr int VELTRA_ERROR_TEXT_SIZE = 1024;

// Ids of the controls and attributes the LP engine uses.
enum VltrControl {
  VELTRA_CONTROL_FEASTOL = 7003,
  VELTRA_CONTROL_OPTIMALITYTOL = 7006,
  VELTRA_CONTROL_LPITERLIMIT = 8007,
  VELTRA_CONTROL_PRESOLVE = 8011,
  VELTRA_CONTROL_MAXTIME = 8020,
  VELTRA_CONTROL_DEFAULTALG = 8023,
  VELTRA_CONTROL_OUTPUTLOG = 8035,
};
enum VltrAttribute {
  VELTRA_ATTRIB_OBJVAL = 2001,
  VELTRA_ATTRIB_SIMPLEXITER = 1009,
  VELTRA_ATTRIB_LPSTATUS = 1010,
};
// LP status values of attribute 1010.
enum VltrLpStatus {
  VELTRA_LP_OPTIMAL = 1,
  VELTRA_LP_INFEASIBLE = 2,
  VELTRA_LP_CUTOFF = 3,
  VELTRA_LP_UNFINISHED = 4,
  VELTRA_LP_UNBOUNDED = 5,
};
// Basis statuses of VLTRgetbasis.
enum VltrBasisStatus {
  VELTRA_AT_LOWER = 0,
  VELTRA_BASIC = 1,
  VELTRA_AT_UPPER = 2,
  VELTRA_SUPERBASIC = 3,
};
// Control 8023: the dual simplex.
constexpr int VELTRA_ALG_DUAL = 2;

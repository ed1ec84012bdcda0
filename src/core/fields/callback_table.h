// CallbackTable: the user's callbacks and the one user-data pointer.
// Owning floor: core.
#pragma once
#include "ondrix.h"

struct CallbackTable {
  ODX_callback *funcCallback;
  ODX_callback *gradCallback;
  ODX_callback *hessCallback;
  ODX_callback *newpointCallback;
  ODX_newpt_callback *newptCallback;
  ODX_callback *mipNodeCallback;
  ODX_callback *msProcessCallback;
  ODX_ms_initpt_callback *msInitptCallback;
  ODX_lsq_callback_nvec *lsqResNvecCallback;
  ODX_lsq_callback_nvec *lsqJacNvecCallback;
  ODX_lsq_callback *lsqResCallback;
  ODX_lsq_callback *lsqJacCallback;
  ODX_puts *putsCallback;
  void *userParams;  // handed to every callback, the output callback included
};

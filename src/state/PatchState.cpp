/*
 * Defines the single record that the threads of a patch run share.
 */
#include "state/PatchState.h"

PatchStateRecord PatchState;

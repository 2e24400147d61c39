/*
 * Defines the single global record that the stages of a pass share.
 */
#include "driver/PatchState.h"

PatchStateRecord PatchState;

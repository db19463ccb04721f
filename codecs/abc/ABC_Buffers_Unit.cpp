/*
 * Raises T_ABC_Damaged with the given message, for decoding stages.
 */
#include "ABC_Buffers_Unit.h"

void ABC_Damaged(const char* what) { throw T_ABC_Damaged(what); }

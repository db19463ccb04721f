// Placeholder until the codec-library binding exists: nothing is ever loaded.
#include "binding.h"

void LoadMethodLibrary() {}
void FreeMethodLibraries() {}

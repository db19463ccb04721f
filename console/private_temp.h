// The console's own temporary directory, $TMPDIR/zerbant-XXXXXX. $TMPDIR
// points into it, so the plug-in's temporary files are the console's alone
// and an interrupted console can remove them without touching another
// program's.
#pragma once

#include <string>

namespace private_temp {

// Its path, or "" when it could not be made (the plug-in then uses the
// system's temporary directory as it is).
std::string Path();
// Removes it with everything in it.
void Remove();

}  // namespace private_temp

// Binding of the codec libraries, loaded by file name from the plug-in's
// directory for one pack or unpack.
#pragma once

// Loads the library of the current method (and the PPMd library when needed).
void LoadMethodLibrary();
// Releases every codec library still loaded.
void FreeMethodLibraries();

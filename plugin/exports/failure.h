// The one place where a failure raised inside the plug-in becomes a WCX
// result code, so every export tells the user which step failed.
#pragma once

#include <cstdint>

enum class Direction { kPack, kUnpack };

// The result code of the exception being handled: call it only inside a
// catch block. A cancel the host asked for wins over whatever it caused;
// undecodable data is ErrBadArchive only when unpacking.
int32_t CurrentFailureCode(Direction direction);

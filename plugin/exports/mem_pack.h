// Memory packing: the host streams data in, the plug-in packs it with the
// ordinary pack operation and hands the archive back in pieces. One run at a
// time; its temporary files live in a private directory under g_temp_dir.
#pragma once

#include <cstdint>
#include <string>

// MemPackState values.
constexpr uint8_t kMemCollecting = 0;
constexpr uint8_t kMemDelivering = 1;
constexpr uint8_t kMemFinished = 2;

// Starts a run for the named archive and answers its handle, a value of its
// own (see FreshHandle); null when it cannot start. A run left over from
// before is cleaned up first, and its handle is refused from then on.
void* MemPackStart(const std::string& archive);
// One PackToMem call: answers 0, kMemPackDone or a failure code. The counts
// are written only through non-null pointers. A handle that is not the
// current run's is refused with kErrNotSupported and changes nothing; the
// handle of a finished run that DoneMemPack ended is told kMemPackDone.
int32_t MemPackStep(const void* handle, const char* in, int32_t in_len, int32_t* taken, char* out, int32_t out_len,
                    int32_t* written);
// DoneMemPack: ends the current run (0); 0 again for the run just ended,
// kErrNotSupported for any other handle.
int32_t MemPackDoneCall(const void* handle);
// Closes and deletes whatever the current run still holds. The run's
// static state does the same when the plug-in is unloaded.
void MemPackAbandon();

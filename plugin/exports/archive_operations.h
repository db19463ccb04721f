// The archive operations, pack and unpack: the settings, the layout, the header space,
// the coder through the dispatch, and the header written last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct PackBinding;
struct PackSettings;
namespace zplat {
class CountingOutput;
}

// Sources must stay below 2 GiB: the archive stores 32-bit sizes.
inline constexpr int64_t kMaxSourceSize = 0x7FFFFFFF;

// Packs source into archive. stored_name (may be empty) replaces the stored
// name; layout_name (may be empty) chooses the layout instead of the
// archive's own name. The archive appears only when the pack succeeded; an
// existing one is replaced then, and left alone otherwise. A payload that
// an outside library wrote is decoded again before it counts. Answers 0 or
// the code of the step that failed (ErrOpenFailed when the source cannot be
// read, ErrReadFailed when it changed while it was packed, ErrAborted on
// the host's cancel, ...).
int32_t PackArchive(const std::string& source, const std::string& archive, const std::string& stored_name,
                    const std::string& layout_name);
// Deletes an existing archive file, resets the progress position and runs
// the method's coder with the settings read for this pack; binding, when
// given, receives what the binding found. Errors raised by the coder pass
// through.
int32_t PackPayload(const std::string& source, const std::string& archive, int32_t offset, int32_t memory,
                    int32_t order, const PackSettings& settings, PackBinding* binding = nullptr);
// Decodes the payload of the archive whose header ReadHeader read last into
// output (an existing file of that name is deleted first). The output may
// not grow past the recorded size. Answers 0, ErrBadArchive when the
// payload cannot be decoded or no output was written, ErrCreateFailed when
// the output name cannot be cleared, ErrAborted on a cancel, or the coder's
// own code. Errors raised by the coder pass through. A failed unpack may
// leave a partial output behind: the caller deletes it. When output_crc is
// given and the coder took the output's CRC-32 as it wrote, it is left there.
// With a tally (a zplat::CountingOutput alive for this call) no output file
// is made or removed: the tally holds what the coder produced.
int32_t UnpackPayload(const std::string& archive, const std::string& output,
                      std::optional<uint32_t>* output_crc = nullptr, const zplat::CountingOutput* tally = nullptr);
// UnpackPayload, then the checks of the layout: the output must have the
// recorded size and, in the new layout, the recorded CRC-32 (else
// ErrBadArchive). The coder's reports that name output reach the host as
// shown_output when that is not empty (the output is a temporary name).
// Raises nothing; answers the code of the failed step.
int32_t UnpackChecked(const std::string& archive, const std::string& output, const std::string& shown_output = {},
                      const zplat::CountingOutput* tally = nullptr);
// Tests the entry of the archive whose header ReadHeader read last. The
// plug-in's own coders decode into a tally, with no file at all; a codec
// library decodes into a private directory where the recorded size fits
// (the temporary directory, else beside the archive). Answers 0 or the
// code of the failed step; raises nothing.
int32_t TestArchiveEntry(const std::string& archive);

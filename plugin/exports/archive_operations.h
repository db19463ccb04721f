// The archive operations, pack and unpack: the settings, the layout, the header space,
// the coder through the dispatch, and the header written last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zplat {
class CountingOutput;
}

// Packs source into archive. stored_name (may be empty) replaces the stored
// name; layout_name (may be empty) chooses the layout instead of the
// archive's own name. The archive appears only when the pack succeeded; an
// existing one is replaced then, and left alone otherwise. A payload that
// an outside library wrote is decoded again before it counts. Answers 0 or
// the code of the step that failed (kErrOpenFailed when the source cannot be
// read, kErrReadFailed when it changed while it was packed, kErrAborted on
// the host's cancel, ...).
int32_t PackArchive(const std::string& source, const std::string& archive, const std::string& stored_name,
                    const std::string& layout_name);
// Decodes the payload of the archive whose header ReadHeader read last into
// output (an existing file of that name is deleted first; the output may
// not grow past the recorded size), then makes the checks of the layout:
// the output must have the recorded size and, in the new layout, the
// recorded CRC-32 (else kErrBadArchive). A failed unpack may leave a partial
// output behind: the caller deletes it. With a tally no output file is
// made or removed: the tally holds what the coder produced. The coder's reports
// that name output reach the host as shown_output when that is not empty
// (the output is a temporary name). Raises nothing; answers the code of
// the failed step.
int32_t UnpackChecked(const std::string& archive, const std::string& output, const std::string& shown_output = {},
                      zplat::CountingOutput* tally = nullptr);
// Tests the entry of the archive whose header ReadHeader read last. The
// plug-in's own coders decode into a tally, with no file at all; a codec
// library decodes into a private directory where the recorded size fits
// (the temporary directory, else beside the archive). Answers 0 or the
// code of the failed step; raises nothing.
int32_t TestArchiveEntry(const std::string& archive);

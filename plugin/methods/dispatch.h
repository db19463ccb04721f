// The method dispatch: the one place where MethodNumber becomes a coder.
// Each call binds the codec libraries the method needs, runs exactly one
// coder (or none when its entry point is not bound) and frees them again.
#pragma once

#include <cstdint>
#include <string>

// Codes source into archive from offset on. Answers 0, or the bzip2
// adapter's result code, or ErrWriteFailed when tarvex fails. Errors raised
// by a coder pass through. A skipped coder answers 0 and writes nothing.
int32_t PackByMethod(const std::string& source, const std::string& archive, int32_t memory, int32_t order,
                     int32_t offset);
// Decodes the payload at offset of archive into output. Answers 0, or the
// bzip2 adapter's result code, or ErrBadArchive when tarvex fails.
int32_t UnpackByMethod(const std::string& archive, const std::string& output, int32_t memory, int32_t order,
                       int32_t offset);

// The row a method number takes: 1..21 their own, anything else row 0;
// the classic layout always row 0.
int32_t DispatchRow(int32_t method, bool classic);

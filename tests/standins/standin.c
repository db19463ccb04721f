/* A stand-in for one outside codec library: the same file name, entry
 * names and call shapes, with a trivial reversible coding, so the plug-in's
 * binding and dispatch can be tested for real through dlopen.
 *
 * Built once per library with
 *   STANDIN_NAME  the library name ("orvanel", ...)
 *   STANDIN_<FAMILY>  PPMD, PPMD_SIZED, HA, PPMZ, GENERIC or HOOK
 *   STANDIN_OMIT_<ENTRY>  leave one entry out (broken variants)
 *
 * Coded form, written from the offset: "STND", the library name in 8
 * bytes, the source length (LE 32), the key byte, then the bytes XOR key.
 * Decoding accepts only data written by a stand-in of the same name.
 *
 * Every call is appended as one tab-separated line to the file named by
 * ZERB_STANDIN_LOG: name, entry, arguments (progress as "P" or "-").
 * ZERB_STANDIN_MODE="<name>:<mode>" (or "*:<mode>") changes a call:
 *   fail     answer -1 and write nothing
 *   partial  write half of the output, then answer -1
 *   empty    create the output file, write nothing, answer 0
 *   slow     pause 20 ms after each chunk, and stop (answer -1) once the
 *            progress routine answers 0, as a library that honours a cancel
 *   stall    after the first chunk, pause 30 s without calling progress
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))
/* Not every family uses every helper. */
#define HELPER static __attribute__((unused))

typedef int32_t (*TProcessDataProc)(char* name, int32_t size);
typedef int32_t (*TCountProgress)(int32_t count);
typedef int32_t (*TPositionProgress)(int32_t position);

enum { kChunk = 16384, kHeader = 17 };

/* How a stand-in reports progress while it copies. */
enum ProgressKind { kNone, kPosition, kCount, kProcessData };
struct Progress {
  enum ProgressKind kind;
  void* routine;
  char* name;
};

HELPER uint8_t Key(void) {
  uint8_t k = 0x5A;
  for (const char* p = STANDIN_NAME; *p; ++p) k = (uint8_t)(k * 31u + (uint8_t)*p);
  return k ? k : 1;
}

static void LogLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#include <stdarg.h>
static void LogLine(const char* fmt, ...) {
  const char* path = getenv("ZERB_STANDIN_LOG");
  if (!path || !*path) return;
  char line[8192];
  int n = snprintf(line, sizeof line, "%s\t", STANDIN_NAME);
  va_list ap;
  va_start(ap, fmt);
  n += vsnprintf(line + n, sizeof line - (size_t)n - 1, fmt, ap);
  va_end(ap);
  if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
  line[n++] = '\n';
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t w = write(fd, line, (size_t)n);
  (void)w;
  close(fd);
}

/* The mode that applies to this library, or "" */
HELPER const char* Mode(void) {
  const char* m = getenv("ZERB_STANDIN_MODE");
  if (!m) return "";
  size_t len = strlen(STANDIN_NAME);
  if (strncmp(m, STANDIN_NAME, len) == 0 && m[len] == ':') return m + len + 1;
  if (m[0] == '*' && m[1] == ':') return m + 2;
  return "";
}

HELPER const char* P(const void* routine) { return routine ? "P" : "-"; }

HELPER int WriteAll(int fd, const void* buf, size_t n) {
  const uint8_t* p = (const uint8_t*)buf;
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

/* Answers the routine's answer, 1 without a routine. */
HELPER int32_t Report(struct Progress* pr, int32_t done, int32_t step) {
  switch (pr->kind) {
    case kPosition:
      return ((TPositionProgress)pr->routine)(done);
    case kCount:
      return ((TCountProgress)pr->routine)(step);
    case kProcessData:
      return ((TProcessDataProc)pr->routine)(pr->name, step);
    default:
      return 1;
  }
}

/* Copies `total` bytes (or up to the end when total < 0) from in to out,
 * XOR the key, reporting progress per chunk. Answers the count copied. */
HELPER int64_t Copy(int in, int out, int64_t total, struct Progress* pr, int64_t stop_after) {
  uint8_t buf[kChunk];
  uint8_t key = Key();
  int64_t done = 0;
  const int slow = strcmp(Mode(), "slow") == 0, stall = strcmp(Mode(), "stall") == 0;
  while (total < 0 || done < total) {
    size_t want = kChunk;
    if (total >= 0 && (int64_t)want > total - done) want = (size_t)(total - done);
    if (stop_after >= 0 && (int64_t)want > stop_after - done) want = (size_t)(stop_after - done);
    if (want == 0) break;
    ssize_t r = read(in, buf, want);
    if (r < 0) return -1;
    if (r == 0) break;
    for (ssize_t i = 0; i < r; ++i) buf[i] ^= key;
    if (WriteAll(out, buf, (size_t)r) != 0) return -1;
    done += r;
    int32_t answer = 1;
    if (pr && pr->routine) answer = Report(pr, (int32_t)done, (int32_t)r);
    if (slow) {
      if (answer == 0) return -1;
      usleep(20000);
    }
    /* Short naps: a signal cuts one short, not the whole pause. */
    if (stall && done == r)
      for (int i = 0; i < 3000; ++i) usleep(10000);
  }
  return done;
}

HELPER int32_t CreateEmpty(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  return close(fd) == 0 ? 0 : -1;
}

HELPER int32_t Pack(const char* source, const char* archive, int64_t offset, struct Progress* pr) {
  const char* mode = Mode();
  if (strcmp(mode, "fail") == 0) return -1;
  if (strcmp(mode, "empty") == 0) return CreateEmpty(archive);
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  off_t size = lseek(in, 0, SEEK_END);
  lseek(in, 0, SEEK_SET);
  int out = open(archive, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return -1;
  }
  uint8_t head[kHeader] = {'S', 'T', 'N', 'D'};
  size_t name_len = strlen(STANDIN_NAME);
  memcpy(head + 4, STANDIN_NAME, name_len < 8 ? name_len : 8);
  uint32_t n = (uint32_t)size;
  for (int i = 0; i < 4; ++i) head[12 + i] = (uint8_t)(n >> (8 * i));
  head[16] = Key();
  int32_t result = -1;
  if (offset >= 0 && lseek(out, (off_t)offset, SEEK_SET) == (off_t)offset && WriteAll(out, head, kHeader) == 0) {
    int partial = strcmp(mode, "partial") == 0;
    int64_t copied = Copy(in, out, size, pr, partial ? size / 2 : -1);
    result = (copied == size && !partial) ? 0 : -1;
  }
  close(in);
  if (close(out) != 0) result = -1;
  return result;
}

HELPER int32_t Unpack(const char* archive, const char* output, int64_t offset, struct Progress* pr) {
  const char* mode = Mode();
  if (strcmp(mode, "fail") == 0) return -1;
  if (strcmp(mode, "empty") == 0) return CreateEmpty(output);
  int in = open(archive, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  uint8_t head[kHeader];
  char name[9] = {0};
  if (offset < 0 || lseek(in, (off_t)offset, SEEK_SET) != (off_t)offset || read(in, head, kHeader) != kHeader ||
      memcmp(head, "STND", 4) != 0) {
    close(in);
    return -1;
  }
  memcpy(name, head + 4, 8);
  if (strncmp(name, STANDIN_NAME, 8) != 0 || head[16] != Key()) {
    close(in);
    return -1;
  }
  int64_t n = (int64_t)head[12] | (int64_t)head[13] << 8 | (int64_t)head[14] << 16 | (int64_t)head[15] << 24;
  int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return -1;
  }
  int partial = strcmp(mode, "partial") == 0;
  int64_t copied = Copy(in, out, n, pr, partial ? n / 2 : -1);
  int32_t result = (copied == n && !partial) ? 0 : -1;
  close(in);
  if (close(out) != 0) result = -1;
  return result;
}

#if defined(STANDIN_PPMD) || defined(STANDIN_PPMD_SIZED)
#ifdef STANDIN_PPMD_SIZED
#define SIZE_PARAM , int32_t size
#define SIZE_FMT "\t%d"
#define SIZE_ARG , size
#else
#define SIZE_PARAM
#define SIZE_FMT ""
#define SIZE_ARG
#endif

#ifndef STANDIN_OMIT_PACK
EXPORT int32_t PackToPPMDSkip(char* source, char* archive, int32_t memory, int32_t order, TPositionProgress progress,
                              int32_t offset SIZE_PARAM) {
  LogLine("PackToPPMDSkip\t%s\t%s\t%d\t%d\t%s\t%d" SIZE_FMT, source, archive, memory, order, P(progress),
          offset SIZE_ARG);
  struct Progress pr = {kPosition, (void*)progress, NULL};
  return Pack(source, archive, offset, &pr);
}
#endif

#ifndef STANDIN_OMIT_UNPACK
EXPORT int32_t UnPackPPMDSeek(char* archive, char* output, int32_t memory, int32_t order, TPositionProgress progress,
                              int32_t offset SIZE_PARAM) {
  LogLine("UnPackPPMDSeek\t%s\t%s\t%d\t%d\t%s\t%d" SIZE_FMT, archive, output, memory, order, P(progress),
          offset SIZE_ARG);
  struct Progress pr = {kPosition, (void*)progress, NULL};
  return Unpack(archive, output, offset, &pr);
}
#endif

#if defined(STANDIN_PPMD) && !defined(STANDIN_OMIT_CLASSIC)
/* Finds the payload behind the classic header: 20 bytes + the name. */
EXPORT int32_t UnPackPPMDClassic(char* archive, char* output, int32_t memory, int32_t order,
                                 TPositionProgress progress) {
  LogLine("UnPackPPMDClassic\t%s\t%s\t%d\t%d\t%s", archive, output, memory, order, P(progress));
  int fd = open(archive, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t head[20];
  ssize_t r = read(fd, head, sizeof head);
  close(fd);
  if (r != (ssize_t)sizeof head || memcmp(head, "PPMD_A", 6) != 0) return -1;
  int64_t n = (int64_t)head[16] | (int64_t)head[17] << 8 | (int64_t)head[18] << 16 | (int64_t)head[19] << 24;
  struct Progress pr = {kPosition, (void*)progress, NULL};
  return Unpack(archive, output, 20 + n, &pr);
}
#endif
#endif

#ifdef STANDIN_HA
#ifndef STANDIN_OMIT_PACK
EXPORT int32_t hapackfile(char* archive, char* source, int32_t offset, TProcessDataProc progress, int32_t variant) {
  LogLine("hapackfile\t%s\t%s\t%d\t%s\t%d", archive, source, offset, P(progress), variant);
  struct Progress pr = {kProcessData, (void*)progress, (char*)"mavrose"};
  return Pack(source, archive, offset, &pr);
}
#endif
#ifndef STANDIN_OMIT_UNPACK
EXPORT int32_t haunpackfile(char* archive, char* output, int32_t offset, TProcessDataProc progress, int32_t variant) {
  LogLine("haunpackfile\t%s\t%s\t%d\t%s\t%d", archive, output, offset, P(progress), variant);
  struct Progress pr = {kProcessData, (void*)progress, (char*)"mavrose"};
  return Unpack(archive, output, offset, &pr);
}
#endif
#endif

#ifdef STANDIN_GENERIC
#ifndef STANDIN_OMIT_PACK
EXPORT int32_t compress(char* source, char* archive, int32_t level, int32_t offset, TCountProgress progress) {
  LogLine("compress\t%s\t%s\t%d\t%d\t%s", source, archive, level, offset, P(progress));
  struct Progress pr = {kCount, (void*)progress, NULL};
  return Pack(source, archive, offset, &pr);
}
#endif
#ifndef STANDIN_OMIT_UNPACK
EXPORT int32_t decompress(char* archive, char* output, int32_t level, int32_t offset, int32_t size,
                          TCountProgress progress) {
  LogLine("decompress\t%s\t%s\t%d\t%d\t%d\t%s", archive, output, level, offset, size, P(progress));
  struct Progress pr = {kCount, (void*)progress, NULL};
  return Unpack(archive, output, offset, &pr);
}
#endif
#endif

#ifdef STANDIN_HOOK
#ifndef STANDIN_OMIT_PACK
EXPORT int32_t compress(char* source, char* archive, int32_t offset, int32_t hookmem, int32_t hooklimit,
                        int32_t hookstep, TCountProgress progress) {
  LogLine("compress\t%s\t%s\t%d\t%d\t%d\t%d\t%s", source, archive, offset, hookmem, hooklimit, hookstep, P(progress));
  struct Progress pr = {kCount, (void*)progress, NULL};
  return Pack(source, archive, offset, &pr);
}
#endif
#ifndef STANDIN_OMIT_UNPACK
EXPORT int32_t decompress(char* archive, char* output, int32_t offset, TCountProgress progress) {
  LogLine("decompress\t%s\t%s\t%d\t%s", archive, output, offset, P(progress));
  struct Progress pr = {kCount, (void*)progress, NULL};
  return Unpack(archive, output, offset, &pr);
}
#endif
#endif

#ifdef STANDIN_PPMZ
/* Block coder: the coded block is the raw length (LE 32) and the bytes
 * XOR the key; the plug-in's framing owns the buffers. */
#ifndef STANDIN_OMIT_PACK
EXPORT int32_t ppmzencode(void* in, void* out, int32_t count) {
  LogLine("ppmzencode\t%d", count);
  if (count < 0) return 0;
  const uint8_t* src = (const uint8_t*)in + 1024;
  uint8_t* dst = (uint8_t*)out + 1024;
  uint8_t key = Key();
  for (int i = 0; i < 4; ++i) dst[i] = (uint8_t)((uint32_t)count >> (8 * i));
  for (int32_t i = 0; i < count; ++i) dst[4 + i] = src[i] ^ key;
  return count + 4;
}
#endif
#ifndef STANDIN_OMIT_UNPACK
EXPORT int32_t ppmzdecode(void* in, void* out, int32_t count) {
  LogLine("ppmzdecode\t%d", count);
  /* The framing's in buffer always holds at least 2 * 131072 + 66560
   * bytes; a larger count would make this coder read past a short block. */
  if (count < 0 || count > 2 * 131072 + 66556) return -1;
  const uint8_t* src = (const uint8_t*)in;
  uint8_t* dst = (uint8_t*)out + 1024;
  uint8_t key = Key();
  uint32_t n = (uint32_t)src[0] | (uint32_t)src[1] << 8 | (uint32_t)src[2] << 16 | (uint32_t)src[3] << 24;
  if (n != (uint32_t)count) return -1;
  for (int32_t i = 0; i < count; ++i) dst[i] = src[4 + i] ^ key;
  return count;
}
#endif
#endif

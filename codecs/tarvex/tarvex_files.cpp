#include "tarvex_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "regular_file.h"
#include "s3a_probe.h"

namespace tarvex {

namespace {

// A stdio stream on a regular file; closed on scope exit unless Close()
// already did (and checked) it.
class StdFile {
 public:
  StdFile() = default;
  StdFile(const StdFile&) = delete;
  StdFile& operator=(const StdFile&) = delete;
  ~StdFile() {
    if (f_) std::fclose(f_);
  }

  bool OpenRead(const char* name) {
    int err = 0;
    const int fd = zplat::OpenRegularFile(name, O_RDONLY, &err);
    return fd >= 0 && Adopt(fd, "rb");
  }

  bool Create(const char* name) {
    struct stat st;
    if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    return Adopt(fd, "wb");
  }

  // The output of a decode. A regular file already there is emptied; the
  // name itself is never followed when it is a symbolic link, and a FIFO,
  // device or directory there is refused. O_NONBLOCK keeps a FIFO without a
  // reader from blocking the open; the file is emptied only once it is known
  // to be a regular file.
  bool CreateOutput(const char* name) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    int err = 0;
    fd = zplat::KeepRegularFile(fd, &err);
    if (fd < 0) return false;
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return false;
    }
    return Adopt(fd, "wb");
  }

  bool Seek(int64_t pos) { return ::fseeko(f_, static_cast<off_t>(pos), SEEK_SET) == 0; }

  // Reads up to n bytes; fewer only at the end or on an error.
  size_t Read(uint8_t* buf, size_t n) { return std::fread(buf, 1, n, f_); }
  bool Failed() const { return std::ferror(f_) != 0; }
  bool Write(const uint8_t* data, size_t n) { return n == 0 || (std::fwrite(data, 1, n, f_) == n && !std::ferror(f_)); }

  // Flushes and closes; false when any write, the flush or the close failed.
  bool Close() {
    bool ok = std::fflush(f_) == 0;
    ok = std::ferror(f_) == 0 && ok;
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    return ok;
  }

 private:
  bool Adopt(int fd, const char* mode) {
    f_ = ::fdopen(fd, mode);
    if (!f_) {
      ::close(fd);
      return false;
    }
    // The coder reads and writes whole 64 KiB blocks itself.
    std::setvbuf(f_, nullptr, _IONBF, 0);
    return true;
  }

  FILE* f_ = nullptr;
};

class FileReader : public StreamReader {
 public:
  explicit FileReader(StdFile& f) : f_(f) {}
  size_t Read(uint8_t* buf, size_t n) override {
    if (done_) return 0;
    const size_t r = f_.Read(buf, n);
    if (r == 0) done_ = true;  // never read again once the end is seen
    return r;
  }
  bool Failed() const override { return f_.Failed(); }

 private:
  StdFile& f_;
  bool done_ = false;
};

class FileWriter : public StreamWriter {
 public:
  explicit FileWriter(StdFile& f) : f_(f) {}
  bool Write(const uint8_t* data, size_t n) override { return f_.Write(data, n); }

 private:
  StdFile& f_;
};

// A memory shortage has a result of its own, so that the caller does not
// blame the data for it.
int32_t Result(Status st) { return st == Status::kOutOfMemory ? kTarvexNoMemory : kTarvexFailed; }

}  // namespace

int32_t CompressFile(const char* source, const char* dest, int32_t offset, TCountProgress progress) {
  // A negative offset would otherwise leave the stream at the start of the
  // file, where the caller's header goes.
  if (!source || !dest || offset < 0) return kTarvexFailed;
  StdFile src;
  if (!src.OpenRead(source)) return kTarvexFailed;
  StdFile dst;
  if (!dst.Create(dest)) return kTarvexFailed;
  if (!dst.Seek(offset)) return kTarvexFailed;

  uint8_t probe[kProbeSize] = {};
  size_t got = 0;
  while (got < kProbeSize) {
    const size_t r = src.Read(probe + got, kProbeSize - got);
    if (r == 0) break;
    got += r;
  }
  if (src.Failed() || !src.Seek(0)) return kTarvexFailed;
  const uint8_t type = DetectType(probe);

  FileWriter sink(dst);
  if (!sink.Write(&type, 1)) return kTarvexFailed;
  FileReader in(src);
  const Status st = EncodeStream(in, sink, type, progress);
  if (st != Status::kOk) return Result(st);
  return dst.Close() ? kTarvexOk : kTarvexFailed;
}

int32_t DecompressFile(const char* source, const char* dest, int32_t offset, int32_t size, TCountProgress progress) {
  if (!source || !dest || offset < 0) return kTarvexFailed;
  StdFile src;
  if (!src.OpenRead(source)) return kTarvexFailed;
  if (!src.Seek(offset)) return kTarvexFailed;
  uint8_t type = 0;
  // Nothing behind the offset: no output is created.
  if (src.Read(&type, 1) != 1) return kTarvexFailed;
  StdFile dst;
  if (!dst.CreateOutput(dest)) return kTarvexFailed;
  FileReader in(src);
  FileWriter sink(dst);
  const uint64_t limit = size < 0 ? 0 : uint64_t(size);
  const Status st = DecodeStream(in, sink, type, progress, limit);
  const bool closed = dst.Close();
  if (st != Status::kOk) return Result(st);
  return closed ? kTarvexOk : kTarvexFailed;
}

}  // namespace tarvex

// The plug-in's own thin layer over the operating system: files, paths,
// directories, DOS time and the message sink. Everything else calls this
// instead of the OS directly.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zplat {

// How the private directories of the plug-in and the console begin: the
// prefix and six random characters. The console's watchdog knows them by it.
inline constexpr char kPrivateDirectoryPrefix[] = "zerbant-";
inline constexpr size_t kPrivateDirectoryNameSize = sizeof kPrivateDirectoryPrefix - 1 + 6;

// What a failed file operation was doing, so a caller can tell the user
// which step failed.
enum class IoFailure {
  kOpen,       // an existing file could not be opened
  kCreate,     // a new file or directory could not be made
  kRead,       // reading, seeking or querying failed
  kTruncated,  // a file ended before the data it should hold
  kWrite,      // writing or closing failed (a full disk, too)
};

// A failure of a file operation; the message names the file and the reason.
class IoError : public std::runtime_error {
 public:
  IoError(IoFailure failure, const std::string& message) : std::runtime_error(message), failure_(failure) {}
  // A file that ended too early.
  explicit IoError(const std::string& message) : IoError(IoFailure::kTruncated, message) {}
  IoFailure Failure() const { return failure_; }

 private:
  IoFailure failure_;
};

// A file descriptor owned by one object. Every open is O_CLOEXEC; reads
// and writes loop over short transfers; write errors and close errors throw.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens an existing regular file for reading. FIFOs, devices and
  // directories are refused without blocking. Throws IoError.
  static File OpenRead(const std::string& path);
  // Like OpenRead, but returns an unopened File instead of throwing.
  static File TryOpenRead(const std::string& path);
  // Opens an existing regular file for reading and writing (no truncation).
  static File OpenReadWrite(const std::string& path);
  // Creates a file for writing, mode 0644, replacing an existing regular
  // file of that name; links are never followed. Throws IoError.
  static File Create(const std::string& path);
  // Creates a file for writing, mode 0644, under a name that must be new
  // (O_EXCL; a link is never followed): the drivers write to fresh names in
  // private directories, where an existing file can only be a mistake or a
  // trap. Throws IoError.
  static File CreateNew(const std::string& path);

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // Reads up to n bytes; returns the count, 0 at the end. Throws on error.
  size_t Read(void* buf, size_t n);
  // Reads until n bytes or the end; returns the count.
  size_t ReadFull(void* buf, size_t n);
  // Reads until n bytes or the end, from pos on, leaving the file position
  // alone: several threads may read one file at once.
  size_t ReadFullAt(void* buf, size_t n, int64_t pos) const;
  // Writes all n bytes or throws.
  void WriteAll(const void* buf, size_t n);
  // Moves to an absolute position from the start, 64-bit.
  void Seek(int64_t pos);
  int64_t Size() const;
  // Flushes to the kernel and closes; a failure throws. Safe to call twice.
  void Close();

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// File system queries. None of them block on special files.
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);  // any kind of file, links not followed
// Size of a regular file; throws IoError when it cannot be had.
int64_t FileSize(const std::string& path);
// Modification time of a file (Unix seconds); false when unavailable.
bool FileMTime(const std::string& path, time_t* out);
// unlink(); true when the file is gone afterwards (or never existed).
bool RemoveFile(const std::string& path);
// rename() within one file system; false on failure.
bool RenameFile(const std::string& from, const std::string& to);
// What identifies a file's content for as long as nobody writes to it.
struct FileStamp {
  int64_t size = -1;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of a file (links followed); size -1 when it cannot be had.
FileStamp StampOf(const std::string& path);
// Both names denote one existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

// Paths: "/" is the only delimiter on this platform.
std::string DirPart(const std::string& path);   // up to and including the last '/'
std::string NamePart(const std::string& path);  // after the last '/'
std::string ExtPart(const std::string& path);   // from the last '.' of NamePart, or ""
std::string WithTrailingSlash(const std::string& dir);
std::string MakeAbsolute(const std::string& path);  // against the current directory
std::string RealPath(const std::string& path);      // realpath(), or the input when it fails

// Names read from an archive are untrusted: '\' counts as a separator, a
// drive prefix and leading separators are dropped, ".", ".." and empty
// components are removed. Returns "" when nothing is left.
std::string SanitizeStoredName(const std::string& name);

// The directory of the module (shared library or program) that contains
// the given address, resolved through realpath, with a trailing '/'.
std::string ModuleDirOf(const void* address);
// The directory of the running program (/proc/self/exe), with a trailing '/'.
std::string ProgramDir();
// $TMPDIR when it names a directory, else /tmp; with a trailing '/'.
std::string SystemTempDir();
// Bytes an unprivileged writer may still put into the file system of dir
// (statvfs); -1 when that cannot be had.
int64_t FreeBytes(const std::string& dir);

// A private directory made with mkdtemp under a parent directory, removed
// with everything in it when the object goes away.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& parent);  // throws IoError
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::string& Path() const { return path_; }  // with a trailing '/'
 private:
  std::string path_;
};

// Removes the directory name in parent_fd (AT_FDCWD for a path) with
// everything in it; links are not followed. True when it is gone.
bool RemoveDirectoryAt(int parent_fd, const std::string& name);

// A private directory made inside a destination directory that is held
// open by descriptor, so the private name adds nothing to the length of the
// paths it is used with: renames and dates go through the descriptor, and
// the coders, which take names, get the plain path or, where that would pass
// PATH_MAX, the same place through /proc/self/fd. Removed with everything
// in it when the object goes away.
class PrivateDirectoryAt {
 public:
  // Opens parent (links followed, as a path would) and makes a fresh
  // "zerbant-XXXXXX" in it. Throws IoError.
  explicit PrivateDirectoryAt(const std::string& parent);
  ~PrivateDirectoryAt();
  PrivateDirectoryAt(const PrivateDirectoryAt&) = delete;
  PrivateDirectoryAt& operator=(const PrivateDirectoryAt&) = delete;
  // A name by which any code in this process can open leaf inside the
  // private directory.
  std::string PathOf(const std::string& leaf) const;
  // Moves leaf from the private directory to target_leaf in the parent,
  // replacing a file of that name. False on failure.
  bool MoveOut(const std::string& leaf, const std::string& target_leaf) const;
  // Sets the modification time of leaf in the private directory; links are
  // not followed and the access time is left alone. False on failure.
  bool SetModifiedTime(const std::string& leaf, time_t mtime) const;

 private:
  int parent_fd_ = -1;
  std::string parent_;  // with a trailing '/'
  std::string name_;    // the private directory's name in the parent
};

// DOS date (high 16 bits) and time (low 16 bits) in local time. Times
// outside 1980..2107 are clamped to the nearest end of that range.
uint32_t DosTimeFromUnix(time_t t);
// The Unix time of a DOS date and time read as local time; an invalid
// field pattern gives the nearest valid time.
time_t UnixFromDosTime(uint32_t dos);

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool HaveDisplay();
// Runs program with args (its argv[0] is program) in this environment and
// waits for it. kDone also when the child was reaped by someone else
// (ECHILD: a host that reaps its children itself): nothing is left to
// wait for, and nothing says it failed.
enum class RunOutcome { kNotStarted, kFailed, kDone };
RunOutcome RunAndWait(const std::string& program, const std::vector<std::string>& args);

// The modal message box of the plug-in: a process-wide sink. The default
// sink shows a window through the settings program when a display is present
// and the program is there, else writes one line to standard error.
using MessageSink = std::function<void(const std::string& text)>;
void ShowMessage(const std::string& text);
// Replaces the sink (tests install a recorder); an empty sink restores the default.
void SetMessageSink(MessageSink sink);
// The program the default sink runs as "PROGRAM --message TEXT" to show a
// window (the settings program); empty for none.
void SetMessageProgram(const std::string& path);

}  // namespace zplat

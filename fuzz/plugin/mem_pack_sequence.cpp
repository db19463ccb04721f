// The memory-pack exports driven by call sequences decoded from the input:
// StartMemPack, PackToMem and DoneMemPack in any order, with any chunk
// sizes, null buffers and null counts. Every buffer is allocated at exactly
// the size the call is given, so a read or write outside it is caught; a
// call writes only what it reports, answers only codes the host knows, and
// a run ends with no temporary file left. A run started properly that ends
// without a failure delivers an archive that extracts to the bytes fed in.
//
// Input: one byte picks the method and block size, then commands until the
// input ends (see Next below).
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core_state.h"
#include "fuzz_input.h"
#include "wcxhead.h"

namespace {

// Own methods need no library; 5 (an outside one) and the classic layout
// find none in the plug-in directory, so their runs fail.
constexpr int kMethods[] = {20, 21, 13, 11, 20, 21, 5, 20};
const char* const kNames[] = {"a.tar.zer", "b.zrbt", "noext", "c.ppmd", "", "d.e.f.zer", "g.", "h.zer"};

struct Setup {
  std::string plugin = fuzz_input::ScratchPath("plugin/");
  std::string temp = fuzz_input::ScratchPath("tmp/");
  std::string archive = fuzz_input::ScratchPath("delivered.zer");
  std::string output = fuzz_input::ScratchPath("extracted");
  Setup() {
    std::filesystem::create_directory(plugin);
    std::filesystem::create_directory(temp);
    g_plugin_dir = plugin;
    g_temp_dir = temp;
    zplat::SetMessageSink([](const std::string&) {});
  }
};

// Reads the input front to back; past its end every byte is zero.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Up to n bytes of the input as data to feed.
  const uint8_t* Take(size_t n, size_t* got) {
    *got = n < size_ - pos_ ? n : size_ - pos_;
    const uint8_t* p = data_ + pos_;
    pos_ += *got;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_, pos_ = 0;
};

// What the host has seen of the current run.
struct Run {
  bool active = false;    // StartMemPack answered a handle
  bool known = true;      // every count was reported, so fed and delivered are exact
  bool failed = false;    // a call answered a failure that ends the run
  bool finished = false;  // the read that reported nothing came
  std::string fed, delivered;
};

bool KnownCode(int32_t r) {
  return r == 0 || r == kMemPackDone || r == kErrWriteFailed || r == kErrCreateFailed || r == kErrOpenFailed ||
         r == kErrNoMemory || r == kErrAborted || r == kErrReadFailed || r == kErrNoFiles || r == kErrNotSupported;
}

// The delivered archive holds one entry that extracts to the fed bytes.
void CheckDelivered(const Setup& setup, const Run& run) {
  fuzz_input::WriteFile(setup.archive, reinterpret_cast<const uint8_t*>(run.delivered.data()), run.delivered.size());
  std::string name = setup.archive;
  TOpenArchiveRecord rec{};
  rec.ArchiveName = name.data();
  void* handle = OpenArchive(&rec);
  ZERB_FUZZ_CHECK(handle != nullptr);
  THeaderRecord h{};
  ZERB_FUZZ_CHECK(ReadHeader(handle, &h) == 0);
  std::string out = setup.output;
  ZERB_FUZZ_CHECK(ProcessFile(handle, kOpExtract, nullptr, out.data()) == 0);
  CloseArchive(handle);
  ZERB_FUZZ_CHECK(
      fuzz_input::FileHolds(setup.output, reinterpret_cast<const uint8_t*>(run.fed.data()), run.fed.size()));
  zplat::RemoveFile(setup.output);
  zplat::RemoveFile(setup.archive);
}

// One PackToMem call with exact-size buffers; updates the run.
void Step(Reader& in, Run& run, void* handle) {
  const uint8_t flags = in.Byte();
  // Feed: a chunk of the input (length from one byte, scaled); else a call
  // without data, which ends the input or reads the archive.
  int32_t in_len = 0;
  std::unique_ptr<char[]> in_buf;
  if (flags & 1) {
    size_t got;
    const uint8_t* p = in.Take(size_t{in.Byte()} << (flags >> 6), &got);
    in_len = static_cast<int32_t>(got);
    in_buf.reset(new char[got ? got : 1]);
    if (got) std::memcpy(in_buf.get(), p, got);
  } else if (flags & 2) {
    in_len = -static_cast<int32_t>(in.Byte());  // negative lengths count as none
  }
  const bool null_in = (flags & 4) != 0;
  int32_t out_len = static_cast<int32_t>(in.Byte()) << (4 * ((flags >> 3) & 3));
  if ((flags & 0x30) == 0x30) out_len = -out_len;
  const bool null_out = out_len > 0 && (in.Byte() & 7) == 0;
  std::unique_ptr<char[]> out_buf;
  if (out_len > 0) {
    out_buf.reset(new char[static_cast<size_t>(out_len)]);
    std::memset(out_buf.get(), 0xA5, static_cast<size_t>(out_len));
  }
  const uint8_t counts = in.Byte();
  const bool null_taken = (counts & 0x0F) == 0, null_written = (counts & 0xF0) == 0;
  auto taken = std::make_unique<int32_t>(-7), written = std::make_unique<int32_t>(-7);

  char* in_ptr = null_in ? nullptr : in_buf.get();
  char* out_ptr = null_out ? nullptr : out_buf.get();
  const int32_t r = PackToMem(handle, in_ptr, in_len, null_taken ? nullptr : taken.get(), out_ptr, out_len,
                              null_written ? nullptr : written.get(), 0);
  ZERB_FUZZ_CHECK(KnownCode(r));
  // Counts stay within the buffers, and bytes past the reported ones are untouched.
  if (!null_taken && *taken != -7) ZERB_FUZZ_CHECK(*taken >= 0 && *taken <= (in_len > 0 ? in_len : 0));
  if (!null_written && *written != -7) ZERB_FUZZ_CHECK(*written >= 0 && *written <= (out_len > 0 ? out_len : 0));
  if (out_buf && !null_written) {
    const int32_t w = *written < 0 ? 0 : *written;
    for (int32_t i = w; i < out_len; ++i) ZERB_FUZZ_CHECK(out_buf[static_cast<size_t>(i)] == static_cast<char>(0xA5));
  }
  if (!null_out && out_len > 0 && null_written) run.known = false;

  if (!run.active) {
    ZERB_FUZZ_CHECK(r != 0);  // no run: nothing to do
    return;
  }
  if (run.failed || run.finished) {
    ZERB_FUZZ_CHECK(r == kMemPackDone);
    return;
  }
  if (r == kMemPackDone) {
    run.failed = true;
    return;
  }
  if (in_len > 0) {
    if (r != 0) return;  // refused (the input has ended) or a write failure
    if (in_ptr == nullptr) return;
    if (null_taken) {
      run.known = false;
    } else {
      run.fed.append(in_ptr, static_cast<size_t>(*taken));
    }
    return;
  }
  if (r != 0) {
    run.failed = true;
    return;
  }
  if (out_ptr == nullptr || out_len <= 0) return;  // no room: nothing moves
  if (null_written) return;
  run.delivered.append(out_ptr, static_cast<size_t>(*written));
  if (*written == 0) run.finished = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  Reader in(data, size);
  const uint8_t choice = in.Byte();
  fuzz_input::WriteFile(
      setup.plugin + "zerbant.ini", nullptr, 0,
      "[main]\npacker=" + std::to_string(kMethods[choice & 7]) + "\nblock=" + std::to_string(1 + (choice >> 3)) + "\n");
  Run run;
  bool proper = false;      // the current run was started with a name
  void* handle = nullptr;   // the last one StartMemPack answered
  bool ended_done = false;  // DoneMemPack ended that run after its end
  for (int calls = 0; !in.Done() && calls < 64; ++calls) {
    const uint8_t op = in.Byte();
    switch (op % 8) {
      case 0: {  // StartMemPack with one of the names, or none
        const uint8_t pick = in.Byte();
        std::string name = std::string(kNames[pick & 7]);
        void* h = StartMemPack(op >> 3, (pick & 0x80) ? nullptr : name.data());
        if (pick & 0x80) {
          ZERB_FUZZ_CHECK(h == nullptr);  // the run before, if any, goes on
          break;
        }
        ZERB_FUZZ_CHECK(h != nullptr && h != handle && (reinterpret_cast<uintptr_t>(h) - kMemPackHandle) % 2 == 0);
        handle = h;
        ended_done = false;
        run = Run();
        run.active = true;
        proper = true;
        break;
      }
      case 1:  // DoneMemPack, which ends the run of its handle
        ZERB_FUZZ_CHECK(DoneMemPack(handle) == (handle ? 0 : kErrNotSupported));
        if (run.active) ended_done = run.failed || run.finished;
        run = Run();
        proper = false;
        ZERB_FUZZ_CHECK(std::filesystem::is_empty(setup.temp));
        break;
      default:
        if (!run.active && handle && ended_done) {
          // Asked once more after the end: the run is done.
          int32_t taken = -7, written = -7;
          ZERB_FUZZ_CHECK(PackToMem(handle, nullptr, 0, &taken, nullptr, 0, &written, 0) == kMemPackDone);
          ZERB_FUZZ_CHECK(taken == -7 && written == -7);
        }
        Step(in, run, handle);
        if (run.finished && proper && run.known) {
          CheckDelivered(setup, run);
          proper = false;
        }
        if (run.failed || run.finished) ZERB_FUZZ_CHECK(std::filesystem::is_empty(setup.temp));
        break;
    }
  }
  DoneMemPack(handle);
  ZERB_FUZZ_CHECK(std::filesystem::is_empty(setup.temp));
  return 0;
}

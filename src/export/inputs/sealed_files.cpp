#include "export/inputs/sealed_files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "export/files/safe_files.h"
#include "seal/key_file.h"

namespace fs = std::filesystem;

namespace {

bool ReadAt(FILE* file, uint64_t offset, void* buffer, size_t size) {
  return safe_files::SeekTo(file, offset) && std::fread(buffer, 1, size, file) == size;
}

const char* UnitOf(std::optional<seal::PartKind> kind) {
  return kind == seal::PartKind::LogPiece ? "piece" : "record";
}

const char* KindText(seal::PartKind kind) {
  switch (kind) {
    case seal::PartKind::Record: return "a results record";
    case seal::PartKind::Copy: return "a copy of a record in progress";
    case seal::PartKind::LogPiece: return "a piece of a session log";
  }
  return "an unknown part";
}

// The offset of the next frame's magic after `from`, or `size` when none.
uint64_t NextMagic(FILE* file, uint64_t from, uint64_t size) {
  constexpr size_t kWindow = 1 << 16;
  std::vector<uint8_t> window(kWindow + sizeof seal::kMagic);
  for (uint64_t at = from; at < size; at += kWindow) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(window.size(), size - at));
    if (!ReadAt(file, at, window.data(), want)) return size;
    for (size_t i = 0; i + sizeof seal::kMagic <= want; ++i) {
      if (std::memcmp(window.data() + i, seal::kMagic, sizeof seal::kMagic) == 0) return at + i;
    }
  }
  return size;
}

// The private-key operation is by far the slowest step of opening a frame,
// so the frames are read in batches whose keys are unwrapped on a few
// threads, each with its own handle of the key; everything else (messages,
// the parts handed on) happens in file order on the calling thread, so what
// the export writes does not depend on the number of threads.
constexpr size_t kBatch = 64;

size_t ThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min<size_t>(cores, 8);
}

class Scanner {
 public:
  Scanner(FILE* file, uint64_t size, const char* name, const seal::OpeningKey& key, const PartOpened& opened,
          SealedScan& scan, FILE* err)
      : file_(file), size_(size), name_(name), key_(key), opened_(opened), scan_(scan), err_(err) {
    for (size_t t = 1; t < ThreadCount(); ++t) {
      seal::OpeningKey copy;
      if (!seal::DuplicateOpeningKey(key, copy)) break;
      copies_.push_back(copy);
    }
  }
  ~Scanner() {
    for (seal::OpeningKey& copy : copies_) seal::ReleaseOpeningKey(copy);
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // False when the file cannot be read.
  bool Run() {
    uint64_t at = 0;
    while (at < size_) {
      // Fewer bytes than a header at the end: what a save cut short leaves.
      if (size_ - at < seal::kHeaderSize) return Flush() && Torn(at);
      if (!ReadAt(file_, at, header_, seal::kHeaderSize)) return Failed();
      SealedFrame frame;
      frame.Offset = at;
      frame.Number = scan_.Frames++;
      const seal::HeaderProblem problem = seal::DecodeHeader(header_, size_ - at, frame.Header);
      if (problem != seal::HeaderProblem::None) {
        Flush();
        at = Skip(frame, problem);
        continue;
      }
      const uint64_t frameSize = seal::FrameSize(frame.Header.WrappedKeySize, frame.Header.PartSize);
      if (frameSize > size_ - at) {
        --scan_.Frames;
        return Flush() && Torn(at);
      }
      if (!scan_.Kind) scan_.Kind = frame.Header.Kind;
      Pending& pending = Next();
      pending.Frame = frame;
      pending.Bytes.resize(frameSize);
      if (!ReadAt(file_, at, pending.Bytes.data(), pending.Bytes.size())) return Failed();
      if (used_ == kBatch) Flush();
      at += frameSize;
    }
    return Flush();
  }

 private:
  struct Pending {
    SealedFrame Frame;
    std::vector<uint8_t> Bytes;
    seal::FrameProblem Problem = seal::FrameProblem::None;
  };

  Pending& Next() {
    if (batch_.size() == used_) batch_.emplace_back();
    return batch_[used_++];
  }

  // Opens the frames read so far, in order.
  bool Flush() {
    Unwrap();
    for (size_t i = 0; i < used_; ++i) Open(batch_[i]);
    used_ = 0;
    return true;
  }

  bool Wanted(const Pending& p) const { return p.Frame.Header.Kind == *scan_.Kind; }

  void UnwrapShare(const seal::OpeningKey& key, size_t first, size_t step) {
    for (size_t i = first; i < used_; i += step) {
      Pending& p = batch_[i];
      if (Wanted(p)) p.Problem = seal::UnwrapFrameKey(key, p.Frame.Header, p.Bytes.data(), p.Frame.Key);
    }
  }

  void Unwrap() {
    const size_t threads = std::min(copies_.size() + 1, used_);
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < threads; ++t) {
      helpers.emplace_back([this, t, threads] { UnwrapShare(copies_[t - 1], t, threads); });
    }
    UnwrapShare(key_, 0, threads == 0 ? 1 : threads);
  }

  bool Torn(uint64_t at) {
    scan_.TornAt = at;
    scan_.TornBytes = size_ - at;
    return true;
  }

  bool Failed() {
    std::fprintf(err_, "iatstudy-export: %s: cannot be read: %s\n", name_, safe_files::LastErrorText());
    return false;
  }

  uint64_t Skip(const SealedFrame& frame, seal::HeaderProblem problem) {
    const uint64_t next = NextMagic(file_, frame.Offset + 1, size_);
    ++scan_.LeftOut;
    std::fprintf(err_, "iatstudy-export: %s: %s %llu at byte %llu has a damaged header (%s); left out", name_,
                 UnitOf(scan_.Kind), static_cast<unsigned long long>(frame.Number),
                 static_cast<unsigned long long>(frame.Offset), seal::DescribeProblem(problem));
    if (next < size_) {
      std::fprintf(err_, " up to the next one at byte %llu\n", static_cast<unsigned long long>(next));
    } else {
      std::fprintf(err_, " with the file's last %llu bytes\n", static_cast<unsigned long long>(size_ - frame.Offset));
    }
    return next;
  }

  void LeaveOut(const SealedFrame& frame, const char* why) {
    ++scan_.LeftOut;
    std::fprintf(err_, "iatstudy-export: %s: %s cannot be opened: %s; left out\n", name_, FrameName(frame).c_str(),
                 why);
  }

  void Open(Pending& p) {
    const SealedFrame& frame = p.Frame;
    if (!Wanted(p)) {
      ++scan_.LeftOut;
      std::fprintf(err_, "iatstudy-export: %s: %s is %s, among frames of %s; left out\n", name_,
                   FrameName(frame).c_str(), KindText(frame.Header.Kind), KindText(*scan_.Kind));
      return;
    }
    seal::FrameProblem problem = p.Problem;
    if (problem == seal::FrameProblem::OtherKey) {
      char theirs[seal::kFingerprintTextSize], ours[seal::kFingerprintTextSize];
      seal::FormatFingerprint(frame.Header.Fingerprint, theirs);
      seal::FormatFingerprint(key_.Fingerprint, ours);
      const std::string why = std::string("it was sealed for the key with the fingerprint ") + theirs +
                              ", and the key given has " + ours;
      LeaveOut(frame, why.c_str());
      return;
    }
    if (problem == seal::FrameProblem::None) {
      part_.resize(frame.Header.PartSize);
      problem = seal::OpenPart(frame.Key, frame.Header, p.Bytes.data(), part_.data());
    }
    if (problem != seal::FrameProblem::None) {
      LeaveOut(frame, seal::DescribeProblem(problem));
      return;
    }
    opened_(frame, part_.data());
  }

  FILE* file_;
  uint64_t size_;
  const char* name_;
  const seal::OpeningKey& key_;
  const PartOpened& opened_;
  SealedScan& scan_;
  FILE* err_;
  uint8_t header_[seal::kHeaderSize] = {};
  std::vector<seal::OpeningKey> copies_;  // one for each helper thread
  std::vector<Pending> batch_;
  size_t used_ = 0;
  std::vector<uint8_t> part_;
};

}  // namespace

bool IsSealedFile(const fs::path& path, std::optional<seal::PartKind>* kind) {
  FILE* file = safe_files::OpenForReading(path);
  if (file == nullptr) return false;
  uint8_t head[seal::kHeaderSize];
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (!seal::LooksSealed(head, got)) return false;
  seal::FrameHeader header;
  if (kind != nullptr && seal::DecodeHeader(head, got, header) == seal::HeaderProblem::None) *kind = header.Kind;
  return true;
}

std::string FrameName(const SealedFrame& frame) {
  char start[20];
  seal::FormatStart(frame.Header.Start, start);
  char text[160];
  std::snprintf(text, sizeof text, "%s %llu (run started %s, condition %u)", UnitOf(frame.Header.Kind),
                static_cast<unsigned long long>(frame.Number), start, frame.Header.Condition);
  return text;
}

bool ScanSealedFile(const fs::path& path, const char* name, const seal::OpeningKey& key, const PartOpened& opened,
                    SealedScan& scan, FILE* err) {
  scan = {};
  FILE* file = safe_files::OpenForReading(path);
  std::error_code ec;
  const uintmax_t size = file != nullptr ? fs::file_size(path, ec) : 0;
  if (file == nullptr || ec) {
    std::fprintf(err, "iatstudy-export: %s: cannot be read: %s\n", name,
                 file == nullptr ? safe_files::LastErrorText() : ec.message().c_str());
    if (file != nullptr) std::fclose(file);
    return false;
  }
  const bool read = Scanner(file, size, name, key, opened, scan, err).Run();
  std::fclose(file);
  return read;
}

bool ReopenFrame(FILE* file, const SealedFrame& frame, std::vector<uint8_t>& buffer, uint8_t* part) {
  buffer.resize(seal::FrameSize(frame.Header.WrappedKeySize, frame.Header.PartSize));
  seal::FrameHeader header;
  return ReadAt(file, frame.Offset, buffer.data(), buffer.size()) &&
         seal::DecodeHeader(buffer.data(), buffer.size(), header) == seal::HeaderProblem::None &&
         header.PartSize == frame.Header.PartSize && header.WrappedKeySize == frame.Header.WrappedKeySize &&
         seal::OpenPart(frame.Key, header, buffer.data(), part) == seal::FrameProblem::None;
}

void ReportLeftOut(const char* name, const SealedScan& scan, FILE* err) {
  if (scan.TornBytes > 0) {
    std::fprintf(err,
                 "iatstudy-export: %s: its last %llu bytes, from byte %llu on, are a partial sealed %s (a save cut "
                 "short); left out\n",
                 name, static_cast<unsigned long long>(scan.TornBytes), static_cast<unsigned long long>(scan.TornAt),
                 UnitOf(scan.Kind));
  }
  if (scan.LeftOut > 0) {
    std::fprintf(err, "iatstudy-export: %s: %llu of its %llu sealed %ss could not be opened and were left out (see above)\n",
                 name, static_cast<unsigned long long>(scan.LeftOut), static_cast<unsigned long long>(scan.Frames),
                 UnitOf(scan.Kind));
  }
}

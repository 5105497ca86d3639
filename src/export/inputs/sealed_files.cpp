#include "export/inputs/sealed_files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include "export/files/safe_files.h"
#include "seal/key_file.h"

namespace fs = std::filesystem;

namespace {

bool SeekTo(FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool ReadAt(FILE* file, uint64_t offset, void* buffer, size_t size) {
  return SeekTo(file, offset) && std::fread(buffer, 1, size, file) == size;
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

class Scanner {
 public:
  Scanner(FILE* file, uint64_t size, const char* name, const seal::OpeningKey& key, const PartOpened& opened,
          SealedScan& scan, FILE* err)
      : file_(file), size_(size), name_(name), key_(key), opened_(opened), scan_(scan), err_(err) {}

  // False when the file cannot be read.
  bool Run() {
    uint64_t at = 0;
    while (at < size_) {
      // Fewer bytes than a header at the end: what a save cut short leaves.
      if (size_ - at < seal::kHeaderSize) return Torn(at);
      if (!ReadAt(file_, at, header_, seal::kHeaderSize)) return Failed();
      SealedFrame frame;
      frame.Offset = at;
      frame.Number = scan_.Frames++;
      const seal::HeaderProblem problem = seal::DecodeHeader(header_, size_ - at, frame.Header);
      if (problem != seal::HeaderProblem::None) {
        at = Skip(frame, problem);
        continue;
      }
      const uint64_t frameSize = seal::FrameSize(frame.Header.WrappedKeySize, frame.Header.PartSize);
      if (frameSize > size_ - at) {
        --scan_.Frames;
        return Torn(at);
      }
      buffer_.resize(frameSize);
      if (!ReadAt(file_, at, buffer_.data(), buffer_.size())) return Failed();
      Open(frame);
      at += frameSize;
    }
    return true;
  }

 private:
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

  void Open(SealedFrame& frame) {
    if (!scan_.Kind) scan_.Kind = frame.Header.Kind;
    if (frame.Header.Kind != *scan_.Kind) {
      ++scan_.LeftOut;
      std::fprintf(err_, "iatstudy-export: %s: %s is %s, among frames of %s; left out\n", name_,
                   FrameName(frame).c_str(), KindText(frame.Header.Kind), KindText(*scan_.Kind));
      return;
    }
    seal::FrameProblem problem = seal::UnwrapFrameKey(key_, frame.Header, buffer_.data(), frame.Key);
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
      problem = seal::OpenPart(frame.Key, frame.Header, buffer_.data(), part_.data());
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
  std::vector<uint8_t> buffer_, part_;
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

// The one buffer under the CSV files and the page: bytes reach the sink in
// order and whole, in pieces no larger than the buffer; a failed hand-on
// stops the rest; a buffer without a sink never writes past its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/text/buffered_sink.h"

namespace {

constexpr size_t kFull = BufferedSink::kCapacity;

// Takes what it is handed; fails from hand-on `failFrom` on (counted from 0).
struct Receiver {
  std::string Bytes;
  std::vector<size_t> Pieces;
  size_t FailFrom = SIZE_MAX;
  static bool Take(void* context, const char* bytes, size_t size) {
    Receiver& r = *static_cast<Receiver*>(context);
    if (r.Pieces.size() >= r.FailFrom) return false;
    r.Pieces.push_back(size);
    r.Bytes.append(bytes, size);
    return true;
  }
};

std::string Bytes(size_t size, size_t seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return text;
}

TEST(BufferedSink, EveryByteArrivesInOrderInPiecesOfAtMostTheBuffer) {
  const std::vector<std::vector<size_t>> cases = {
      {3},           {kFull},         {kFull + 1}, {10, kFull - 10, 1}, {3 * kFull + 5},
      {17, 2 * kFull, 17}, std::vector<size_t>(5000, 40),
  };
  for (const std::vector<size_t>& sizes : cases) {
    Receiver receiver;
    std::string sent;
    {
      BufferedSink out(Receiver::Take, &receiver);
      for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string piece = Bytes(sizes[i], i);
        out.Put(piece.data(), piece.size());
        sent += piece;
      }
      EXPECT_TRUE(out.Flush());
    }
    EXPECT_EQ(receiver.Bytes, sent) << sizes.size() << " pieces, the first of " << sizes[0];
    for (size_t piece : receiver.Pieces) EXPECT_LE(piece, kFull);
  }
}

TEST(BufferedSink, AFailedHandOnDropsTheRestAndStays) {
  Receiver receiver;
  receiver.FailFrom = 1;
  BufferedSink out(Receiver::Take, &receiver);
  const std::string first = Bytes(kFull, 1), second = Bytes(kFull, 2), third = Bytes(10, 3);
  out.Put(first.data(), first.size());
  out.Put(second.data(), second.size());  // hands on the first buffer
  EXPECT_FALSE(out.Failed());
  out.Put(third.data(), third.size());  // the second hand-on fails
  EXPECT_TRUE(out.Failed());
  EXPECT_FALSE(out.Flush());
  out.Put("more", 4);
  EXPECT_FALSE(out.Flush());
  EXPECT_EQ(receiver.Bytes, first);
}

TEST(BufferedSink, WithoutASinkItKeepsWhatFitsAndFailsBeyond) {
  BufferedSink keeper;
  const std::string fits = Bytes(kFull - 1, 4);
  keeper.Put(fits.data(), fits.size());
  keeper.Reserve(1);
  keeper.PutReserved('!');
  EXPECT_FALSE(keeper.Failed());
  EXPECT_EQ(std::string(keeper.Data(), keeper.Size()), fits + "!");
  EXPECT_TRUE(keeper.Flush());  // keeps it
  EXPECT_EQ(keeper.Size(), kFull);

  keeper.Reserve(2);
  keeper.PutReserved('x');
  keeper.PutReserved('y');
  keeper.Put("more than fits", 14);
  EXPECT_TRUE(keeper.Failed());
  EXPECT_EQ(keeper.Size(), kFull);
  EXPECT_EQ(std::string(keeper.Data(), 100), fits.substr(0, 100));
  keeper.Clear();
  EXPECT_EQ(keeper.Size(), 0u);
}

}  // namespace

// The twenty IAT blocks, built at compile time from the block table of
// content/iat_content.h: each stimulus list holds one six-word list per
// quarter, and the lists point into that header's one set of the 24 word
// texts.
#include "content/iat_blocks.h"

#include <cstddef>

#include "content/iat_content.h"
#include "engine/build_flavour.h"

namespace {

namespace L = RecordLayout;
namespace C = iat_content;

// n stimuli and the null that ends the list.
template <uint32_t N>
struct StimulusArray {
  const char* Entries[N + 1];
};

// Each quarter holds its category's words in their order, repeated to fill it.
template <uint32_t B>
consteval StimulusArray<C::Stimuli(B)> BuildStimuli() {
  constexpr uint32_t n = C::Stimuli(B);
  static_assert(n % (4 * C::kWordsPerList) == 0, "a quarter holds whole word lists");
  StimulusArray<n> list{};
  for (uint32_t i = 0; i < n; ++i) list.Entries[i] = C::WordOf(B, i);
  list.Entries[n] = nullptr;
  return list;
}

template <uint32_t B>
constexpr StimulusArray<C::Stimuli(B)> Stimuli = BuildStimuli<B>();

// The six texts of a block: the two headers, the two labels and the blank
// initial texts of the stimulus and the error mark.
constexpr const char* kLeftHeader = "Press \"D\" if:\n";
constexpr const char* kRightHeader = "Press \"K\" if:\n";
constexpr const char* kBlank = " ";

constexpr std::size_t Length(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

constexpr const char* LeftLabel(uint32_t block) { return C::LabelTexts[static_cast<int>(C::Block(block).Left)]; }
constexpr const char* RightLabel(uint32_t block) { return C::LabelTexts[static_cast<int>(C::Block(block).Right)]; }

// Bytes of the joined list: six NUL-ended texts and the empty text that ends it.
constexpr std::size_t TextListBytes(uint32_t block) {
  return Length(kLeftHeader) + Length(kRightHeader) + Length(LeftLabel(block)) + Length(RightLabel(block)) +
         2 * Length(kBlank) + 6 + 1;
}

template <std::size_t Bytes>
struct JoinedTexts {
  char Data[Bytes];
};

template <uint32_t B>
consteval JoinedTexts<TextListBytes(B)> BuildTexts() {
  JoinedTexts<TextListBytes(B)> joined{};
  const char* const parts[6] = {kLeftHeader, kRightHeader, LeftLabel(B), RightLabel(B), kBlank, kBlank};
  std::size_t at = 0;
  for (const char* part : parts) {
    for (std::size_t i = 0; part[i] != '\0'; ++i) joined.Data[at++] = part[i];
    joined.Data[at++] = '\0';
  }
  joined.Data[at] = '\0';
  return joined;
}

template <uint32_t B>
constexpr JoinedTexts<TextListBytes(B)> Texts = BuildTexts<B>();

// Block k's record (k from 1 to 20): its title, texts and stimuli, and the
// seven result arrays at the block's place in the results record.
template <uint32_t K>
constexpr IatBlockRecord Block() {
  const L::IatBlockPlace place = L::IatBlock(K - 1);
  return {
      {ScreenTitle(C::Block(K).Title), 2000, Texts<K>.Data},
      Stimuli<K>.Entries,
      {place.Array(L::FirstKey)},
      {place.Array(L::OnsetTick)},
      {place.Array(L::FirstLatency)},
      {place.Array(L::CorrectionLatency)},
      {place.Array(L::TrialOrder)},
      {place.Array(L::CorrectKey)},
      {place.Array(L::FirstCorrect)},
  };
}

}  // namespace

constexpr IatBlockRecord IatBlocks[L::IatBlockCount] = {
    Block<1>(),  Block<2>(),  Block<3>(),  Block<4>(),  Block<5>(),  Block<6>(),  Block<7>(),
    Block<8>(),  Block<9>(),  Block<10>(), Block<11>(), Block<12>(), Block<13>(), Block<14>(),
    Block<15>(), Block<16>(), Block<17>(), Block<18>(), Block<19>(), Block<20>(),
};

namespace {

constexpr uint32_t StimulusCount(const IatBlockRecord& block) {
  uint32_t n = 0;
  while (block.StimulusList[n] != nullptr) ++n;
  return n;
}

// What results.bin depends on: every block's size and the place of each of
// its arrays, and texts and delays that the block screen expects.
consteval bool BlocksMatchTheRecordLayout() {
  for (uint32_t b = 0; b < L::IatBlockCount; ++b) {
    const IatBlockRecord& block = IatBlocks[b];
    const L::IatBlockPlace place = L::IatBlock(b);
    const uint32_t n = StimulusCount(block);
    if (n != place.Stimuli || n + 1 > static_cast<uint32_t>(kItemTableCount)) return false;
    if (CountTexts(block.Texts) != 6 || block.Delay != 2000) return false;
    const ResultSlot arrays[L::IatArrayCount] = {block.FirstKey,   block.OnsetTick,  block.FirstLatency,
                                                 block.CorrectionLatency, block.TrialOrder, block.CorrectKey,
                                                 block.FirstCorrect};
    for (uint32_t j = 0; j < L::IatArrayCount; ++j)
      if (arrays[j].Offset != place.Start + 4 * (n + 1) * j) return false;
    if (block.FirstCorrect.Offset + 4 * (n + 1) != place.Start + place.Bytes()) return false;
  }
  return true;
}
static_assert(BlocksMatchTheRecordLayout());
static_assert(IatBlocks[0].FirstKey.Offset == 292 && IatBlocks[4].FirstKey.Offset == 3092);
static_assert(IatBlocks[19].FirstKey.Offset == 23672 && IatBlocks[19].FirstCorrect.Offset + 4 * 49 == 25044);
static_assert(IatBlocks[8].TrialOrder.Offset == 9364 && IatBlocks[8].FirstCorrect.Offset == 9756);
static_assert(IatBlocks[16].StimulusList[37] == C::Words[3][1] && IatBlocks[0].StimulusList[13] == C::Words[0][1]);

}  // namespace

// The twenty IAT blocks. Every stimulus list is built at compile time from
// the four six-word lists, one list per quarter; quarters 1 and 3 are
// answered with D, quarters 2 and 4 with K. The lists point into one shared
// set of the 24 word texts.
#include "content/iat_blocks.h"

#include <cstddef>

#include "engine/build_flavour.h"
#include "engine/state.h"

namespace {

namespace L = RecordLayout;

enum Category : uint8_t { MUS, NOR, PLS, UPL };
constexpr uint32_t kCategoryWords = 6;

constexpr const char* Words[4][kCategoryWords] = {
    {"Ahmed", "Hussein", "Mohammed", "Fatima", "Halima", "Khadija"},
    {"Are", "Halvor", "Martin", "Frida", "Helene", "Kristin"},
    {"Family", "Gift", "Health", "Love", "Lucky", "Paradise"},
    {"Cancer", "Evil", "Grief", "Pollute", "Sickness", "Tragedy"},
};

// n stimuli and the null that ends the list.
template <uint32_t N>
struct StimulusArray {
  const char* Entries[N + 1];
};

// Each quarter holds its category's words in their order, repeated to fill it.
template <uint32_t N, Category Q1, Category Q2, Category Q3, Category Q4>
consteval StimulusArray<N> BuildStimuli() {
  static_assert(N % (4 * kCategoryWords) == 0, "a quarter holds whole word lists");
  constexpr Category quarters[4] = {Q1, Q2, Q3, Q4};
  StimulusArray<N> list{};
  for (uint32_t i = 0; i < N; ++i) list.Entries[i] = Words[quarters[i / (N / 4)]][i % kCategoryWords];
  list.Entries[N] = nullptr;
  return list;
}

template <uint32_t N, Category Q1, Category Q2, Category Q3, Category Q4>
constexpr StimulusArray<N> Stimuli = BuildStimuli<N, Q1, Q2, Q3, Q4>();

// Short names for the lists the blocks use: the 24-stimulus blocks repeat
// their pair of categories, the 48-stimulus blocks put the names first.
template <Category D, Category K>
constexpr const char* const* Single = Stimuli<24, D, K, D, K>.Entries;
template <Category D1, Category K1, Category D2, Category K2>
constexpr const char* const* Double = Stimuli<48, D1, K1, D2, K2>.Entries;

// The category labels.
enum Label : uint8_t {
  MUSLIM,
  NORWEGIAN,
  PLEASANT,
  UNPLEASANT,
  MUS_OR_PLS,
  MUS_OR_UPL,
  NOR_OR_PLS,
  NOR_OR_UPL,
  ELSE,
};
constexpr const char* LabelTexts[] = {
    "MUSLIM",
    "NORWEGIAN",
    "PLEASANT",
    "UNPLEASANT",
    "MUSLIM\nor\nPLEASANT",
    "MUSLIM\nor\nUNPLEASANT",
    "NORWEGIAN\nor\nPLEASANT",
    "NORWEGIAN\nor\nUNPLEASANT",
    "(anything else)",
};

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

// Bytes of the joined list: six NUL-ended texts and the empty text that ends it.
constexpr std::size_t TextListBytes(Label left, Label right) {
  return Length(kLeftHeader) + Length(kRightHeader) + Length(LabelTexts[left]) + Length(LabelTexts[right]) +
         2 * Length(kBlank) + 6 + 1;
}

template <std::size_t Bytes>
struct JoinedTexts {
  char Data[Bytes];
};

template <Label Left, Label Right>
consteval JoinedTexts<TextListBytes(Left, Right)> BuildTexts() {
  JoinedTexts<TextListBytes(Left, Right)> joined{};
  const char* const parts[6] = {kLeftHeader, kRightHeader, LabelTexts[Left], LabelTexts[Right], kBlank, kBlank};
  std::size_t at = 0;
  for (const char* part : parts) {
    for (std::size_t i = 0; part[i] != '\0'; ++i) joined.Data[at++] = part[i];
    joined.Data[at++] = '\0';
  }
  joined.Data[at] = '\0';
  return joined;
}

template <Label Left, Label Right>
constexpr JoinedTexts<TextListBytes(Left, Right)> Texts = BuildTexts<Left, Right>();

// A block's record: its texts and stimuli, and the seven result arrays at
// the block's place k (1 to 20) in the results record.
constexpr IatBlockRecord Block(uint32_t k, const char* title, TextList texts, const char* const* stimuli) {
  const L::IatBlockPlace place = L::IatBlock(k - 1);
  return {
      {ScreenTitle(title), 2000, texts},
      stimuli,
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
    Block(1, "IAT Mus - Nor (Practice)", Texts<MUSLIM, NORWEGIAN>.Data, Single<MUS, NOR>),
    Block(2, "IAT Nor - Mus (Practice)", Texts<NORWEGIAN, MUSLIM>.Data, Single<NOR, MUS>),
    Block(3, "IAT Pls - Upl (Practice)", Texts<PLEASANT, UNPLEASANT>.Data, Single<PLS, UPL>),
    Block(4, "IAT Upl - Pls (Practice)", Texts<UNPLEASANT, PLEASANT>.Data, Single<UPL, PLS>),
    Block(5, "IAT MusPls - Other (Practice)", Texts<MUS_OR_PLS, ELSE>.Data, Double<MUS, NOR, PLS, UPL>),
    Block(6, "IAT MusUpl - Other (Practice)", Texts<MUS_OR_UPL, ELSE>.Data, Double<MUS, NOR, UPL, PLS>),
    Block(7, "IAT NorPls - Other (Practice)", Texts<NOR_OR_PLS, ELSE>.Data, Double<NOR, MUS, PLS, UPL>),
    Block(8, "IAT NorUpl - Other (Practice)", Texts<NOR_OR_UPL, ELSE>.Data, Double<NOR, MUS, UPL, PLS>),
    Block(9, "IAT MusPls - Other", Texts<MUS_OR_PLS, ELSE>.Data, Double<MUS, NOR, PLS, UPL>),
    Block(10, "IAT MusUpl - Other", Texts<MUS_OR_UPL, ELSE>.Data, Double<MUS, NOR, UPL, PLS>),
    Block(11, "IAT NorPls - Other", Texts<NOR_OR_PLS, ELSE>.Data, Double<NOR, MUS, PLS, UPL>),
    Block(12, "IAT NorUpl - Other", Texts<NOR_OR_UPL, ELSE>.Data, Double<NOR, MUS, UPL, PLS>),
    Block(13, "IAT MusPls - NorUpl (Practice)", Texts<MUS_OR_PLS, NOR_OR_UPL>.Data, Double<MUS, NOR, PLS, UPL>),
    Block(14, "IAT MusUpl - NorPls (Practice)", Texts<MUS_OR_UPL, NOR_OR_PLS>.Data, Double<MUS, NOR, UPL, PLS>),
    Block(15, "IAT NorPls - MusUpl (Practice)", Texts<NOR_OR_PLS, MUS_OR_UPL>.Data, Double<NOR, MUS, PLS, UPL>),
    Block(16, "IAT NorUpl - MusPls (Practice)", Texts<NOR_OR_UPL, MUS_OR_PLS>.Data, Double<NOR, MUS, UPL, PLS>),
    Block(17, "IAT MusPls - NorUpl", Texts<MUS_OR_PLS, NOR_OR_UPL>.Data, Double<MUS, NOR, PLS, UPL>),
    Block(18, "IAT MusUpl - NorPls", Texts<MUS_OR_UPL, NOR_OR_PLS>.Data, Double<MUS, NOR, UPL, PLS>),
    Block(19, "IAT NorPls - MusUpl", Texts<NOR_OR_PLS, MUS_OR_UPL>.Data, Double<NOR, MUS, PLS, UPL>),
    Block(20, "IAT NorUpl - MusPls", Texts<NOR_OR_UPL, MUS_OR_PLS>.Data, Double<NOR, MUS, UPL, PLS>),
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
static_assert(IatBlocks[16].StimulusList[37] == Words[UPL][1] && IatBlocks[0].StimulusList[13] == Words[MUS][1]);

}  // namespace

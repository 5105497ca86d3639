#pragma once
// The content of the twenty IAT blocks, the one place it is written: the four
// six-word lists, the category labels, and per block its title, its labels
// and the list of each quarter. Every stimulus list follows one rule: four
// quarters of n/4 entries, each holding one six-word list (twice in a row
// when n = 48); quarters 1 and 3 belong on D, 2 and 4 on K.
// The program builds its block records from this table (content/iat_blocks.cpp),
// the export and the benchmark read it as it is. Pure data without Windows
// headers, so every one of them can include it.
#include <cstdint>
#include <iterator>

#include "results/record_layout.h"

namespace iat_content {

enum class Category : uint8_t { Muslim, Norwegian, Pleasant, Unpleasant };
inline constexpr int kCategoryCount = static_cast<int>(Category::Unpleasant) + 1;

// Name tables are sized by their entries and checked against their enum,
// so a missing entry is a compile error rather than a null pointer.
inline constexpr const char* CategoryNames[] = {"Muslim", "Norwegian", "pleasant", "unpleasant"};
static_assert(std::size(CategoryNames) == kCategoryCount);

inline constexpr uint32_t kWordsPerList = 6;
inline constexpr const char* Words[][kWordsPerList] = {
    {"Ahmed", "Hussein", "Mohammed", "Fatima", "Halima", "Khadija"},
    {"Are", "Halvor", "Martin", "Frida", "Helene", "Kristin"},
    {"Family", "Gift", "Health", "Love", "Lucky", "Paradise"},
    {"Cancer", "Evil", "Grief", "Pollute", "Sickness", "Tragedy"},
};
static_assert(std::size(Words) == kCategoryCount);

// The labels over the two keys; a label of two categories names them one
// per line.
enum class Label : uint8_t {
  Muslim,
  Norwegian,
  Pleasant,
  Unpleasant,
  MuslimOrPleasant,
  MuslimOrUnpleasant,
  NorwegianOrPleasant,
  NorwegianOrUnpleasant,
  Else,
};
inline constexpr int kLabelCount = static_cast<int>(Label::Else) + 1;
inline constexpr const char* LabelTexts[] = {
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
static_assert(std::size(LabelTexts) == kLabelCount);
// A category's own label, as the labels name it.
constexpr const char* CategoryLabel(Category category) { return LabelTexts[static_cast<int>(category)]; }

enum class BlockKind : uint8_t { SingleCategory, SingleTarget, Combined };
inline constexpr int kBlockKindCount = static_cast<int>(BlockKind::Combined) + 1;
inline constexpr const char* BlockKindNames[] = {"single-category", "single-target", "combined"};
static_assert(std::size(BlockKindNames) == kBlockKindCount);

struct BlockInfo {
  const char* Title;     // its name in the lab build's Goto menu and in the export
  Label Left, Right;     // the labels for D and for K
  Category Quarters[4];  // the word list of each quarter of the stimulus list
};

namespace detail {
using enum Category;
using L = Label;
inline constexpr BlockInfo Blocks[RecordLayout::IatBlockCount] = {
    {"IAT Mus - Nor (Practice)", L::Muslim, L::Norwegian, {Muslim, Norwegian, Muslim, Norwegian}},
    {"IAT Nor - Mus (Practice)", L::Norwegian, L::Muslim, {Norwegian, Muslim, Norwegian, Muslim}},
    {"IAT Pls - Upl (Practice)", L::Pleasant, L::Unpleasant, {Pleasant, Unpleasant, Pleasant, Unpleasant}},
    {"IAT Upl - Pls (Practice)", L::Unpleasant, L::Pleasant, {Unpleasant, Pleasant, Unpleasant, Pleasant}},
    {"IAT MusPls - Other (Practice)", L::MuslimOrPleasant, L::Else, {Muslim, Norwegian, Pleasant, Unpleasant}},
    {"IAT MusUpl - Other (Practice)", L::MuslimOrUnpleasant, L::Else, {Muslim, Norwegian, Unpleasant, Pleasant}},
    {"IAT NorPls - Other (Practice)", L::NorwegianOrPleasant, L::Else, {Norwegian, Muslim, Pleasant, Unpleasant}},
    {"IAT NorUpl - Other (Practice)", L::NorwegianOrUnpleasant, L::Else, {Norwegian, Muslim, Unpleasant, Pleasant}},
    {"IAT MusPls - Other", L::MuslimOrPleasant, L::Else, {Muslim, Norwegian, Pleasant, Unpleasant}},
    {"IAT MusUpl - Other", L::MuslimOrUnpleasant, L::Else, {Muslim, Norwegian, Unpleasant, Pleasant}},
    {"IAT NorPls - Other", L::NorwegianOrPleasant, L::Else, {Norwegian, Muslim, Pleasant, Unpleasant}},
    {"IAT NorUpl - Other", L::NorwegianOrUnpleasant, L::Else, {Norwegian, Muslim, Unpleasant, Pleasant}},
    {"IAT MusPls - NorUpl (Practice)", L::MuslimOrPleasant, L::NorwegianOrUnpleasant, {Muslim, Norwegian, Pleasant, Unpleasant}},
    {"IAT MusUpl - NorPls (Practice)", L::MuslimOrUnpleasant, L::NorwegianOrPleasant, {Muslim, Norwegian, Unpleasant, Pleasant}},
    {"IAT NorPls - MusUpl (Practice)", L::NorwegianOrPleasant, L::MuslimOrUnpleasant, {Norwegian, Muslim, Pleasant, Unpleasant}},
    {"IAT NorUpl - MusPls (Practice)", L::NorwegianOrUnpleasant, L::MuslimOrPleasant, {Norwegian, Muslim, Unpleasant, Pleasant}},
    {"IAT MusPls - NorUpl", L::MuslimOrPleasant, L::NorwegianOrUnpleasant, {Muslim, Norwegian, Pleasant, Unpleasant}},
    {"IAT MusUpl - NorPls", L::MuslimOrUnpleasant, L::NorwegianOrPleasant, {Muslim, Norwegian, Unpleasant, Pleasant}},
    {"IAT NorPls - MusUpl", L::NorwegianOrPleasant, L::MuslimOrUnpleasant, {Norwegian, Muslim, Pleasant, Unpleasant}},
    {"IAT NorUpl - MusPls", L::NorwegianOrUnpleasant, L::MuslimOrPleasant, {Norwegian, Muslim, Unpleasant, Pleasant}},
};
}  // namespace detail

// Blocks are numbered 1 to 20, in the order of their arrays in the record.
constexpr const BlockInfo& Block(uint32_t block) { return detail::Blocks[block - 1]; }
constexpr uint32_t Stimuli(uint32_t block) { return RecordLayout::IatBlockStimuli(block - 1); }

constexpr BlockKind KindOf(uint32_t block) {
  return block <= 4 ? BlockKind::SingleCategory : block <= 12 ? BlockKind::SingleTarget : BlockKind::Combined;
}
// Blocks 9 to 12 and 17 to 20 are the test blocks; all others are practice.
constexpr bool IsTestBlock(uint32_t block) { return (block >= 9 && block <= 12) || block >= 17; }

constexpr uint32_t QuarterOf(uint32_t block, uint32_t stimulus) { return stimulus / (Stimuli(block) / 4); }
constexpr Category CategoryOf(uint32_t block, uint32_t stimulus) {
  return Block(block).Quarters[QuarterOf(block, stimulus)];
}
constexpr const char* WordOf(uint32_t block, uint32_t stimulus) {
  return Words[static_cast<int>(CategoryOf(block, stimulus))][stimulus % kWordsPerList];
}
// 0 = D, 1 = K, as the program's KEY_D and KEY_K.
constexpr uint32_t KeyOf(uint32_t block, uint32_t stimulus) { return QuarterOf(block, stimulus) % 2; }

}  // namespace iat_content

#pragma once
// What the export needs to know of the twenty IAT blocks: their titles, kinds
// and the word of every stimulus. Every stimulus list follows one rule: four
// quarters of n/4 entries, each holding one six-word list (twice in a row
// when n = 48); quarters 1 and 3 belong on D, 2 and 4 on K.
// Pure data without Windows headers, so the tool builds on any host.
#include <cstdint>

#include "results/record_layout.h"

namespace iat_content {

enum class Category : uint8_t { Muslim, Norwegian, Pleasant, Unpleasant };

inline constexpr const char* CategoryNames[4] = {"Muslim", "Norwegian", "pleasant", "unpleasant"};

inline constexpr uint32_t kWordsPerList = 6;
inline constexpr const char* Words[4][kWordsPerList] = {
    {"Ahmed", "Hussein", "Mohammed", "Fatima", "Halima", "Khadija"},
    {"Are", "Halvor", "Martin", "Frida", "Helene", "Kristin"},
    {"Family", "Gift", "Health", "Love", "Lucky", "Paradise"},
    {"Cancer", "Evil", "Grief", "Pollute", "Sickness", "Tragedy"},
};

enum class BlockKind : uint8_t { SingleCategory, SingleTarget, Combined };
inline constexpr const char* BlockKindNames[3] = {"single-category", "single-target", "combined"};

struct BlockInfo {
  const char* Title;
  Category Quarters[4];
};

namespace detail {
using enum Category;
inline constexpr BlockInfo Blocks[RecordLayout::IatBlockCount] = {
    {"IAT Mus - Nor (Practice)", {Muslim, Norwegian, Muslim, Norwegian}},
    {"IAT Nor - Mus (Practice)", {Norwegian, Muslim, Norwegian, Muslim}},
    {"IAT Pls - Upl (Practice)", {Pleasant, Unpleasant, Pleasant, Unpleasant}},
    {"IAT Upl - Pls (Practice)", {Unpleasant, Pleasant, Unpleasant, Pleasant}},
    {"IAT MusPls - Other (Practice)", {Muslim, Norwegian, Pleasant, Unpleasant}},
    {"IAT MusUpl - Other (Practice)", {Muslim, Norwegian, Unpleasant, Pleasant}},
    {"IAT NorPls - Other (Practice)", {Norwegian, Muslim, Pleasant, Unpleasant}},
    {"IAT NorUpl - Other (Practice)", {Norwegian, Muslim, Unpleasant, Pleasant}},
    {"IAT MusPls - Other", {Muslim, Norwegian, Pleasant, Unpleasant}},
    {"IAT MusUpl - Other", {Muslim, Norwegian, Unpleasant, Pleasant}},
    {"IAT NorPls - Other", {Norwegian, Muslim, Pleasant, Unpleasant}},
    {"IAT NorUpl - Other", {Norwegian, Muslim, Unpleasant, Pleasant}},
    {"IAT MusPls - NorUpl (Practice)", {Muslim, Norwegian, Pleasant, Unpleasant}},
    {"IAT MusUpl - NorPls (Practice)", {Muslim, Norwegian, Unpleasant, Pleasant}},
    {"IAT NorPls - MusUpl (Practice)", {Norwegian, Muslim, Pleasant, Unpleasant}},
    {"IAT NorUpl - MusPls (Practice)", {Norwegian, Muslim, Unpleasant, Pleasant}},
    {"IAT MusPls - NorUpl", {Muslim, Norwegian, Pleasant, Unpleasant}},
    {"IAT MusUpl - NorPls", {Muslim, Norwegian, Unpleasant, Pleasant}},
    {"IAT NorPls - MusUpl", {Norwegian, Muslim, Pleasant, Unpleasant}},
    {"IAT NorUpl - MusPls", {Norwegian, Muslim, Unpleasant, Pleasant}},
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

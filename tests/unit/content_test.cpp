// The study's content: the eight conditions against the counterbalancing
// scheme, the texts, delays and result places of the questionnaire screens,
// and what differs between the lab and the field build. Built in both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/iat_blocks.h"
#include "content/questionnaire.h"
#include "engine/sequencer.h"
#include "iat/iat_block.h"
#include "engine/save_step.h"
#include "screens/screens.h"
#include "engine/build_flavour.h"

namespace {

constexpr int kSteps = 43;

// UTF-8 text of this file to the program's Windows-1252 bytes (the texts
// use only characters below U+0100, which map to the byte of their number).
std::string Cp1252(const std::string& utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && c <= 0xC3 && i + 1 < utf8.size()) {
      bytes += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      ADD_FAILURE() << "character outside Windows-1252's Latin-1 range in the expected text";
    }
  }
  return bytes;
}

std::vector<std::string> Strings(TextList list) {
  std::vector<std::string> strings;
  for (const char* s = list.Data; *s != '\0'; s += std::string(s).size() + 1) strings.emplace_back(s);
  return strings;
}

std::vector<std::string> Cp1252All(const std::vector<std::string>& utf8) {
  std::vector<std::string> bytes;
  for (const std::string& s : utf8) bytes.push_back(Cp1252(s));
  return bytes;
}

const ScreenStep* Sequence(int condition) { return ConditionTable[condition]; }

// The block number 1 to 20 of an IAT step, 0 if the record is no IAT block.
int BlockNumber(const ScreenStep& step) {
  for (int k = 0; k < 20; ++k)
    if (step.Record == &IatBlocks[k]) return k + 1;
  return 0;
}

// ---- The counterbalancing scheme, one row per condition ----

enum Group { Muslim, Norwegian };
enum Attribute { Pleasant, Unpleasant };

struct Scheme {
  int Condition;
  Group TargetPracticeFirst;    // group on D in the first target practice block
  Attribute AttributeFirst;     // attribute on D in the first attribute practice block and the earlier pairs
  bool CombinedFirst;           // combined pairs at steps 8 to 11, else at 16 to 19
  Group CombinedGroup;          // group on D in the combined blocks
  Group SingleTargetFirst;      // group of the first single-target pairs
  bool RelativeRatingsFirst;    // relative rating screens before the group ones
  Group RatingGroupFirst;
};

constexpr Scheme kSchemes[] = {
    {1, Muslim, Pleasant, true, Norwegian, Muslim, true, Muslim},
    {2, Norwegian, Pleasant, true, Muslim, Norwegian, true, Norwegian},
    {3, Muslim, Unpleasant, true, Norwegian, Muslim, true, Muslim},
    {4, Norwegian, Unpleasant, true, Muslim, Norwegian, true, Norwegian},
    {5, Muslim, Pleasant, false, Muslim, Muslim, false, Muslim},
    {6, Norwegian, Pleasant, false, Norwegian, Norwegian, false, Norwegian},
    {7, Muslim, Unpleasant, false, Muslim, Muslim, false, Muslim},
    {8, Norwegian, Unpleasant, false, Norwegian, Norwegian, false, Norwegian},
};

Group Other(Group g) { return g == Muslim ? Norwegian : Muslim; }
Attribute Other(Attribute a) { return a == Pleasant ? Unpleasant : Pleasant; }

// Practice block numbers by what the D key carries.
int TargetPractice(Group d) { return d == Muslim ? 1 : 2; }
int AttributePractice(Attribute d) { return d == Pleasant ? 3 : 4; }
int SingleTargetPractice(Group g, Attribute a) { return 5 + 2 * (g == Norwegian) + (a == Unpleasant); }
int CombinedPractice(Group g, Attribute a) { return SingleTargetPractice(g, a) + 8; }

std::vector<int> ExpectedBlocks(const Scheme& s) {
  std::vector<int> blocks = {TargetPractice(s.TargetPracticeFirst), TargetPractice(Other(s.TargetPracticeFirst)),
                             AttributePractice(s.AttributeFirst), AttributePractice(Other(s.AttributeFirst))};
  std::vector<int> combined = {CombinedPractice(s.CombinedGroup, s.AttributeFirst),
                               CombinedPractice(s.CombinedGroup, Other(s.AttributeFirst))};
  std::vector<int> single;
  for (Group g : {s.SingleTargetFirst, Other(s.SingleTargetFirst)})
    for (Attribute a : {s.AttributeFirst, Other(s.AttributeFirst)}) single.push_back(SingleTargetPractice(g, a));
  std::vector<int> practices = s.CombinedFirst ? combined : single;
  practices.insert(practices.end(), (s.CombinedFirst ? single : combined).begin(),
                   (s.CombinedFirst ? single : combined).end());
  for (int practice : practices) {
    blocks.push_back(practice);
    blocks.push_back(practice + 4);  // its test block follows it
  }
  return blocks;
}

TEST(Conditions, IatBlocksFollowTheCounterbalancingScheme) {
  for (const Scheme& s : kSchemes) {
    std::vector<int> shown;
    for (int step = 4; step <= 19; ++step) {
      EXPECT_EQ(Sequence(s.Condition)[step].Kind, IatBlockScreen) << "condition " << s.Condition << " step " << step;
      shown.push_back(BlockNumber(Sequence(s.Condition)[step]));
    }
    EXPECT_EQ(shown, ExpectedBlocks(s)) << "condition " << s.Condition;
  }
}

TEST(Conditions, ConditionFiveRunsTheDocumentedBlocks) {
  std::vector<int> shown;
  for (int step = 4; step <= 19; ++step) shown.push_back(BlockNumber(Sequence(5)[step]));
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 9, 6, 10, 7, 11, 8, 12, 13, 17, 14, 18}));
}

TEST(Conditions, NoIatBlockOutsideStepsFourToNineteen) {
  for (int c = 1; c <= 8; ++c)
    for (int step = 0; step < kSteps; ++step)
      if (step < 4 || step > 19) {
        EXPECT_EQ(BlockNumber(Sequence(c)[step]), 0) << "condition " << c << " step " << step;
        EXPECT_NE(Sequence(c)[step].Kind, IatBlockScreen) << "condition " << c << " step " << step;
      }
}

// ---- Rating screens ----

struct RatingScreen {
  const ScreenRecord* Record;
  ScreenKind Kind;
};

RatingScreen Thermo(Group g) {
  return {g == Muslim ? &ThermoMuslims : &ThermoNorwegians, SingleChoiceScreen};
}
RatingScreen Differential(Group g) {
  return {g == Muslim ? &DifferentialMuslims : &DifferentialNorwegians, PairSeriesScreen};
}
RatingScreen Prejudice(Group g) {
  return {g == Muslim ? &PrejudiceMuslims : &PrejudiceNorwegians, ItemSeriesScreen};
}

std::vector<RatingScreen> ExpectedRatings(const Scheme& s) {
  const Group first = s.RatingGroupFirst, second = Other(first);
  const std::vector<RatingScreen> relative = {
      {&ThermoRelative, ItemSeriesScreen}, {&DifferentialRelative, ItemSeriesScreen}, {&PrejudiceRelative, ItemSeriesScreen}};
  const std::vector<RatingScreen> groups = {Thermo(first),       Thermo(second),    Differential(first),
                                            Differential(second), Prejudice(first), Prejudice(second)};
  std::vector<RatingScreen> order = s.RelativeRatingsFirst ? relative : groups;
  const std::vector<RatingScreen>& rest = s.RelativeRatingsFirst ? groups : relative;
  order.insert(order.end(), rest.begin(), rest.end());
  return order;
}

TEST(Conditions, RatingScreensFollowTheCounterbalancingScheme) {
  for (const Scheme& s : kSchemes) {
    const std::vector<RatingScreen> expected = ExpectedRatings(s);
    for (int k = 0; k < 9; ++k) {
      const ScreenStep& step = Sequence(s.Condition)[21 + k];
      EXPECT_EQ(step.Record, expected[k].Record) << "condition " << s.Condition << " step " << 21 + k;
      EXPECT_EQ(step.Kind, expected[k].Kind) << "condition " << s.Condition << " step " << 21 + k;
    }
  }
}

// ---- The skeleton shared by all conditions ----

struct FixedStep {
  int Step;
  ScreenKind Kind;
  const ScreenRecord* Record;
};

const FixedStep kSkeleton[] = {
    {0, SingleChoiceScreen, &ConditionChooser},
    {1, MessageScreen, &GeneralIntroduction},
    {2, TitleScreen, &Part1Title},
    {3, MessageScreen, &IatIntroduction},
    {20, TitleScreen, &Part2Title},
    {30, TitleScreen, &ConcludingTitle},
    {31, SingleChoiceScreen, &GenderQuestion},
    {32, TextEntryScreen, &AgeQuestion},
    {33, SingleChoiceScreen, &NorwegianQuestion},
    {34, SingleChoiceScreen, &MuslimQuestion},
    {35, TextEntryScreen, &JobQuestion},
    {36, ItemSeriesScreen, &EnglishQuestion},
    {37, MessageScreen, &IntentionIntroduction},
    {38, SingleChoiceScreen, &CampaignQuestion},
    {39, MultiChoiceScreen, &WeekdaysQuestion},
    {40, SaveResultsStep, nullptr},
    {41, MessageScreen, &GoodbyeScreen},
    {42, CloseProgramStep, nullptr},
    {43, nullptr, nullptr},  // the end of the sequence
};

TEST(Conditions, EveryConditionHasTheCommonSkeleton) {
  for (int c = 1; c <= 8; ++c)
    for (const FixedStep& f : kSkeleton) {
      EXPECT_EQ(Sequence(c)[f.Step].Kind, f.Kind) << "condition " << c << " step " << f.Step;
      EXPECT_EQ(Sequence(c)[f.Step].Record, f.Record) << "condition " << c << " step " << f.Step;
    }
}

TEST(Conditions, SequenceZeroHoldsOnlyTheChooser) {
  EXPECT_EQ(Sequence(0)[0].Kind, SingleChoiceScreen);
  EXPECT_EQ(Sequence(0)[0].Record, &ConditionChooser);
  EXPECT_EQ(Sequence(0)[1].Kind, nullptr);
  EXPECT_EQ(Sequence(0)[1].Record, nullptr);
}

// The 25 records that are not IAT blocks.
const ScreenRecord* const kQuestionnaire[] = {
    &ConditionChooser,   &GeneralIntroduction, &Part1Title,          &IatIntroduction,       &Part2Title,
    &ThermoRelative,     &DifferentialRelative, &PrejudiceRelative,  &ThermoMuslims,         &ThermoNorwegians,
    &DifferentialMuslims, &DifferentialNorwegians, &PrejudiceMuslims, &PrejudiceNorwegians,  &ConcludingTitle,
    &GenderQuestion,     &AgeQuestion,         &NorwegianQuestion,   &MuslimQuestion,        &JobQuestion,
    &EnglishQuestion,    &IntentionIntroduction, &CampaignQuestion,  &WeekdaysQuestion,      &GoodbyeScreen,
};

// The chooser is shown from sequence 0; a condition's own step 0 is never run.
TEST(Conditions, EachQuestionnaireScreenOnceInEveryRun) {
  for (int c = 1; c <= 8; ++c)
    for (const ScreenRecord* record : kQuestionnaire) {
      int shown = record == Sequence(0)[0].Record ? 1 : 0;
      for (int step = 1; step < kSteps; ++step) shown += Sequence(c)[step].Record == record;
      EXPECT_EQ(shown, 1) << "condition " << c << ", screen " << Strings(record->Texts)[1].substr(0, 40);
    }
}

TEST(Conditions, EachIatBlockAtMostOnceAndOneCombinedGroup) {
  for (const Scheme& s : kSchemes) {
    int count[21] = {};
    for (int step = 4; step <= 19; ++step) ++count[BlockNumber(Sequence(s.Condition)[step])];
    for (int block = 1; block <= 12; ++block) EXPECT_EQ(count[block], 1) << "condition " << s.Condition;
    // Combined blocks 13 to 20: D carries Muslim in 13, 14, 17, 18.
    for (int block = 13; block <= 20; ++block) {
      const Group d = (block - 13) % 4 < 2 ? Muslim : Norwegian;
      EXPECT_EQ(count[block], d == s.CombinedGroup ? 1 : 0) << "condition " << s.Condition << " block " << block;
    }
  }
}

// ---- Delays, result places and titles of the 25 records ----

struct AnswerCase {
  const AnswerRecord* Record;
  const char* Title;
  uint32_t Delay, Answer, Time;
  uint32_t Texts;
};

const AnswerCase kAnswerScreens[] = {
    {&ConditionChooser, "Experimental condition", 0x7FFFFFFF, 0, 264, 10},
    {&GeneralIntroduction, "General introduction", 5000, 268, 272, 2},
    {&Part1Title, "--- Part 1 ---", 5000, 25044, 25048, 2},
    {&IatIntroduction, "IAT Intro", 20000, 276, 280, 2},
    {&Part2Title, "--- Part 2 ---", 5000, 25052, 25056, 2},
    {&ThermoMuslims, "Thermo (Muslims)", 30000, 25068, 25072, 13},
    {&ThermoNorwegians, "Thermo (Norwegians)", 30000, 25076, 25080, 13},
    {&ConcludingTitle, "--- Concluding questions ---", 5000, 25060, 25064, 2},
    {&GenderQuestion, "Gender", 30000, 25332, 25336, 4},
    {&NorwegianQuestion, "Norwegian?", 30000, 25473, 25477, 4},
    {&MuslimQuestion, "Muslim?", 30000, 25481, 25485, 4},
    {&IntentionIntroduction, "Introduction behavioral intention", 5000, 284, 288, 2},
    {&CampaignQuestion, "Kanvoli", 30000, 25630, 25634, 6},
    {&GoodbyeScreen, "Goodbye screen", 5000, 25674, 25678, 2},
};

std::string ExpectedTitle(const char* labTitle) { return kLabBuild ? labTitle : ""; }

TEST(Questionnaire, AnswerScreensDelaysSlotsAndTitles) {
  for (const AnswerCase& c : kAnswerScreens) {
    SCOPED_TRACE(c.Title);
    EXPECT_EQ(std::string(c.Record->Title), ExpectedTitle(c.Title));
    EXPECT_EQ(c.Record->Delay, c.Delay);
    EXPECT_EQ(c.Record->AnswerSlot.Offset, c.Answer);
    EXPECT_EQ(c.Record->TimeSlot.Offset, c.Time);
    EXPECT_EQ(Strings(c.Record->Texts).size(), c.Texts);
  }
}

struct SeriesCase {
  const SeriesRecord* Record;
  const char* Title;
  uint32_t Answers, Times;
  uint32_t Items;       // items, or pairs of a pair series
  uint32_t ScalePoints;
  bool Pairs;
};

const SeriesCase kSeriesScreens[] = {
    {&ThermoRelative, "Thermo (relative)", 25212, 25220, 2, 11, false},
    {&DifferentialRelative, "Semantic differential (relative)", 25228, 25268, 10, 7, false},
    {&PrejudiceRelative, "Prejudice scale (relative)", 25308, 25320, 3, 7, false},
    {&DifferentialMuslims, "Semantic differential (Muslims)", 25084, 25104, 5, 7, true},
    {&DifferentialNorwegians, "Semantic differential (Norwegians)", 25124, 25144, 5, 7, true},
    {&PrejudiceMuslims, "Prejudice scale (Muslims)", 25164, 25176, 3, 7, false},
    {&PrejudiceNorwegians, "Prejudice scale (Norwegians)", 25188, 25200, 3, 7, false},
    {&EnglishQuestion, "English", 25622, 25626, 1, 7, false},
};

TEST(Questionnaire, SeriesScreensDelaysSlotsItemsAndScales) {
  for (const SeriesCase& c : kSeriesScreens) {
    SCOPED_TRACE(c.Title);
    EXPECT_EQ(std::string(c.Record->Title), ExpectedTitle(c.Title));
    EXPECT_EQ(c.Record->Delay, 30000u);
    EXPECT_EQ(c.Record->AnswerArray.Offset, c.Answers);
    EXPECT_EQ(c.Record->TimeArray.Offset, c.Times);
    EXPECT_EQ(Strings(c.Record->ItemList).size(), c.Items * (c.Pairs ? 2 : 1));
    const std::vector<std::string> texts = Strings(c.Record->Texts);
    ASSERT_EQ(texts.size(), 5 + c.ScalePoints);
    for (uint32_t k = 1; k <= c.ScalePoints; ++k) EXPECT_EQ(texts[4 + k], std::to_string(k));
    EXPECT_EQ(texts[0], "Continue");
    if (c.Pairs) {
      EXPECT_EQ(texts[3], " ");  // anchors start blank and show each pair's words
      EXPECT_EQ(texts[4], " ");
    } else {
      EXPECT_EQ(texts[2], " ");  // the item control starts blank
    }
  }
}

TEST(Questionnaire, TextEntryAndMultipleChoiceScreens) {
  struct EntryCase {
    const TextEntryRecord* Record;
    const char* Title;
    uint32_t Answer, Time, Style;
  };
  for (const EntryCase& c : {EntryCase{&AgeQuestion, "Age", 25340, 25469, 0x2000},  // digits only
                             EntryCase{&JobQuestion, "Job", 25489, 25618, 0}}) {
    SCOPED_TRACE(c.Title);
    EXPECT_EQ(std::string(c.Record->Title), ExpectedTitle(c.Title));
    EXPECT_EQ(c.Record->Delay, 0x7FFFFFFFu);
    EXPECT_EQ(c.Record->AnswerSlot.Offset, c.Answer);
    EXPECT_EQ(c.Record->TimeSlot.Offset, c.Time);
    EXPECT_EQ(c.Record->MaxLength, 128u);
    EXPECT_EQ(c.Record->EditStyle, c.Style);
  }
  EXPECT_EQ(std::string(WeekdaysQuestion.Title), ExpectedTitle("Weekdays"));
  EXPECT_EQ(WeekdaysQuestion.Delay, 1000u);
  EXPECT_EQ(WeekdaysQuestion.AnswerSlot.Offset, 25638u);
  EXPECT_EQ(WeekdaysQuestion.TimeSlot.Offset, 25670u);
}

// The field build carries no titles at all, the lab build one on every screen.
TEST(Questionnaire, TitlesOfEveryStepDependOnTheBuild) {
  for (int c = 0; c <= 8; ++c)
    for (const ScreenStep* step = Sequence(c); step->Kind != nullptr; ++step) {
      if (step->Record == nullptr) continue;
      if (kLabBuild)
        EXPECT_STRNE(step->Record->Title, "") << "condition " << c;
      else
        EXPECT_STREQ(step->Record->Title, "") << "condition " << c;
    }
}

// ---- Texts, byte for byte ----

struct TextCase {
  const char* Name;
  TextList Texts;
  std::vector<std::string> Expected;  // UTF-8
};

const std::string kCampaignTemplate =
    "Kampanjen @ starter også nå opp i Velmora der muslimske familier i Velmora ønsker å invitere nordmenn hjem "
    "til seg selv på en hyggelig tekopp. Kampanjen har til hensikt å introdusere nordmenn for muslimsk kultur og "
    "familieliv ved å bringe disse gruppene sammen ved at norske muslimer inviterer etniske nordmenn hjem på "
    "te.\n\nEtter dette studiet kan du velge å melde deg på med ditt navn, telefonnummer og epost. Kunne du "
    "tenkt deg å melde deg på? \n";

std::string CampaignText(const std::string& name) {
  std::string text = kCampaignTemplate;
  text.replace(text.find('@'), 1, name);
  return text;
}

const std::vector<std::string> kThermometerOptions = {
    "99°  <- warm or favorable", "90°", "80°", "70°", "60°", "50°  <- neutral",
    "40°", "30°", "20°", "10°", "00°  <- cold or unfavorable"};

std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const std::vector<std::string> kScale7 = {"1", "2", "3", "4", "5", "6", "7"};

std::vector<TextCase> TextCases() {
  return {
      {"chooser", ConditionChooser.Texts,
       {" ", "Experimental condition:\n", "1", "2", "3", "4", "5", "6", "7", "8"}},
      {"general introduction", GeneralIntroduction.Texts,
       {"Start",
        "Dear participant,\n\nfirst of all: thank you for helping with this study.\n\nWe are investigating the "
        "relations between various population groups in Norway. This study is about people who come from "
        "families with a long-term Norwegian background (short: \"Norwegians\"), and people who come from "
        "families with a long-term Muslim background (short: \"Muslims\").\n\nThe study is conducted by the "
        "University of Velmora for scientific purposes. Your answers will be treated strictly confidentially."}},
      {"thermo relative", ThermoRelative.Texts,
       {"Continue",
        "Imagine a thermometer that describes your personal feelings as a temperature between 00° = \"\"cold or "
        "unfavorable\"\", and 99° = \"\"warm or favorable.\"\"\n\nTowards which group are you more likely to have "
        "the following feelings?\n\n\n\n\n\n",
        " ", "Muslims", "Norwegians", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
      {"thermo relative items", ThermoRelative.ItemList,
       {"00° (cold or unfavorable)\n", "99° (warm or favorable)\n"}},
      {"thermo Muslims", ThermoMuslims.Texts,
       With({"Continue",
             "Please select the temperature that best describes your personal feelings towards MUSLIMS:\n"},
            kThermometerOptions)},
      {"thermo Norwegians", ThermoNorwegians.Texts,
       With({"Continue",
             "Please select the temperature that best describes your personal feelings towards NORWEGIANS:\n"},
            kThermometerOptions)},
      {"differential Norwegians", DifferentialNorwegians.Texts,
       With({"Continue",
             "Please click on the number that best describes your personal opinion of the following "
             "group.\n\n\n\n\n\n",
             "Norwegians\n\n", " ", " "},
            kScale7)},
      {"differential pairs", DifferentialMuslims.ItemList,
       {"beautiful", "ugly", "good", "bad", "pleasant", "unpleasant", "honest", "dishonest", "nice", "awful"}},
      {"prejudice relative items", PrejudiceRelative.ItemList,
       {"If I were to have a romantic relationship with someone, then that person should be a ...\n",
        "If I were to have children with someone, then that person should be a ...\n",
        "If someone married into my family, then that person should be a ...\n"}},
      {"prejudice Norwegians", PrejudiceNorwegians.Texts,
       With({"Continue", "How much do you personally agree with the following statement?\n\n\n\n\n\n", " ",
             "strongly disagree", "completely agree"},
            kScale7)},
      {"age", AgeQuestion.Texts, {"Continue", "Your age (years):\n", " "}},
      {"job", JobQuestion.Texts,
       {"Continue", "What is your current profession? (e.g., student, factory worker, ...)\n", " "}},
      {"English", EnglishQuestion.Texts,
       With({"Continue",
             "This study is in English, which is probably not your native language. How easy or difficult was "
             "the use of the English language for you in this study?\n\n\n\n\n\n",
             " ", "very difficult", "very easy"},
            kScale7)},
      {"English item", EnglishQuestion.ItemList, {" \n"}},
      {"intention introduction", IntentionIntroduction.Texts,
       {"Fortsett",
        "Til slutt har vi to spørsmål på norsk som vi ble bedt om å legge til dette programmet. Etterpå er du "
        "ferdig."}},
      {"campaign", CampaignQuestion.Texts,
       {"Fortsett", CampaignText(kLabBuild ? "Kanvoli" : "Mirelo"), "svært sannsynlig", "noe sannsynlig",
        "noe usannsynlig", "svært usannsynlig"}},
      {"weekdays", WeekdaysQuestion.Texts,
       {"Fortsett", "Velg alle de ukedagene du kunne tenkt deg å drikke te hos en muslimsk familie: \n", "Mandag",
        "Tirsdag", "Onsdag", "Torsdag", "Fredag", "Lørdag", "Søndag"}},
      {"goodbye", GoodbyeScreen.Texts,
       {"Exit program", "Now you have reached the end of the study.\n\nThank you once more for participating!"}},
  };
}

TEST(Questionnaire, TextsAreTheStudysWindows1252Bytes) {
  for (const TextCase& c : TextCases()) EXPECT_EQ(Strings(c.Texts), Cp1252All(c.Expected)) << c.Name;
}

// The Norwegian letters and the degree sign are single bytes, not UTF-8.
TEST(Questionnaire, SpecialCharactersAreSingleBytes) {
  EXPECT_EQ(Strings(ThermoMuslims.Texts)[2], std::string("99\xB0  <- warm or favorable"));
  EXPECT_EQ(Strings(WeekdaysQuestion.Texts)[7], std::string("L\xF8rdag"));
  EXPECT_EQ(Strings(CampaignQuestion.Texts)[2], std::string("sv\xE6rt sannsynlig"));
  EXPECT_NE(Strings(IntentionIntroduction.Texts)[1].find("sp\xF8rsm\xE5l"), std::string::npos);
}

// The one content difference of the field build: the campaign's name.
TEST(Questionnaire, CampaignNameIsTheBuildsOwn) {
  const std::string question = Strings(CampaignQuestion.Texts)[1];
  EXPECT_EQ(question.find("Kanvoli") != std::string::npos, kLabBuild);
  EXPECT_EQ(question.find("Mirelo") != std::string::npos, !kLabBuild);
}

}  // namespace

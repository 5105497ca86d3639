// Texts are Windows-1252: the degree sign is "\xB0", o-slash "\xF8", a-ring
// "\xE5". A hex escape swallows every hex digit after it, so a literal is
// split wherever one follows. "\0" separates the strings of a TextList.
#include "content/questionnaire.h"

#include "engine/build_flavour.h"

namespace L = RecordLayout;

namespace {

// Each screen record's second field is its delay: kReadingDelay serves titles and reading screens,
// kWordListDelay the IAT word list, kQuestionDelay the rated and answered questions, and
// kWeekdaysDelay the weekday boxes alone. Screens revealed by other means, the condition chooser
// and the text entries, pass NEVER instead.
constexpr uint32_t kReadingDelay = 5000;
constexpr uint32_t kWordListDelay = 20000;
constexpr uint32_t kQuestionDelay = 30000;
constexpr uint32_t kWeekdaysDelay = 1000;
// The longest text the age and job fields take, one below the results record's text buffer size,
// so an entry of this length still fits that buffer.
constexpr uint32_t kTextLength = L::TextBufferSize - 1;
// The Windows edit-control style that admits only digits into the field. AgeQuestion passes it;
// JobQuestion passes 0 and takes any text.
constexpr uint32_t kDigitsOnly = 0x2000;  // ES_NUMBER

}  // namespace

// ---- Opening and instructions ----

constexpr AnswerRecord ConditionChooser = {
    {ScreenTitle("Experimental condition"), NEVER,
     " \0"
     "Experimental condition:\n\0"
     "1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0" "8\0"},
    {L::ConditionNumber},
    {L::ChooserTime},
};

// As in the other reading screens, the first text labels the button ("Start") and the second is
// the whole body, so the record holds two texts.
constexpr AnswerRecord GeneralIntroduction = {
    {ScreenTitle("General introduction"), kReadingDelay,
     "Start\0"
     "Dear participant,\n\nfirst of all: thank you for helping with this study.\n\nWe are investigating the "
     "relations between various population groups in Norway. This study is about people who come from "
     "families with a long-term Norwegian background (short: \"Norwegians\"), and people who come from "
     "families with a long-term Muslim background (short: \"Muslims\").\n\nThe study is conducted by the "
     "University of Velmora for scientific purposes. Your answers will be treated strictly confidentially.\0"},
    {L::IntroAnswer},
    {L::IntroTime},
};

// Title screens hold just the button label and the heading, two texts in all.
constexpr AnswerRecord Part1Title = {
    {ScreenTitle("--- Part 1 ---"), kReadingDelay, "Continue\0" "Part 1\0"},
    {L::Part1Answer},
    {L::Part1Time},
};

// The words here are typed out again, with the names sorted alphabetically rather than in the
// order of iat_content::Words. Editing those lists leaves this text as it is, so the two must be
// changed together.
constexpr AnswerRecord IatIntroduction = {
    {ScreenTitle("IAT Intro"), kWordListDelay,
     "Continue\0"
     "On the next screens you will see words and names. The following words and names will be used "
     "(please read the list thoroughly before you continue):\n\n\nPLEASANT WORDS:\n\tFamily, Gift, Health, "
     "Love, Lucky, Paradise\n\nUNPLEASANT WORDS:\n\tCancer, Evil, Grief, Pollute, Sickness, Tragedy\n\n"
     "MUSLIM NAMES:\n\tAhmed, Fatima, Halima, Hussein, Khadija, Mohammed\n\nNORWEGIAN NAMES:\n\tAre, Frida, "
     "Halvor, Helene, Kristin, Martin\n\0"},
    {L::IatIntroAnswer},
    {L::IatIntroTime},
};

// Same two-text title form as Part1Title, with its own answer and time slots in the record.
constexpr AnswerRecord Part2Title = {
    {ScreenTitle("--- Part 2 ---"), kReadingDelay, "Continue\0" "Part 2\0"},
    {L::Part2Answer},
    {L::Part2Time},
};

// ---- Rating screens ----
// Series texts: Continue, question, item placeholder (or subject), the two
// anchors (placeholders for pairs), then the scale's labels. The empty lines
// that end the questions keep room between the question and the item.

#define SCALE_OF_7 "1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0"
// Eleven labels, "1" to "11": the seven of SCALE_OF_7 followed by four more, so the two scales
// share their first seven strings.
#define SCALE_OF_11 SCALE_OF_7 "8\0" "9\0" "10\0" "11\0"

// Sixteen texts (five fixed, eleven scale labels) and two items, each item being one thermometer
// end rated between the Muslims and Norwegians anchors. The string of six newlines leaves room
// above the item, as the series comment notes.
constexpr SeriesRecord ThermoRelative = {
    {ScreenTitle("Thermo (relative)"), kQuestionDelay,
     "Continue\0"
     "Imagine a thermometer that describes your personal feelings as a temperature between 00\xB0"
     " = \"\"cold or unfavorable\"\", and 99\xB0 = \"\"warm or favorable.\"\"\n\nTowards which group are you "
     "more likely to have the following feelings?\n\n\n\n\n\n\0"
     " \0"
     "Muslims\0" "Norwegians\0" SCALE_OF_11},
    "00\xB0 (cold or unfavorable)\n\0"
    "99\xB0 (warm or favorable)\n\0",
    {L::ThermoRelativeAnswers},
    {L::ThermoRelativeTimes},
};

// Ten single-word items, each rated on seven points between the Muslims and Norwegians anchors;
// the assert below pins the count at 10.
constexpr SeriesRecord DifferentialRelative = {
    {ScreenTitle("Semantic differential (relative)"), kQuestionDelay,
     "Continue\0"
     "In your personal opinion, which group is better described by the following attribute?\n\n\n\n\n\n\0"
     " \0"
     "Muslims\0" "Norwegians\0" SCALE_OF_7},
    "beautiful\n\0" "ugly\n\0" "good\n\0" "bad\n\0" "pleasant\n\0"
    "unpleasant\n\0" "honest\n\0" "dishonest\n\0" "nice\n\0" "awful\n\0",
    {L::DiffRelativeAnswers},
    {L::DiffRelativeTimes},
};

// The anchors here are singular ("Muslim", "Norwegian") because they complete each "should be a
// ..." sentence.
constexpr SeriesRecord PrejudiceRelative = {
    {ScreenTitle("Prejudice scale (relative)"), kQuestionDelay,
     "Continue\0"
     "Please indicate your personal preference.\n\n\n\n\n\n\0"
     " \0"
     "Muslim\0" "Norwegian\0" SCALE_OF_7},
    "If I were to have a romantic relationship with someone, then that person should be a ...\n\0"
    "If I were to have children with someone, then that person should be a ...\n\0"
    "If someone married into my family, then that person should be a ...\n\0",
    {L::PrejRelativeAnswers},
    {L::PrejRelativeTimes},
};

// Option 1 is the warmest: answer 1 means 99 degrees, 11 means 00 degrees.
#define THERMOMETER_OPTIONS                                                                        \
  "99\xB0  <- warm or favorable\0"                                                                 \
  "90\xB0\0" "80\xB0\0" "70\xB0\0" "60\xB0\0"                                                      \
  "50\xB0  <- neutral\0"                                                                           \
  "40\xB0\0" "30\xB0\0" "20\xB0\0" "10\xB0\0"                                                      \
  "00\xB0  <- cold or unfavorable\0"

// Unlike the relative thermometer this is a plain answer screen of 2 + 11 texts: the Continue
// label, the question, then the options. Answer 1 is the 99-degree option and answer 11 the
// 00-degree one.
constexpr AnswerRecord ThermoMuslims = {
    {ScreenTitle("Thermo (Muslims)"), kQuestionDelay,
     "Continue\0"
     "Please select the temperature that best describes your personal feelings towards MUSLIMS:\n\0"
     THERMOMETER_OPTIONS},
    {L::ThermoMuslimsAnswer},
    {L::ThermoMuslimsTime},
};

constexpr AnswerRecord ThermoNorwegians = {
    {ScreenTitle("Thermo (Norwegians)"), kQuestionDelay,
     "Continue\0"
     "Please select the temperature that best describes your personal feelings towards NORWEGIANS:\n\0"
     THERMOMETER_OPTIONS},
    {L::ThermoNorwegiansAnswer},
    {L::ThermoNorwegiansTime},
};

// The question ends in its own "\0", so the macro adds exactly one text wherever it is spliced in.
#define DIFFERENTIAL_QUESTION \
  "Please click on the number that best describes your personal opinion of the following group.\n\n\n\n\n\n\0"
// Left and right word of each pair.
#define DIFFERENTIAL_PAIRS \
  "beautiful\0" "ugly\0" "good\0" "bad\0" "pleasant\0" "unpleasant\0" "honest\0" "dishonest\0" "nice\0" "awful\0"

// A pair series: the third text names the group, the two anchors are blank placeholders, and
// DIFFERENTIAL_PAIRS supplies ten words that are read as five left-right pairs.
constexpr SeriesRecord DifferentialMuslims = {
    {ScreenTitle("Semantic differential (Muslims)"), kQuestionDelay,
     "Continue\0" DIFFERENTIAL_QUESTION "Muslims\n\n\0" " \0" " \0" SCALE_OF_7},
    DIFFERENTIAL_PAIRS,
    {L::DiffMuslimsAnswers},
    {L::DiffMuslimsTimes},
};

// Identical to DifferentialMuslims except for the group text and the answer and time slots.
constexpr SeriesRecord DifferentialNorwegians = {
    {ScreenTitle("Semantic differential (Norwegians)"), kQuestionDelay,
     "Continue\0" DIFFERENTIAL_QUESTION "Norwegians\n\n\0" " \0" " \0" SCALE_OF_7},
    DIFFERENTIAL_PAIRS,
    {L::DiffNorwegiansAnswers},
    {L::DiffNorwegiansTimes},
};

// Five fixed texts followed by seven scale labels, giving the 5 + 7 that the asserts check; both
// group prejudice screens share them.
#define AGREEMENT_TEXTS                                                                   \
  "Continue\0"                                                                            \
  "How much do you personally agree with the following statement?\n\n\n\n\n\n\0"          \
  " \0"                                                                                   \
  "strongly disagree\0" "completely agree\0" SCALE_OF_7

// Three statements, each rated on the seven-point agreement scale.
constexpr SeriesRecord PrejudiceMuslims = {
    {ScreenTitle("Prejudice scale (Muslims)"), kQuestionDelay, AGREEMENT_TEXTS},
    "In principle, I could imagine to have a romantic relationship with a Muslim.\n\0"
    "In principle, I could imagine myself having children with a Muslim.\n\0"
    "I would not mind if a Muslim married into my family.\n\0",
    {L::PrejMuslimsAnswers},
    {L::PrejMuslimsTimes},
};

// The same three statements as PrejudiceMuslims with the group word swapped, recorded in the
// Norwegian slots.
constexpr SeriesRecord PrejudiceNorwegians = {
    {ScreenTitle("Prejudice scale (Norwegians)"), kQuestionDelay, AGREEMENT_TEXTS},
    "In principle, I could imagine to have a romantic relationship with a Norwegian.\n\0"
    "In principle, I could imagine myself having children with a Norwegian.\n\0"
    "I would not mind if a Norwegian married into my family.\n\0",
    {L::PrejNorwegiansAnswers},
    {L::PrejNorwegiansTimes},
};

// ---- Concluding questions ----

constexpr AnswerRecord ConcludingTitle = {
    {ScreenTitle("--- Concluding questions ---"), kReadingDelay, "Continue\0" "Concluding questions\0"},
    {L::ConcludingAnswer},
    {L::ConcludingTime},
};

// Two options, so the answer is 1 for "female" and 2 for "male", in the order listed.
constexpr AnswerRecord GenderQuestion = {
    {ScreenTitle("Gender"), kQuestionDelay, "Continue\0" "Are you ...\n\0" "female\0" "male\0"},
    {L::GenderAnswer},
    {L::GenderTime},
};

// Text entry reveals Continue on the first change of its field, not by time.
constexpr TextEntryRecord AgeQuestion = {
    {ScreenTitle("Age"), NEVER, "Continue\0" "Your age (years):\n\0" " \0"},
    {L::AgeText},
    {L::AgeTime},
    kTextLength,
    kDigitsOnly,
};

// Options are "no" then "yes", so "yes" is the second answer; MuslimQuestion uses the same order.
constexpr AnswerRecord NorwegianQuestion = {
    {ScreenTitle("Norwegian?"), kQuestionDelay, "Continue\0" "Are you Norwegian citizen?\n\0" "no\0" "yes\0"},
    {L::NorwegianAnswer},
    {L::NorwegianTime},
};

constexpr AnswerRecord MuslimQuestion = {
    {ScreenTitle("Muslim?"), kQuestionDelay, "Continue\0" "Are you Muslim?\n\0" "no\0" "yes\0"},
    {L::MuslimAnswer},
    {L::MuslimTime},
};

constexpr TextEntryRecord JobQuestion = {
    {ScreenTitle("Job"), NEVER,
     "Continue\0" "What is your current profession? (e.g., student, factory worker, ...)\n\0" " \0"},
    {L::JobText},
    {L::JobTime},
    kTextLength,
    0,
};

// One blank item: a single question answered on the scale.
constexpr SeriesRecord EnglishQuestion = {
    {ScreenTitle("English"), kQuestionDelay,
     "Continue\0"
     "This study is in English, which is probably not your native language. How easy or difficult was the "
     "use of the English language for you in this study?\n\n\n\n\n\n\0"
     " \0"
     "very difficult\0" "very easy\0" SCALE_OF_7},
    " \n\0",
    {L::EnglishAnswers},
    {L::EnglishTimes},
};

// The Norwegian letters are written as Windows-1252 escapes, as the file's opening comment
// explains, and each literal is split wherever a hex digit would follow an escape.
constexpr AnswerRecord IntentionIntroduction = {
    {ScreenTitle("Introduction behavioral intention"), kReadingDelay,
     "Fortsett\0"
     "Til slutt har vi to sp\xF8rsm\xE5l p\xE5 norsk som vi ble bedt om \xE5 legge til dette programmet. "
     "Etterp\xE5 er du ferdig.\0"},
    {L::IntentionIntroAnswer},
    {L::IntentionIntroTime},
};

// The two builds name the campaign differently; nothing else differs.
#define CAMPAIGN_QUESTION(name)                                                                          \
  "Fortsett\0"                                                                                           \
  "Kampanjen " name " starter ogs\xE5 n\xE5 opp i Velmora der muslimske familier i Velmora \xF8nsker \xE5 " \
  "invitere nordmenn hjem til seg selv p\xE5 en hyggelig tekopp. Kampanjen har til hensikt \xE5 "        \
  "introdusere nordmenn for muslimsk kultur og familieliv ved \xE5 bringe disse gruppene sammen ved at " \
  "norske muslimer inviterer etniske nordmenn hjem p\xE5 te.\n\nEtter dette studiet kan du velge \xE5 "  \
  "melde deg p\xE5 med ditt navn, telefonnummer og epost. Kunne du tenkt deg \xE5 melde deg p\xE5? \n\0" \
  "sv\xE6rt sannsynlig\0" "noe sannsynlig\0" "noe usannsynlig\0" "sv\xE6rt usannsynlig\0"

// Both campaign texts exist in every build; only one is referenced, chosen through kLabBuild
// below.
constexpr TextList kLabCampaign = CAMPAIGN_QUESTION("Kanvoli");
constexpr TextList kFieldCampaign = CAMPAIGN_QUESTION("Mirelo");

// kLabBuild is a compile-time constant, so the choice between the two lists is made during
// compilation. The screen title is the same in both builds.
constexpr AnswerRecord CampaignQuestion = {
    {ScreenTitle("Kanvoli"), kQuestionDelay, kLabBuild ? kLabCampaign : kFieldCampaign},
    {L::CampaignAnswer},
    {L::CampaignTime},
};

// Word 0 of the answer tells how the screen ended, words 1 to 7 the boxes.
constexpr MultiChoiceRecord WeekdaysQuestion = {
    {ScreenTitle("Weekdays"), kWeekdaysDelay,
     "Fortsett\0"
     "Velg alle de ukedagene du kunne tenkt deg \xE5 drikke te hos en muslimsk familie: \n\0"
     "Mandag\0" "Tirsdag\0" "Onsdag\0" "Torsdag\0" "Fredag\0" "L\xF8rdag\0" "S\xF8ndag\0"},
    {L::WeekdaysAnswers},
    {L::WeekdaysTime},
};

// The last screen; its button reads "Exit program" instead of Continue.
constexpr AnswerRecord GoodbyeScreen = {
    {ScreenTitle("Goodbye screen"), kReadingDelay,
     "Exit program\0"
     "Now you have reached the end of the study.\n\nThank you once more for participating!\0"},
    {L::GoodbyeAnswer},
    {L::GoodbyeTime},
};

// Counts that the screen kinds and the results record rely on.
static_assert(CountTexts(ConditionChooser.Texts) == 2 + 8);
// Relative series carry five fixed texts plus their scale labels: 5 + 11 for the thermometer,
// whose item list holds only its two ends.
static_assert(CountTexts(ThermoRelative.Texts) == 5 + 11 && CountTexts(ThermoRelative.ItemList) == 2);
// Ten attribute words, each its own item, each rated on the seven-point scale.
static_assert(CountTexts(DifferentialRelative.Texts) == 5 + 7 && CountTexts(DifferentialRelative.ItemList) == 10);
static_assert(CountTexts(PrejudiceRelative.ItemList) == 3 && CountTexts(PrejudiceMuslims.ItemList) == 3 &&
              CountTexts(PrejudiceNorwegians.ItemList) == 3);
// Thermometer answer screens: the Continue label, the question, and eleven degree options.
static_assert(CountTexts(ThermoMuslims.Texts) == 2 + 11 && CountTexts(ThermoNorwegians.Texts) == 2 + 11);
// Pair series read their item list two words at a time, so ten words give five items.
static_assert(CountTexts(DifferentialMuslims.ItemList) == 2 * 5 && CountTexts(DifferentialNorwegians.ItemList) == 2 * 5);
static_assert(CountTexts(DifferentialMuslims.Texts) == 5 + 7 && CountTexts(PrejudiceMuslims.Texts) == 5 + 7);
// A single blank item turns the series into one question answered on the scale.
static_assert(CountTexts(EnglishQuestion.ItemList) == 1 && CountTexts(EnglishQuestion.Texts) == 5 + 7);
static_assert(CountTexts(CampaignQuestion.Texts) == 2 + 4);
// One checkbox per weekday of the record layout, so every box has an answer word after word 0.
static_assert(CountTexts(WeekdaysQuestion.Texts) == 2 + L::WeekdayCount);
// Text entries carry the Continue label, the prompt, and the blank initial text of the field.
static_assert(CountTexts(AgeQuestion.Texts) == 3 && CountTexts(JobQuestion.Texts) == 3);

// Texts are Windows-1252; "\0" separates the strings of a TextList.
#include "content/questionnaire.h"

#include "shell/build_flavour.h"

namespace L = RecordLayout;

constexpr AnswerRecord ConditionChooser = {
    {ScreenTitle("Experimental condition"), NEVER,
     " \0"
     "Experimental condition:\n\0"
     "1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0" "8\0"},
    {L::ConditionNumber},
    {L::ChooserTime},
};

constexpr AnswerRecord GeneralIntroduction = {
    {ScreenTitle("General introduction"), 5000,
     "Start\0"
     "Dear participant,\n\nfirst of all: thank you for helping with this study.\n\nWe are investigating the "
     "relations between various population groups in Norway. This study is about people who come from "
     "families with a long-term Norwegian background (short: \"Norwegians\"), and people who come from "
     "families with a long-term Muslim background (short: \"Muslims\").\n\nThe study is conducted by the "
     "University of Velmora for scientific purposes. Your answers will be treated strictly confidentially.\0"},
    {L::IntroAnswer},
    {L::IntroTime},
};

constexpr AnswerRecord Part1Title = {
    {ScreenTitle("--- Part 1 ---"), 5000, "Continue\0" "Part 1\0"},
    {L::Part1Answer},
    {L::Part1Time},
};

constexpr AnswerRecord IatIntroduction = {
    {ScreenTitle("IAT Intro"), 20000,
     "Continue\0"
     "On the next screens you will see words and names. The following words and names will be used "
     "(please read the list thoroughly before you continue):\n\n\nPLEASANT WORDS:\n\tFamily, Gift, Health, "
     "Love, Lucky, Paradise\n\nUNPLEASANT WORDS:\n\tCancer, Evil, Grief, Pollute, Sickness, Tragedy\n\n"
     "MUSLIM NAMES:\n\tAhmed, Fatima, Halima, Hussein, Khadija, Mohammed\n\nNORWEGIAN NAMES:\n\tAre, Frida, "
     "Halvor, Helene, Kristin, Martin\n\0"},
    {L::IatIntroAnswer},
    {L::IatIntroTime},
};

constexpr AnswerRecord GenderQuestion = {
    {ScreenTitle("Gender"), 30000, "Continue\0" "Are you ...\n\0" "female\0" "male\0"},
    {L::GenderAnswer},
    {L::GenderTime},
};

static_assert(CountTexts(ConditionChooser.Texts) == 10);

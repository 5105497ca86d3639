"""The study as a participant and its experimenter know it: the screens with
their texts, the IAT blocks, the order of each condition, and where the
results file keeps every answer. Written from the study's description, not
from the program's sources, so that a run checks the one against the other."""

NEVER = 0x7FFFFFFF
RECORD_SIZE = 25682


class Screen:
    """A questionnaire or instruction screen. kind is one of message, title,
    single, multi, entry, items, pairs."""

    def __init__(self, name, kind, delay, texts, answer, time, **extra):
        self.name = name
        self.kind = kind
        self.delay = delay
        self.continue_label = texts[0]
        self.text = texts[1]          # message, heading or question
        self.answer = answer          # offset of the answer word, array or text buffer
        self.time = time              # offset of the time word or array
        self.options = extra.get("options", [])
        self.items = extra.get("items", [])            # item texts, or (left, right) pairs
        self.anchors = extra.get("anchors", ())
        self.subject = extra.get("subject")
        self.points = extra.get("points", 0)
        self.digits_only = extra.get("digits_only", False)

    def __repr__(self):
        return self.name


SCALE_7 = 7
THERMOMETER = ["99°  <- warm or favorable", "90°", "80°", "70°", "60°", "50°  <- neutral",
               "40°", "30°", "20°", "10°", "00°  <- cold or unfavorable"]
DIFFERENTIAL_PAIRS = [("beautiful", "ugly"), ("good", "bad"), ("pleasant", "unpleasant"),
                      ("honest", "dishonest"), ("nice", "awful")]
AGREE = "How much do you personally agree with the following statement?\n\n\n\n\n\n"
DIFFERENTIAL = ("Please click on the number that best describes your personal opinion of the "
                "following group.\n\n\n\n\n\n")


def campaign_text(name):
    return ("Kampanjen " + name + " starter også nå opp i Velmora der muslimske familier i Velmora ønsker å "
            "invitere nordmenn hjem til seg selv på en hyggelig tekopp. Kampanjen har til hensikt å introdusere "
            "nordmenn for muslimsk kultur og familieliv ved å bringe disse gruppene sammen ved at norske muslimer "
            "inviterer etniske nordmenn hjem på te.\n\nEtter dette studiet kan du velge å melde deg på med ditt "
            "navn, telefonnummer og epost. Kunne du tenkt deg å melde deg på? \n")


def screens(field_build):
    s = {}

    def add(screen):
        s[screen.name] = screen

    add(Screen("Experimental condition", "single", NEVER, [" ", "Experimental condition:\n"], 0, 264,
               options=[str(k) for k in range(1, 9)]))
    add(Screen("General introduction", "message", 5000, [
        "Start",
        "Dear participant,\n\nfirst of all: thank you for helping with this study.\n\nWe are investigating the "
        "relations between various population groups in Norway. This study is about people who come from families "
        "with a long-term Norwegian background (short: \"Norwegians\"), and people who come from families with a "
        "long-term Muslim background (short: \"Muslims\").\n\nThe study is conducted by the University of Velmora "
        "for scientific purposes. Your answers will be treated strictly confidentially."], 268, 272))
    add(Screen("--- Part 1 ---", "title", 5000, ["Continue", "Part 1"], 25044, 25048))
    add(Screen("IAT Intro", "message", 20000, [
        "Continue",
        "On the next screens you will see words and names. The following words and names will be used (please "
        "read the list thoroughly before you continue):\n\n\nPLEASANT WORDS:\n\tFamily, Gift, Health, Love, Lucky, "
        "Paradise\n\nUNPLEASANT WORDS:\n\tCancer, Evil, Grief, Pollute, Sickness, Tragedy\n\nMUSLIM NAMES:\n\t"
        "Ahmed, Fatima, Halima, Hussein, Khadija, Mohammed\n\nNORWEGIAN NAMES:\n\tAre, Frida, Halvor, Helene, "
        "Kristin, Martin\n"], 276, 280))
    add(Screen("--- Part 2 ---", "title", 5000, ["Continue", "Part 2"], 25052, 25056))
    add(Screen("Thermo (relative)", "items", 30000, [
        "Continue",
        "Imagine a thermometer that describes your personal feelings as a temperature between 00° = \"\"cold or "
        "unfavorable\"\", and 99° = \"\"warm or favorable.\"\"\n\nTowards which group are you more likely to have "
        "the following feelings?\n\n\n\n\n\n"], 25212, 25220,
        anchors=("Muslims", "Norwegians"), points=11,
        items=["00° (cold or unfavorable)\n", "99° (warm or favorable)\n"]))
    add(Screen("Semantic differential (relative)", "items", 30000, [
        "Continue",
        "In your personal opinion, which group is better described by the following attribute?\n\n\n\n\n\n"],
        25228, 25268, anchors=("Muslims", "Norwegians"), points=SCALE_7,
        items=[w + "\n" for pair in DIFFERENTIAL_PAIRS for w in pair]))
    add(Screen("Prejudice scale (relative)", "items", 30000, [
        "Continue", "Please indicate your personal preference.\n\n\n\n\n\n"], 25308, 25320,
        anchors=("Muslim", "Norwegian"), points=SCALE_7,
        items=["If I were to have a romantic relationship with someone, then that person should be a ...\n",
               "If I were to have children with someone, then that person should be a ...\n",
               "If someone married into my family, then that person should be a ...\n"]))
    for group, answer in (("Muslims", 25068), ("Norwegians", 25076)):
        add(Screen("Thermo (%s)" % group, "single", 30000, [
            "Continue",
            "Please select the temperature that best describes your personal feelings towards %s:\n" % group.upper()],
            answer, answer + 4, options=THERMOMETER))
    for group, answer in (("Muslims", 25084), ("Norwegians", 25124)):
        add(Screen("Semantic differential (%s)" % group, "pairs", 30000, ["Continue", DIFFERENTIAL],
                   answer, answer + 20, subject=group + "\n\n", points=SCALE_7, items=DIFFERENTIAL_PAIRS))
    for group, answer in (("Muslim", 25164), ("Norwegian", 25188)):
        add(Screen("Prejudice scale (%ss)" % group, "items", 30000, ["Continue", AGREE], answer, answer + 12,
                   anchors=("strongly disagree", "completely agree"), points=SCALE_7,
                   items=["In principle, I could imagine to have a romantic relationship with a %s.\n" % group,
                          "In principle, I could imagine myself having children with a %s.\n" % group,
                          "I would not mind if a %s married into my family.\n" % group]))
    add(Screen("--- Concluding questions ---", "title", 5000, ["Continue", "Concluding questions"], 25060, 25064))
    add(Screen("Gender", "single", 30000, ["Continue", "Are you ...\n"], 25332, 25336, options=["female", "male"]))
    add(Screen("Age", "entry", NEVER, ["Continue", "Your age (years):\n"], 25340, 25469, digits_only=True))
    add(Screen("Norwegian?", "single", 30000, ["Continue", "Are you Norwegian citizen?\n"], 25473, 25477,
               options=["no", "yes"]))
    add(Screen("Muslim?", "single", 30000, ["Continue", "Are you Muslim?\n"], 25481, 25485, options=["no", "yes"]))
    add(Screen("Job", "entry", NEVER, [
        "Continue", "What is your current profession? (e.g., student, factory worker, ...)\n"], 25489, 25618))
    add(Screen("English", "items", 30000, [
        "Continue",
        "This study is in English, which is probably not your native language. How easy or difficult was the use "
        "of the English language for you in this study?\n\n\n\n\n\n"], 25622, 25626,
        anchors=("very difficult", "very easy"), points=SCALE_7, items=[" \n"]))
    add(Screen("Introduction behavioral intention", "message", 5000, [
        "Fortsett",
        "Til slutt har vi to spørsmål på norsk som vi ble bedt om å legge til dette programmet. Etterpå er du "
        "ferdig."], 284, 288))
    add(Screen("Kanvoli", "single", 30000, ["Fortsett", campaign_text("Mirelo" if field_build else "Kanvoli")],
               25630, 25634,
               options=["svært sannsynlig", "noe sannsynlig", "noe usannsynlig", "svært usannsynlig"]))
    add(Screen("Weekdays", "multi", 1000, [
        "Fortsett", "Velg alle de ukedagene du kunne tenkt deg å drikke te hos en muslimsk familie: \n"],
        25638, 25670, options=["Mandag", "Tirsdag", "Onsdag", "Torsdag", "Fredag", "Lørdag", "Søndag"]))
    add(Screen("Goodbye screen", "message", 5000, [
        "Exit program", "Now you have reached the end of the study.\n\nThank you once more for participating!"],
        25674, 25678))
    return s


# ---- IAT ----

WORDS = {
    "muslim": ["Ahmed", "Hussein", "Mohammed", "Fatima", "Halima", "Khadija"],
    "norwegian": ["Are", "Halvor", "Martin", "Frida", "Helene", "Kristin"],
    "pleasant": ["Family", "Gift", "Health", "Love", "Lucky", "Paradise"],
    "unpleasant": ["Cancer", "Evil", "Grief", "Pollute", "Sickness", "Tragedy"],
}
CATEGORY_OF = {word: category for category, words in WORDS.items() for word in words}

# What a label on the screen puts on its key.
LABELS = {
    "MUSLIM": {"muslim"}, "NORWEGIAN": {"norwegian"}, "PLEASANT": {"pleasant"}, "UNPLEASANT": {"unpleasant"},
    "MUSLIM\nor\nPLEASANT": {"muslim", "pleasant"}, "MUSLIM\nor\nUNPLEASANT": {"muslim", "unpleasant"},
    "NORWEGIAN\nor\nPLEASANT": {"norwegian", "pleasant"}, "NORWEGIAN\nor\nUNPLEASANT": {"norwegian", "unpleasant"},
    "(anything else)": None,  # everything the other key does not take
}

HEADERS = ("Press \"D\" if:\n", "Press \"K\" if:\n")
INSTRUCTION = ("Read the labels.\n\nKeep your index fingers on the keys \"D\" and \"K\", so that you can respond "
               "quickly.\n\nErrors (red \"X\") must be corrected. Go as fast as you can, do not worry if you make a "
               "few mistakes.\n\nStart by pressing the spacebar.")

KEY_D, KEY_K = 0, 1
M, N, P, U = "muslim", "norwegian", "pleasant", "unpleasant"
MP, MU, NP, NU = "MUSLIM\nor\nPLEASANT", "MUSLIM\nor\nUNPLEASANT", "NORWEGIAN\nor\nPLEASANT", "NORWEGIAN\nor\nUNPLEASANT"
ELSE = "(anything else)"

# Block number: (title, left label, right label, n, quarters).
_BLOCKS = [
    ("IAT Mus - Nor (Practice)", "MUSLIM", "NORWEGIAN", 24, (M, N, M, N)),
    ("IAT Nor - Mus (Practice)", "NORWEGIAN", "MUSLIM", 24, (N, M, N, M)),
    ("IAT Pls - Upl (Practice)", "PLEASANT", "UNPLEASANT", 24, (P, U, P, U)),
    ("IAT Upl - Pls (Practice)", "UNPLEASANT", "PLEASANT", 24, (U, P, U, P)),
    ("IAT MusPls - Other (Practice)", MP, ELSE, 48, (M, N, P, U)),
    ("IAT MusUpl - Other (Practice)", MU, ELSE, 48, (M, N, U, P)),
    ("IAT NorPls - Other (Practice)", NP, ELSE, 48, (N, M, P, U)),
    ("IAT NorUpl - Other (Practice)", NU, ELSE, 48, (N, M, U, P)),
    ("IAT MusPls - Other", MP, ELSE, 48, (M, N, P, U)),
    ("IAT MusUpl - Other", MU, ELSE, 48, (M, N, U, P)),
    ("IAT NorPls - Other", NP, ELSE, 48, (N, M, P, U)),
    ("IAT NorUpl - Other", NU, ELSE, 48, (N, M, U, P)),
    ("IAT MusPls - NorUpl (Practice)", MP, NU, 48, (M, N, P, U)),
    ("IAT MusUpl - NorPls (Practice)", MU, NP, 48, (M, N, U, P)),
    ("IAT NorPls - MusUpl (Practice)", NP, MU, 48, (N, M, P, U)),
    ("IAT NorUpl - MusPls (Practice)", NU, MP, 48, (N, M, U, P)),
    ("IAT MusPls - NorUpl", MP, NU, 48, (M, N, P, U)),
    ("IAT MusUpl - NorPls", MU, NP, 48, (M, N, U, P)),
    ("IAT NorPls - MusUpl", NP, MU, 48, (N, M, P, U)),
    ("IAT NorUpl - MusPls", NU, MP, 48, (N, M, U, P)),
]

ARRAYS = ("FirstKey", "OnsetTick", "FirstLatency", "CorrectionLatency", "TrialOrder", "CorrectKey", "FirstCorrect")
IAT_AREA = 292


class Block:
    def __init__(self, number):
        self.number = number
        self.title, self.left, self.right, self.n, quarters = _BLOCKS[number - 1]
        repeat = self.n // 24
        self.stimuli = [w for category in quarters for w in WORDS[category] * repeat]
        q = self.n // 4
        self.correct_keys = [KEY_D if (s // q) % 2 == 0 else KEY_K for s in range(self.n)]
        self.start = IAT_AREA + sum(28 * (_BLOCKS[b][3] + 1) for b in range(number - 1))

    def array(self, name):
        return self.start + 4 * (self.n + 1) * ARRAYS.index(name)

    @property
    def size(self):
        return 28 * (self.n + 1)

    def __repr__(self):
        return "block %d %r" % (self.number, self.title)


BLOCKS = {k: Block(k) for k in range(1, 21)}
assert BLOCKS[9].array("TrialOrder") == 9364 and BLOCKS[9].array("FirstCorrect") == 9756
assert BLOCKS[20].start + BLOCKS[20].size == 25044


def right_key(left_label, right_label, word):
    """The key a word belongs on, from the labels the screen shows."""
    category = CATEGORY_OF[word]
    left, right = LABELS[left_label], LABELS[right_label]
    if left is not None and category in left:
        return KEY_D
    if right is None or category in right:
        return KEY_K
    raise ValueError("%r fits neither %r nor %r" % (word, left_label, right_label))


# ---- Conditions ----

IAT_ORDER = {
    1: [1, 2, 3, 4, 15, 19, 16, 20, 5, 9, 6, 10, 7, 11, 8, 12],
    2: [2, 1, 3, 4, 13, 17, 14, 18, 7, 11, 8, 12, 5, 9, 6, 10],
    3: [1, 2, 4, 3, 16, 20, 15, 19, 6, 10, 5, 9, 8, 12, 7, 11],
    4: [2, 1, 4, 3, 14, 18, 13, 17, 8, 12, 7, 11, 6, 10, 5, 9],
    5: [1, 2, 3, 4, 5, 9, 6, 10, 7, 11, 8, 12, 13, 17, 14, 18],
    6: [2, 1, 3, 4, 7, 11, 8, 12, 5, 9, 6, 10, 15, 19, 16, 20],
    7: [1, 2, 4, 3, 6, 10, 5, 9, 8, 12, 7, 11, 14, 18, 13, 17],
    8: [2, 1, 4, 3, 8, 12, 7, 11, 6, 10, 5, 9, 16, 20, 15, 19],
}

_TR, _SR, _PR = "Thermo (relative)", "Semantic differential (relative)", "Prejudice scale (relative)"
_TM, _TN = "Thermo (Muslims)", "Thermo (Norwegians)"
_SM, _SN = "Semantic differential (Muslims)", "Semantic differential (Norwegians)"
_PM, _PN = "Prejudice scale (Muslims)", "Prejudice scale (Norwegians)"
_RATINGS_1_3 = [_TR, _SR, _PR, _TM, _TN, _SM, _SN, _PM, _PN]
_RATINGS_2_4 = [_TR, _SR, _PR, _TN, _TM, _SN, _SM, _PN, _PM]
_RATINGS_5_7 = [_TM, _TN, _SM, _SN, _PM, _PN, _TR, _SR, _PR]
_RATINGS_6_8 = [_TN, _TM, _SN, _SM, _PN, _PM, _TR, _SR, _PR]
RATING_ORDER = {1: _RATINGS_1_3, 3: _RATINGS_1_3, 2: _RATINGS_2_4, 4: _RATINGS_2_4,
                5: _RATINGS_5_7, 7: _RATINGS_5_7, 6: _RATINGS_6_8, 8: _RATINGS_6_8}

SAVE, CLOSE = "save", "close"


def sequence(condition):
    """Steps 1 to 42 of a condition: screen names, block numbers, SAVE, CLOSE."""
    steps = ["General introduction", "--- Part 1 ---", "IAT Intro"]
    steps += IAT_ORDER[condition]
    steps += ["--- Part 2 ---"] + RATING_ORDER[condition]
    steps += ["--- Concluding questions ---", "Gender", "Age", "Norwegian?", "Muslim?", "Job", "English",
              "Introduction behavioral intention", "Kanvoli", "Weekdays", SAVE, "Goodbye screen", CLOSE]
    assert len(steps) == 42
    return steps

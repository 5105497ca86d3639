#include "export/report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "content/counterbalancing.h"
#include "content/iat_content.h"

namespace L = RecordLayout;

namespace {

// [SECTION] Summaries kept per record

constexpr int kPositions = kIatStepsPerCondition;   // blocks a condition runs
constexpr uint32_t kSessionSecondsMax = 3 * 3600;   // longer sessions share the last bin
// D bins 0.001 wide. One part of a D is at most sqrt(n - 1) for n pooled
// trials (two blocks of 48: under 9.75), so every D lies inside +-10.
constexpr double kDLowest = -10.0, kDStep = 0.001;
constexpr size_t kDBins = 20000;

struct BlockSummary {
  uint64_t Presented = 0, Answered = 0, Errors = 0, Slow = 0, NoLatency = 0;
  Histogram Latency{kSlowLimitMs + 1};  // the latencies the scores use, 1 ms bins
};

struct ScoreSummary {
  uint64_t WithD = 0, WithoutD = 0, FastFlagged = 0;
  double Sum = 0, Min = 0, Max = 0;
  Histogram Bins{kDBins};
};

struct ConditionSummary {
  uint64_t Complete = 0, Incomplete = 0, Copies = 0, FastFlagged = 0;
  uint64_t Total() const { return Complete + Incomplete; }
};

struct FlaggedScore {
  bool HasD, FastFlag;
  double D;
  uint32_t Fast, Used;
  std::string Reason;
};

struct FlaggedParticipant {
  uint64_t Participant, Record;
  std::string File;
  uint32_t Condition;
  bool FastFlag;
  uint32_t Fast, Used;
  FlaggedScore Scores[kScoreCount];
};

struct FileCount {
  std::string Path;
  uint64_t Records;
};

size_t DBin(double d) {
  const double bin = std::floor((d - kDLowest) / kDStep);
  return bin < 0 ? 0 : bin >= kDBins ? kDBins - 1 : static_cast<size_t>(bin);
}
double DOfBin(double bin) { return kDLowest + (bin + 0.5) * kDStep; }

bool Earlier(const ReportDateTime& a, const ReportDateTime& b) {
  const uint16_t x[] = {a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second};
  const uint16_t y[] = {b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second};
  return std::lexicographical_compare(std::begin(x), std::end(x), std::begin(y), std::end(y));
}

}  // namespace

struct ReportBuilder::Summary {
  uint64_t Records = 0, Copies = 0, FastFlagged = 0, WithoutAnyD = 0;
  ConditionSummary Conditions[kConditions];
  std::vector<BlockSummary> Blocks = std::vector<BlockSummary>(kConditions * kPositions);
  std::vector<ScoreSummary> Scores = std::vector<ScoreSummary>(kConditions * kScoreCount);
  Histogram SessionSeconds{kSessionSecondsMax + 1};
  bool HasDates = false;
  ReportDateTime First{}, Last{};
  uint64_t Files = 0;
  std::string LastFile;
  std::vector<FileCount> FileList;
  uint64_t FlaggedTotal = 0;
  std::vector<FlaggedParticipant> Flagged;

  BlockSummary& Block(uint32_t condition, int position) { return Blocks[(condition - 1) * kPositions + position]; }
  const BlockSummary& Block(uint32_t condition, int position) const {
    return Blocks[(condition - 1) * kPositions + position];
  }
  ScoreSummary& Score(uint32_t condition, int score) { return Scores[(condition - 1) * kScoreCount + score]; }
  const ScoreSummary& Score(uint32_t condition, int score) const {
    return Scores[(condition - 1) * kScoreCount + score];
  }

  void AddFile(const char* file);
  void AddBlocks(const ReportRecord& r);
  void AddScores(const ReportRecord& r);
};

// ---- Histogram ------------------------------------------------------------

size_t Histogram::OrderStatistic(uint64_t k) const {
  uint64_t below = 0;
  for (size_t bin = 0; bin < counts_.size(); ++bin) {
    below += counts_[bin];
    if (below > k) return bin;
  }
  return counts_.size() - 1;
}

double Histogram::Quantile(double p) const {
  const double h = static_cast<double>(total_ - 1) * p;
  const uint64_t low = static_cast<uint64_t>(std::floor(h));
  const double x = static_cast<double>(OrderStatistic(low));
  if (low + 1 >= total_) return x;
  return x + (h - static_cast<double>(low)) * (static_cast<double>(OrderStatistic(low + 1)) - x);
}

// ---- Collecting -----------------------------------------------------------

ReportRecord ReportRecordOf(const ResultsRecord& record, const ReportKey& key, const BlockTrials* blocks,
                            const ScoreResult* scores, bool fastFlag) {
  ReportRecord r;
  r.Key = key;
  r.Condition = record.Word(L::ConditionNumber);
  r.Start = {record.Half(L::Time::Year),   record.Half(L::Time::Month),  record.Half(L::Time::Day),
             record.Half(L::Time::Hour),   record.Half(L::Time::Minute), record.Half(L::Time::Second)};
  r.StartTick = record.Word(L::StartTick);
  r.SaveTick = record.Word(L::SaveTick);
  r.Blocks = blocks;
  r.Scores = scores;
  r.FastFlag = fastFlag;
  return r;
}

ReportBuilder::ReportBuilder() : summary_(std::make_unique<Summary>()) {}
ReportBuilder::~ReportBuilder() = default;

// Records of one file arrive together, so a new name starts a new file.
void ReportBuilder::Summary::AddFile(const char* file) {
  if (Files == 0 || LastFile != file) {
    ++Files;
    LastFile = file;
    if (FileList.size() < kFilesListed) FileList.push_back({file, 0});
  }
  if (Files <= kFilesListed) ++FileList.back().Records;
}

void ReportBuilder::Summary::AddBlocks(const ReportRecord& r) {
  if (r.Blocks == nullptr) return;
  for (int position = 0; position < kPositions; ++position) {
    const BlockTrials& trials = r.Blocks[IatBlockOrder[r.Condition][position] - 1];
    BlockSummary& block = Block(r.Condition, position);
    for (uint32_t i = 0; i < trials.Count; ++i) {
      const Trial& t = trials.Trials[i];
      ++block.Presented;
      if (t.Answered()) {
        ++block.Answered;
        block.Errors += t.FirstCorrect == 0;
      }
      if (!t.HasLatency) {
        ++block.NoLatency;
      } else if (t.Latency > kSlowLimitMs) {
        ++block.Slow;
      } else {
        block.Latency.Add(t.Latency);
      }
    }
  }
}

void ReportBuilder::Summary::AddScores(const ReportRecord& r) {
  if (r.Scores == nullptr) return;
  bool flagged = r.FastFlag, anyD = false;
  uint32_t fast = 0, used = 0;
  for (int k = 0; k < kScoreCount; ++k) {
    const ScoreResult& score = r.Scores[k];
    ScoreSummary& summary = Score(r.Condition, k);
    fast += score.Fast;
    used += score.Used;
    flagged = flagged || !score.HasD || score.FastFlag;
    summary.FastFlagged += score.FastFlag;
    if (!score.HasD) {
      ++summary.WithoutD;
      continue;
    }
    anyD = true;
    summary.Min = summary.WithD == 0 ? score.D : std::min(summary.Min, score.D);
    summary.Max = summary.WithD == 0 ? score.D : std::max(summary.Max, score.D);
    ++summary.WithD;
    summary.Sum += score.D;
    summary.Bins.Add(DBin(score.D));
  }
  WithoutAnyD += !anyD;
  if (!flagged) return;
  ++FlaggedTotal;
  if (Flagged.size() == kFlaggedListed) return;
  FlaggedParticipant f{r.Key.Participant, r.Key.Record, r.Key.File, r.Condition, r.FastFlag, fast, used, {}};
  for (int k = 0; k < kScoreCount; ++k) {
    const ScoreResult& s = r.Scores[k];
    f.Scores[k] = {s.HasD, s.FastFlag, s.D, s.Fast, s.Used, s.Reason};
  }
  Flagged.push_back(std::move(f));
}

void ReportBuilder::Add(const ReportRecord& r) {
  if (r.Condition < 1 || r.Condition > static_cast<uint32_t>(kConditions)) return;  // the export checked it
  Summary& s = *summary_;
  ++s.Records;
  s.Copies += r.Copies;
  ConditionSummary& condition = s.Conditions[r.Condition - 1];
  ++(r.Complete ? condition.Complete : condition.Incomplete);
  condition.Copies += r.Copies;
  condition.FastFlagged += r.FastFlag;
  s.FastFlagged += r.FastFlag;
  s.AddFile(r.Key.File);
  if (r.Start.Year != 0) {
    if (!s.HasDates || Earlier(r.Start, s.First)) s.First = r.Start;
    if (!s.HasDates || Earlier(s.Last, r.Start)) s.Last = r.Start;
    s.HasDates = true;
  }
  // The tick counter wraps after 49.7 days; unsigned subtraction spans it.
  if (r.Complete) s.SessionSeconds.Add(static_cast<uint32_t>(r.SaveTick - r.StartTick) / 1000);
  s.AddBlocks(r);
  s.AddScores(r);
}

// ---- Writing: markup --------------------------------------------------------

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters are not allowed in the page; a file name could hold one.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
          out += "&#xFFFD;";
        } else {
          out += c;
        }
    }
  }
  return out;
}

namespace {

// Markup goes out as given; every text from the data goes through Text or
// through HtmlEscape.
// The page is handed on in pieces of up to a buffer's size; a failed
// hand-on is remembered and the rest is dropped.
class Html {
 public:
  Html(ReportBuilder::Sink sink, void* context) : sink_(sink), context_(context) {}
  ~Html() { Flush(); }
  Html(const Html&) = delete;
  Html& operator=(const Html&) = delete;

  void Raw(const char* markup) { Bytes(markup, std::strlen(markup)); }
  void Text(std::string_view text) { Raw(HtmlEscape(text).c_str()); }
  [[gnu::format(printf, 2, 3)]] void Put(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
      std::string text(static_cast<size_t>(length) + 1, '\0');
      std::vsnprintf(text.data(), text.size(), format, again);
      Bytes(text.data(), static_cast<size_t>(length));
    }
    va_end(again);
  }
  bool Flush() {
    if (used_ > 0 && fine_) fine_ = sink_(context_, buffer_, used_);
    used_ = 0;
    return fine_;
  }

 private:
  void Bytes(const char* bytes, size_t size) {
    while (size > 0) {
      if (used_ == sizeof buffer_ && !Flush()) return;
      const size_t room = std::min(size, sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, bytes, room);
      used_ += room;
      bytes += room;
      size -= room;
    }
  }

  ReportBuilder::Sink sink_;
  void* context_;
  char buffer_[16384];
  size_t used_ = 0;
  bool fine_ = true;
};

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  if (text[0] == '-' && std::strspn(text, "-0.") == std::strlen(text)) {
    std::snprintf(text, sizeof text, "%.*f", decimals, 0.0);  // no "-0.000"
  }
  return text;
}

std::string Count(uint64_t value) { return std::to_string(value); }

std::string Percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? "" : Fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1);
}

std::string DateTimeText(const ReportDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.Year, t.Month, t.Day, t.Hour, t.Minute);
  return text;
}

// Okabe-Ito colours: told apart with every common colour-vision deficiency.
constexpr const char* kBlue = "#0072B2";
constexpr const char* kSkyBlue = "#56B4E9";
constexpr const char* kOrange = "#E69F00";
constexpr const char* kGreen = "#009E73";
constexpr const char* kVermillion = "#D55E00";

constexpr const char* kStyle = R"(
body{font-family:"Segoe UI",Arial,"Liberation Sans",sans-serif;color:#111;background:#fff;margin:0 auto;
max-width:940px;padding:16px;line-height:1.4}
h1{font-size:1.6em;margin:.2em 0}h2{font-size:1.3em;border-bottom:2px solid #0072B2;margin-top:1.6em}
h3{font-size:1.05em;margin:1.2em 0 .3em}
nav ul{margin:.2em 0;padding-left:1.2em}a{color:#0072B2}
table{border-collapse:collapse;margin:.4em 0 1em;font-size:.85em}
th,td{border:1px solid #bbb;padding:2px 6px;text-align:right;vertical-align:top}
th{background:#eef3f8}td.text,th.text{text-align:left}
figure{margin:.6em 0;break-inside:avoid;page-break-inside:avoid}
figcaption{font-size:.85em;color:#333}
svg{max-width:100%;height:auto;display:block}
svg text{font-family:inherit;font-size:12px;fill:#111}
svg .small{font-size:10.5px}svg .title{font-size:12.5px;font-weight:bold}
svg .grid{stroke:#ddd;stroke-width:1}svg .axis{stroke:#444;stroke-width:1}
.note{font-size:.9em;color:#333}table.blocks td.text{white-space:nowrap}.next{color:#D55E00;font-weight:bold}
.key{display:inline-block;width:.9em;height:.9em;vertical-align:-.1em;margin:0 .25em 0 .8em;border:1px solid #444}
@page{size:A4;margin:14mm}
@media print{body{max-width:none;padding:0;font-size:10pt}nav{display:none}
table{font-size:7.5pt}th,td{padding:1px 3px}
h2{break-after:avoid;page-break-after:avoid}h3{break-after:avoid;page-break-after:avoid}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}
)";

// ---- Writing: plots -----------------------------------------------------------

// A value axis with round tick steps.
struct Axis {
  double Min, Max, Step;
};

Axis RoundAxis(double low, double high, int ticks) {
  if (!(high > low)) high = low + 1;
  const double raw = (high - low) / ticks;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * magnitude;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (m * magnitude >= raw) {
      step = m * magnitude;
      break;
    }
  }
  return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

// A plot area of an SVG: categories (or a value axis) across, values up.
struct Plot {
  double Left, Top, Width, Height;
  Axis Y;
  int Categories;
  double YAt(double v) const { return Top + Height * (Y.Max - v) / (Y.Max - Y.Min); }
  double Slot() const { return Width / Categories; }
  double XAt(int category) const { return Left + Slot() * (category + 0.5); }
  double Bottom() const { return Top + Height; }
};

void OpenSvg(Html& h, int width, int height, const std::string& id, const std::string& title) {
  h.Put("<svg viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\" role=\"img\" aria-labelledby=\"%s-title\">", width,
        height, width, height, id.c_str());
  h.Put("<title id=\"%s-title\">", id.c_str());
  h.Text(title);
  h.Raw("</title>\n");
}

// The decimals a tick step needs: 0.25 two, 2.5 one, 5 none.
int DecimalsOf(double step) {
  int decimals = 0;
  while (decimals < 3 && std::fabs(step * std::pow(10, decimals) - std::round(step * std::pow(10, decimals))) > 1e-6) {
    ++decimals;
  }
  return decimals;
}

// Grid lines, tick labels and the rotated title of the value axis.
void WriteYAxis(Html& h, const Plot& p, const char* title) {
  const int decimals = DecimalsOf(p.Y.Step);
  for (double v = p.Y.Min; v <= p.Y.Max + p.Y.Step / 1000; v += p.Y.Step) {
    const double y = p.YAt(v);
    h.Put("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", p.Left, y, p.Left + p.Width, y);
    h.Put("<text class=\"small\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", p.Left - 5, y + 4,
          Fixed(v, decimals).c_str());
  }
  h.Put("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", p.Left, p.Top, p.Left, p.Bottom());
  h.Put("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", p.Left, p.Bottom(),
        p.Left + p.Width, p.Bottom());
  const double x = 14, y = p.Top + p.Height / 2;
  h.Put("<text class=\"title\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" transform=\"rotate(-90 %.1f %.1f)\">",
        x, y, x, y);
  h.Text(title);
  h.Raw("</text>\n");
}

void WriteCategoryLabel(Html& h, const Plot& p, int category, const std::string& first, const std::string& second) {
  const double x = p.XAt(category);
  h.Put("<text class=\"small\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>", x, p.Bottom() + 14,
        HtmlEscape(first).c_str());
  if (!second.empty()) {
    h.Put("<text class=\"small\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>", x, p.Bottom() + 27,
          HtmlEscape(second).c_str());
  }
}

void WriteXTitle(Html& h, const Plot& p, double y, const std::string& title) {
  h.Put("<text class=\"title\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">", p.Left + p.Width / 2, y);
  h.Text(title);
  h.Raw("</text>\n");
}

void WriteRect(Html& h, double x, double y, double width, double height, const char* fill, const std::string& tip) {
  h.Put("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" stroke=\"#222\" stroke-width=\"0.6\">",
        x, y, width, std::max(height, 0.0), fill);
  h.Put("<title>%s</title></rect>\n", HtmlEscape(tip).c_str());
}

void WriteLine(Html& h, double x1, double y1, double x2, double y2, const char* colour, double width) {
  h.Put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"%.1f\"/>", x1, y1, x2, y2,
        colour, width);
}

// A box from q1 to q3 with the median across it and whiskers to low and high.
struct Box {
  double Low, Q1, Median, Q3, High;
};

void WriteBox(Html& h, const Plot& p, int category, const Box& b, const char* fill, const std::string& tip) {
  const double x = p.XAt(category), half = std::min(p.Slot() * 0.3, 22.0);
  WriteLine(h, x, p.YAt(b.Low), x, p.YAt(b.Q1), "#222", 1);
  WriteLine(h, x, p.YAt(b.Q3), x, p.YAt(b.High), "#222", 1);
  WriteLine(h, x - half / 2, p.YAt(b.Low), x + half / 2, p.YAt(b.Low), "#222", 1);
  WriteLine(h, x - half / 2, p.YAt(b.High), x + half / 2, p.YAt(b.High), "#222", 1);
  WriteRect(h, x - half, p.YAt(b.Q3), 2 * half, p.YAt(b.Q1) - p.YAt(b.Q3), fill, tip);
  WriteLine(h, x - half, p.YAt(b.Median), x + half, p.YAt(b.Median), "#000", 2.5);
}

void WriteLegendKey(Html& h, const char* colour, const char* text) {
  h.Put("<span class=\"key\" style=\"background:%s\"></span>", colour);
  h.Text(text);
}

// ---- Writing: tables ------------------------------------------------------------

// A table beneath a plot: a header of column names, then rows of cells.
// Bit i of `textColumns` makes column i left-aligned text; the others are numbers.
class TableWriter {
 public:
  TableWriter(Html& h, const char* id, std::initializer_list<const char*> header, uint32_t textColumns = 0,
              const char* tableClass = "")
      : h_(h), textColumns_(textColumns) {
    h_.Put("<table id=\"%s\"%s%s%s><thead><tr>", id, *tableClass ? " class=\"" : "", tableClass,
           *tableClass ? "\"" : "");
    int column = 0;
    for (const char* name : header) {
      h_.Put("<th%s>", IsText(column++) ? " class=\"text\"" : "");
      h_.Text(name);
      h_.Raw("</th>");
    }
    h_.Raw("</tr></thead><tbody>\n");
  }
  ~TableWriter() { h_.Raw("</tbody></table>\n"); }
  void Row(std::initializer_list<std::string> cells) {
    h_.Raw("<tr>");
    int column = 0;
    for (const std::string& cell : cells) {
      h_.Put("<td%s>", IsText(column++) ? " class=\"text\"" : "");
      h_.Text(cell);
      h_.Raw("</td>");
    }
    h_.Raw("</tr>\n");
  }

 private:
  bool IsText(int column) const { return (textColumns_ >> column) & 1; }
  Html& h_;
  uint32_t textColumns_;
};

// ---- Writing: sections ------------------------------------------------------------

using Summary = ReportBuilder::Summary;

constexpr const char* kScoreTitles[kScoreCount] = {
    "Combined IAT (positive: faster with Norwegian and pleasant on one key)",
    "Single-target IAT, Muslims (positive: Muslims associated with pleasant)",
    "Single-target IAT, Norwegians (positive: Norwegians associated with pleasant)",
};

Axis CountAxis(uint64_t highest) {
  Axis axis = RoundAxis(0, static_cast<double>(std::max<uint64_t>(highest, 1)), 5);
  if (axis.Step < 1) axis = {0, std::ceil(axis.Max), 1};
  return axis;
}

void WriteSummarySection(Html& h, const Summary& s) {
  uint64_t complete = 0, incomplete = 0;
  for (const ConditionSummary& c : s.Conditions) {
    complete += c.Complete;
    incomplete += c.Incomplete;
  }
  h.Raw("<section id=\"summary\"><h2>Summary</h2>\n");
  {
    TableWriter t(h, "summary-table", {"", "Number"}, 1);
    t.Row({"Results files", Count(s.Files)});
    t.Row({"Records exported (participants)", Count(s.Records)});
    t.Row({"Complete sessions", Count(complete)});
    t.Row({"Incomplete sessions", Count(incomplete)});
    t.Row({"Copies found (identical records left out)", Count(s.Copies)});
    t.Row({"First session started", s.HasDates ? DateTimeText(s.First) : "unknown"});
    t.Row({"Last session started", s.HasDates ? DateTimeText(s.Last) : "unknown"});
    t.Row({"Flagged: too many fast responses", Count(s.FastFlagged)});
    t.Row({"Without any D score", Count(s.WithoutAnyD)});
  }
  {
    TableWriter t(h, "files", {"Results file", "Records"}, 1);
    for (const FileCount& file : s.FileList) t.Row({file.Path, Count(file.Records)});
  }
  if (s.Files > s.FileList.size()) {
    h.Put("<p class=\"note\">The first %llu of %llu files are listed.</p>\n",
          static_cast<unsigned long long>(s.FileList.size()), static_cast<unsigned long long>(s.Files));
  }
  h.Raw("</section>\n");
}

// The conditions with the fewest participants: the next ones to assign.
std::vector<int> NextConditions(const Summary& s) {
  uint64_t fewest = UINT64_MAX;
  for (const ConditionSummary& c : s.Conditions) fewest = std::min(fewest, c.Total());
  std::vector<int> next;
  for (int c = 0; c < kConditions; ++c) {
    if (s.Conditions[c].Total() == fewest) next.push_back(c + 1);
  }
  return next;
}

void WriteConditionsSection(Html& h, const Summary& s) {
  const std::vector<int> next = NextConditions(s);
  uint64_t most = 0;
  for (const ConditionSummary& c : s.Conditions) most = std::max(most, c.Total());
  std::string list;
  for (int c : next) list += (list.empty() ? "" : ", ") + std::to_string(c);
  const uint64_t fewest = s.Conditions[next.front() - 1].Total();

  h.Raw("<section id=\"conditions\"><h2>Participants per condition</h2>\n<p>Next to even out the rotation: ");
  h.Put("<span class=\"next\" id=\"next-conditions\">condition%s %s</span> (%llu participant%s each; the most in a "
        "condition: %llu).</p>\n",
        next.size() == 1 ? "" : "s", list.c_str(), static_cast<unsigned long long>(fewest), fewest == 1 ? "" : "s",
        static_cast<unsigned long long>(most));
  h.Raw("<figure>");
  const Plot p{70, 24, 810, 210, CountAxis(most), kConditions};
  OpenSvg(h, 900, 300, "conditions-plot", "Participants per condition, complete and incomplete sessions");
  WriteYAxis(h, p, "Participants");
  for (int c = 0; c < kConditions; ++c) {
    const ConditionSummary& n = s.Conditions[c];
    const double x = p.XAt(c) - p.Slot() * 0.3, width = p.Slot() * 0.6;
    const std::string tip = "Condition " + std::to_string(c + 1) + ": " + Count(n.Complete) + " complete, " +
                            Count(n.Incomplete) + " incomplete";
    const double complete = static_cast<double>(n.Complete), total = static_cast<double>(n.Total());
    WriteRect(h, x, p.YAt(complete), width, p.Bottom() - p.YAt(complete), kBlue, tip);
    if (n.Incomplete > 0) WriteRect(h, x, p.YAt(total), width, p.YAt(complete) - p.YAt(total), kOrange, tip);
    h.Put("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>", p.XAt(c), p.YAt(total) - 5,
          Count(n.Total()).c_str());
    if (std::find(next.begin(), next.end(), c + 1) != next.end()) {
      h.Put("<text class=\"title\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" fill=\"%s\">next</text>", p.XAt(c),
            p.YAt(total) - 20, kVermillion);
    }
    WriteCategoryLabel(h, p, c, std::to_string(c + 1), "");
  }
  WriteXTitle(h, p, p.Bottom() + 38, "Condition (chosen on the first screen)");
  h.Raw("</svg>\n<figcaption>");
  WriteLegendKey(h, kBlue, "complete sessions");
  WriteLegendKey(h, kOrange, "incomplete sessions");
  h.Raw("</figcaption></figure>\n");
  {
    TableWriter t(h, "participants-per-condition",
                  {"Condition", "Complete", "Incomplete", "Participants", "Copies left out", "Flagged fast", "Next"});
    for (int c = 0; c < kConditions; ++c) {
      const ConditionSummary& n = s.Conditions[c];
      const bool isNext = std::find(next.begin(), next.end(), c + 1) != next.end();
      t.Row({std::to_string(c + 1), Count(n.Complete), Count(n.Incomplete), Count(n.Total()), Count(n.Copies),
             Count(n.FastFlagged), isNext ? "next" : ""});
    }
  }
  h.Raw("</section>\n");
}

std::string Minutes(double seconds) { return Fixed(seconds / 60, 1); }

void WriteSessionsSection(Html& h, const Summary& s) {
  const Histogram& seconds = s.SessionSeconds;
  h.Raw("<section id=\"sessions\"><h2>Session length</h2>\n");
  if (seconds.Total() == 0) {
    h.Raw("<p>No complete session.</p></section>\n");
    return;
  }
  // Minute bins of a width that gives at most 60 bars; minute 180 holds
  // every session of three hours or more.
  constexpr uint32_t kLastMinute = kSessionSecondsMax / 60;
  uint32_t lowest = kLastMinute, highest = 0;
  uint64_t perMinute[kLastMinute + 1] = {};
  for (size_t bin = 0; bin < seconds.Bins(); ++bin) {
    if (seconds.Count(bin) == 0) continue;
    const uint32_t minute = static_cast<uint32_t>(bin / 60);
    perMinute[minute] += seconds.Count(bin);
    lowest = std::min(lowest, minute);
    highest = std::max(highest, minute);
  }
  // A few sessions of like length still get a scale of ten minutes or more.
  if (highest < lowest + 9) {
    lowest = lowest >= 4 ? lowest - 4 : 0;
    highest = std::min(std::max(highest, lowest + 9), kLastMinute);
  }
  uint32_t width = 1;
  for (uint32_t w : {1u, 2u, 5u, 10u, 15u, 30u}) {
    width = w;
    if ((highest / w - lowest / w + 1) <= 60) break;
  }
  const uint32_t first = lowest / width * width;
  const int bins = static_cast<int>(highest / width - lowest / width + 1);
  std::vector<uint64_t> counts(bins, 0);
  for (uint32_t m = lowest; m <= highest; ++m) counts[(m - first) / width] += perMinute[m];
  const auto label = [&](int bin) {
    const uint32_t from = first + bin * width;
    if (from >= kLastMinute) return std::to_string(kLastMinute) + " or more";
    return std::to_string(from) + " to " + std::to_string(from + width);
  };

  h.Put("<p>Complete sessions, from the program's start to the saving of the results: %llu; median %s min, "
        "quartiles %s and %s min, shortest %s min, longest %s min%s.</p>\n",
        static_cast<unsigned long long>(seconds.Total()), Minutes(seconds.Quantile(0.5)).c_str(),
        Minutes(seconds.Quantile(0.25)).c_str(), Minutes(seconds.Quantile(0.75)).c_str(),
        Minutes(seconds.Quantile(0)).c_str(), Minutes(seconds.Quantile(1)).c_str(),
        highest >= kLastMinute ? " (or more)" : "");
  h.Raw("<figure>");
  uint64_t most = 0;
  for (uint64_t c : counts) most = std::max(most, c);
  const Plot p{70, 16, 810, 200, CountAxis(most), bins};
  OpenSvg(h, 900, 280, "sessions-plot", "Participants by session length in minutes");
  WriteYAxis(h, p, "Participants");
  const int labelEvery = (bins + 11) / 12;
  for (int b = 0; b < bins; ++b) {
    const double x = p.Left + b * p.Slot();
    if (counts[b] > 0) {
      WriteRect(h, x + 0.5, p.YAt(static_cast<double>(counts[b])), p.Slot() - 1,
                p.Bottom() - p.YAt(static_cast<double>(counts[b])), kBlue,
                label(b) + " min: " + Count(counts[b]) + " participants");
    }
    if (b % labelEvery == 0) {
      const uint32_t from = first + b * width;
      h.Put("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", x, p.Bottom(), x,
            p.Bottom() + 4);
      h.Put("<text class=\"small\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%u%s</text>", x, p.Bottom() + 16,
            from, from >= kLastMinute ? "+" : "");
    }
  }
  WriteXTitle(h, p, p.Bottom() + 36,
              "Session length, start to saving (minutes; bars " + std::to_string(width) + " min wide)");
  h.Raw("</svg></figure>\n");
  {
    TableWriter t(h, "session-length", {"Session length (min, from to under)", "Participants"}, 1);
    for (int b = 0; b < bins; ++b) {
      if (counts[b] > 0) t.Row({label(b), Count(counts[b])});
    }
  }
  h.Raw("</section>\n");
}

// "IAT NorPls - MusUpl (Practice)" as "NorPls - MusUpl": the phase has a column of its own.
std::string ShortTitle(uint32_t block) {
  std::string title = iat_content::Block(block).Title;
  if (title.starts_with("IAT ")) title.erase(0, 4);
  if (title.ends_with(" (Practice)")) title.resize(title.size() - 11);
  return title;
}

Box LatencyBox(const Histogram& latency) {
  return {latency.Quantile(0.1), latency.Quantile(0.25), latency.Quantile(0.5), latency.Quantile(0.75),
          latency.Quantile(0.9)};
}

double ErrorRate(const BlockSummary& b) {
  return b.Answered == 0 ? 0 : 100.0 * static_cast<double>(b.Errors) / static_cast<double>(b.Answered);
}

void WriteConditionBlocks(Html& h, const Summary& s, uint32_t condition, const Axis& rateAxis,
                          const Axis& latencyAxis) {
  const uint64_t participants = s.Conditions[condition - 1].Total();
  h.Put("<h3 id=\"blocks-%u\">Condition %u (%llu participant%s)</h3>\n", condition, condition,
        static_cast<unsigned long long>(participants), participants == 1 ? "" : "s");
  if (participants == 0) {
    h.Raw("<p>No participant.</p>\n");
    return;
  }
  h.Raw("<figure>");
  const Plot errors{70, 12, 810, 100, rateAxis, kPositions};
  const Plot latencies{70, 136, 810, 200, latencyAxis, kPositions};
  const std::string id = "blocks-plot-" + std::to_string(condition);
  OpenSvg(h, 900, 400, id, "Condition " + std::to_string(condition) + ": error rate and latency per block");
  WriteYAxis(h, errors, "Errors (%)");
  WriteYAxis(h, latencies, "Latency (ms)");
  for (int position = 0; position < kPositions; ++position) {
    const uint32_t block = IatBlockOrder[condition][position];
    const BlockSummary& b = s.Block(condition, position);
    const char* colour = iat_content::IsTestBlock(block) ? kBlue : kSkyBlue;
    const std::string name = "Block " + std::to_string(block) + " (" + iat_content::Block(block).Title + ")";
    const double rate = ErrorRate(b);
    const double x = errors.XAt(position) - errors.Slot() * 0.3;
    if (b.Answered > 0) {
      WriteRect(h, x, errors.YAt(rate), errors.Slot() * 0.6, errors.Bottom() - errors.YAt(rate), colour,
                name + ": " + Count(b.Errors) + " errors in " + Count(b.Answered) + " first keys");
    }
    if (b.Latency.Total() > 0) {
      const Box box = LatencyBox(b.Latency);
      WriteBox(h, latencies, position, box, colour,
               name + ": median " + Fixed(box.Median, 0) + " ms, quartiles " + Fixed(box.Q1, 0) + " and " +
                   Fixed(box.Q3, 0) + " ms");
    }
    char blockLabel[8];
    std::snprintf(blockLabel, sizeof blockLabel, "B%u", block);
    WriteCategoryLabel(h, latencies, position, std::to_string(position + 1), blockLabel);
  }
  WriteXTitle(h, latencies, latencies.Bottom() + 46,
              "Block in the order the condition runs them (position; B = block number)");
  h.Raw("</svg>\n<figcaption>");
  WriteLegendKey(h, kSkyBlue, "practice block");
  WriteLegendKey(h, kBlue, "test block");
  h.Raw(" &#8212; Errors: first key wrong, in % of the trials with a key. Latency: time to the right key of the "
        "trials up to 10,000 ms; box from the first to the third quartile, line at the median, whiskers from the "
        "10th to the 90th percentile.</figcaption></figure>\n");

  const std::string tableId = "blocks-condition-" + std::to_string(condition);
  TableWriter t(h, tableId.c_str(),
                {"Position", "Block", "Phase", "Trials", "With a key", "Errors", "Error rate (%)",
                 "Latencies to 10 s", "P10 (ms)", "Q1 (ms)", "Median (ms)", "Q3 (ms)", "P90 (ms)", "Over 10 s",
                 "No right key"},
                0b110, "blocks");
  for (int position = 0; position < kPositions; ++position) {
    const uint32_t block = IatBlockOrder[condition][position];
    const BlockSummary& b = s.Block(condition, position);
    const bool any = b.Latency.Total() > 0;
    const Box box = any ? LatencyBox(b.Latency) : Box{};
    auto ms = [any](double v) { return any ? Fixed(v, 0) : std::string(); };
    t.Row({std::to_string(position + 1), std::to_string(block) + " " + ShortTitle(block),
           iat_content::IsTestBlock(block) ? "test" : "practice", Count(b.Presented), Count(b.Answered),
           Count(b.Errors), Percent(b.Errors, b.Answered), Count(b.Latency.Total()), ms(box.Low), ms(box.Q1),
           ms(box.Median), ms(box.Q3), ms(box.High), Count(b.Slow), Count(b.NoLatency)});
  }
}

void WriteBlocksSection(Html& h, const Summary& s) {
  double highestRate = 10, highestLatency = 1000;
  for (const BlockSummary& b : s.Blocks) {
    highestRate = std::max(highestRate, ErrorRate(b));
    if (b.Latency.Total() > 0) highestLatency = std::max(highestLatency, b.Latency.Quantile(0.9));
  }
  h.Raw("<section id=\"blocks\"><h2>Errors and latencies per block</h2>\n"
        "<p>Every condition runs its sixteen IAT blocks in its own order; each plot shows them in that order, "
        "practice and test blocks told apart. The scales are the same in every condition.</p>\n");
  const Axis rateAxis = RoundAxis(0, highestRate, 4), latencyAxis = RoundAxis(0, highestLatency, 5);
  for (uint32_t condition = 1; condition <= static_cast<uint32_t>(kConditions); ++condition) {
    WriteConditionBlocks(h, s, condition, rateAxis, latencyAxis);
  }
  h.Raw("</section>\n");
}

// Quartiles of D from its 0.001-wide bins, kept inside the exact extremes.
Box DBox(const ScoreSummary& score) {
  auto at = [&](double p) { return std::clamp(DOfBin(score.Bins.Quantile(p)), score.Min, score.Max); };
  return {score.Min, at(0.25), at(0.5), at(0.75), score.Max};
}

std::string DText(bool has, double d) { return has ? Fixed(d, 3) : "\u2014"; }

// A flagged participant's triangle, spread sideways a little so that
// neighbours stay apart.
void WriteFlaggedMark(Html& h, const Plot& p, const FlaggedParticipant& f, int score) {
  const double x = p.XAt(static_cast<int>(f.Condition) - 1) +
                   (static_cast<double>(f.Participant * 7 % 13) - 6) * p.Slot() * 0.035;
  const double y = p.YAt(f.Scores[score].D);
  h.Put("<path d=\"M%.1f %.1fl5 8.5h-10z\" fill=\"%s\" stroke=\"#000\" stroke-width=\"0.6\">", x, y - 5.5,
        kVermillion);
  h.Put("<title>Participant %llu (record %llu of ", static_cast<unsigned long long>(f.Participant),
        static_cast<unsigned long long>(f.Record));
  h.Text(f.File);
  h.Put("): D = %s</title></path>\n", Fixed(f.Scores[score].D, 3).c_str());
}

void WriteScoresSection(Html& h, const Summary& s) {
  double lowest = -1, highest = 1;
  for (const ScoreSummary& score : s.Scores) {
    if (score.WithD == 0) continue;
    lowest = std::min(lowest, score.Min);
    highest = std::max(highest, score.Max);
  }
  const Axis axis = RoundAxis(lowest, highest, 8);
  h.Raw("<section id=\"scores\"><h2>D scores</h2>\n"
        "<p>D by the improved scoring algorithm, as in scores.csv. Box from the first to the third quartile (from "
        "0.001-wide bins), line at the median, whiskers to the lowest and highest D. Triangles: flagged "
        "participants (listed below).</p>\n");
  for (int k = 0; k < kScoreCount; ++k) {
    h.Put("<h3 id=\"d-%s\">", ScoreNames[k]);
    h.Text(kScoreTitles[k]);
    h.Raw("</h3>\n<figure>");
    const Plot p{70, 12, 810, 220, axis, kConditions};
    const std::string id = std::string("d-plot-") + ScoreNames[k];
    OpenSvg(h, 900, 300, id, std::string("D scores by condition: ") + kScoreTitles[k]);
    WriteYAxis(h, p, "D (SD units)");
    h.Put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#000\" stroke-dasharray=\"4 3\"/>\n",
          p.Left, p.YAt(0), p.Left + p.Width, p.YAt(0));
    for (uint32_t c = 1; c <= static_cast<uint32_t>(kConditions); ++c) {
      const ScoreSummary& score = s.Score(c, k);
      if (score.WithD > 0) {
        const Box box = DBox(score);
        WriteBox(h, p, static_cast<int>(c) - 1, box, kGreen,
                 "Condition " + std::to_string(c) + ": median D " + Fixed(box.Median, 3) + ", n = " +
                     Count(score.WithD));
      }
      WriteCategoryLabel(h, p, static_cast<int>(c) - 1, std::to_string(c), "n = " + Count(score.WithD));
    }
    for (const FlaggedParticipant& f : s.Flagged) {
      if (f.Scores[k].HasD) WriteFlaggedMark(h, p, f, k);
    }
    WriteXTitle(h, p, p.Bottom() + 46, "Condition (n = participants with this D)");
    h.Raw("</svg>\n<figcaption>");
    WriteLegendKey(h, kGreen, "D of the condition's participants");
    h.Put("<span style=\"color:%s\"> &#9650;</span> flagged participant</figcaption></figure>\n", kVermillion);
    const std::string tableId = std::string("d-") + ScoreNames[k] + "-table";
    TableWriter t(h, tableId.c_str(),
                  {"Condition", "With D", "Without D", "Mean", "Lowest", "Q1", "Median", "Q3", "Highest",
                   "Fast flag"});
    for (uint32_t c = 1; c <= static_cast<uint32_t>(kConditions); ++c) {
      const ScoreSummary& score = s.Score(c, k);
      const bool any = score.WithD > 0;
      const Box box = any ? DBox(score) : Box{};
      t.Row({std::to_string(c), Count(score.WithD), Count(score.WithoutD),
             DText(any, score.Sum / static_cast<double>(std::max<uint64_t>(score.WithD, 1))), DText(any, box.Low),
             DText(any, box.Q1), DText(any, box.Median), DText(any, box.Q3), DText(any, box.High),
             Count(score.FastFlagged)});
    }
  }
  h.Raw("</section>\n");
}

std::string FastText(uint32_t fast, uint32_t used) {
  return Percent(fast, used) + " % of " + Count(used) + " scored trials under " + std::to_string(kFastLimitMs) +
         " ms";
}

std::string WhyFlagged(const FlaggedParticipant& f) {
  std::string why;
  auto add = [&why](const std::string& text) { why += (why.empty() ? "" : "; ") + text; };
  if (f.FastFlag) add("fast: " + FastText(f.Fast, f.Used));
  for (int k = 0; k < kScoreCount; ++k) {
    const FlaggedScore& score = f.Scores[k];
    if (!score.HasD) add(std::string(ScoreNames[k]) + ": no D: " + score.Reason);
    if (score.FastFlag && !f.FastFlag) add(std::string(ScoreNames[k]) + " fast: " + FastText(score.Fast, score.Used));
  }
  return why;
}

void WriteFlaggedSection(Html& h, const Summary& s) {
  h.Put("<section id=\"flagged\"><h2>Flagged participants (%llu)</h2>\n",
        static_cast<unsigned long long>(s.FlaggedTotal));
  h.Put("<p>Listed when more than %u %% of the scored trials (the three scores together, or one score alone) had a "
        "first key under %u ms, or when a D score is empty.</p>\n",
        kFastPercent, kFastLimitMs);
  if (s.FlaggedTotal == 0) {
    h.Raw("<p>No participant is flagged.</p></section>\n");
    return;
  }
  {
    TableWriter t(h, "flagged-table",
                  {"Participant", "Results file", "Record", "Condition", "Combined D", "Muslims D", "Norwegians D",
                   "Why"},
                  0b10000010);
    for (const FlaggedParticipant& f : s.Flagged) {
      t.Row({Count(f.Participant), f.File, Count(f.Record), std::to_string(f.Condition),
             DText(f.Scores[0].HasD, f.Scores[0].D), DText(f.Scores[1].HasD, f.Scores[1].D),
             DText(f.Scores[2].HasD, f.Scores[2].D), WhyFlagged(f)});
    }
  }
  if (s.FlaggedTotal > s.Flagged.size()) {
    h.Put("<p class=\"note\" id=\"flagged-more\">The first %llu of %llu flagged participants are listed; "
          "scores.csv has the flags and reasons of every participant.</p>\n",
          static_cast<unsigned long long>(s.Flagged.size()), static_cast<unsigned long long>(s.FlaggedTotal));
  }
  h.Raw("</section>\n");
}

}  // namespace

bool ReportBuilder::Write(FILE* out) const {
  const auto toFile = [](void* file, const char* bytes, size_t size) {
    return std::fwrite(bytes, 1, size, static_cast<FILE*>(file)) == size;
  };
  return Write(toFile, out) && std::fflush(out) == 0;
}

bool ReportBuilder::Write(Sink sink, void* context) const {
  const Summary& s = *summary_;
  Html h(sink, context);
  h.Raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
        "<title>iatstudy: report of the export</title>\n<style>");
  h.Raw(kStyle);
  h.Raw("</style>\n</head>\n<body>\n<header><h1>iatstudy: report of the export</h1>\n");
  h.Put("<p>%llu record%s from %llu results file%s, written by iatstudy-export beside participants.csv, trials.csv "
        "and scores.csv.</p></header>\n",
        static_cast<unsigned long long>(s.Records), s.Records == 1 ? "" : "s",
        static_cast<unsigned long long>(s.Files), s.Files == 1 ? "" : "s");
  h.Raw("<nav><ul><li><a href=\"#summary\">Summary</a></li><li><a href=\"#conditions\">Participants per "
        "condition</a></li><li><a href=\"#sessions\">Session length</a></li><li><a href=\"#blocks\">Errors and "
        "latencies per block</a></li><li><a href=\"#scores\">D scores</a></li><li><a href=\"#flagged\">Flagged "
        "participants</a></li></ul></nav>\n");
  WriteSummarySection(h, s);
  WriteConditionsSection(h, s);
  WriteSessionsSection(h, s);
  WriteBlocksSection(h, s);
  WriteScoresSection(h, s);
  WriteFlaggedSection(h, s);
  h.Raw("</body>\n</html>\n");
  return h.Flush();
}

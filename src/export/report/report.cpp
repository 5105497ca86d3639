#include "export/report/report.h"

#include "export/report/report_sections.h"

ReportBuilder::ReportBuilder(const ExclusionCriteria& criteria) : summary_(std::make_unique<ReportSummary>()) {
  char text[1200];
  DescribeCriteria(criteria, text, sizeof text);
  summary_->Criteria = text;
  summary_->Applied = criteria;
}
ReportBuilder::~ReportBuilder() = default;

void ReportBuilder::Add(const ReportRecord& record) { summary_->Add(record); }

void ReportBuilder::SetFiles(const std::vector<FileCount>& files) { summary_->SetFiles(files); }

void ReportBuilder::SetReliability(ReliabilitySummary reliability) {
  summary_->Reliability = std::move(reliability);
  summary_->Reliability.Given = true;
}

void ReportBuilder::SetIdentity(ReportIdentity identity) { summary_->Identity = std::move(identity); }

bool ReportBuilder::Write(FILE* out) const {
  const auto toFile = [](void* file, const char* bytes, size_t size) {
    return std::fwrite(bytes, 1, size, static_cast<FILE*>(file)) == size;
  };
  return Write(toFile, out) && std::fflush(out) == 0;
}

bool ReportBuilder::Write(Sink sink, void* context) const {
  HtmlWriter h(sink, context);
  WriteReportPage(h, *summary_);
  return h.Flush();
}

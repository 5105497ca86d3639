#pragma once
// report.html: one self-contained page that shows a researcher an export at a
// glance (participants per condition, session lengths, errors and latencies
// per block, the D scores and who was flagged). The plots are inline SVG
// written here; the page loads nothing from anywhere.
//
// The builder takes one call per exported record and keeps summaries only
// (report_summary.h), so its memory and the page's size stay bounded
// whatever the number of records.
#include <cstddef>
#include <cstdio>
#include <memory>

#include "export/analysis/exclusions.h"
#include "export/common/file_names.h"
#include "export/report/html_writer.h"
#include "export/report/report_summary.h"
#include "export/text/buffered_sink.h"


class ReportBuilder {
 public:
  // `criteria`: the exclusion criteria in force, which the page states.
  explicit ReportBuilder(const ExclusionCriteria& criteria = {});
  ~ReportBuilder();
  void Add(const ReportRecord& record);
  // Every results file given and the records exported from it.
  void SetFiles(const std::vector<FileCount>& files);
  // The statistics over all records, once they are computed.
  void SetReliability(ReliabilitySummary reliability);
  // The set the page is written into.
  void SetIdentity(ReportIdentity identity);
  // Writes the whole page; false when the stream reports a write error.
  bool Write(FILE* out) const;
  // The same through a sink that takes the page in pieces; false as soon as
  // the sink reports a failure.
  using Sink = BufferedSink::Sink;
  bool Write(Sink sink, void* context) const;

  // How many flagged participants the page lists by name, and input files.
  static constexpr size_t kFlaggedListed = ReportSummary::kFlaggedListed;
  static constexpr size_t kFilesListed = ReportSummary::kFilesListed;

 private:
  std::unique_ptr<ReportSummary> summary_;
};

#pragma once
// The sections of report.html, from the summaries: participants per
// condition, session lengths, errors and latencies per block, the D scores
// and who was flagged.
#include "export/report/html_writer.h"
#include "export/report/report_summary.h"

// The whole page, from <!DOCTYPE> to </html>.
void WriteReportPage(HtmlWriter& h, const ReportSummary& s);

// The set the page belongs to, in a block of its own under the title
// (report_identity.cpp); nothing when the page belongs to none.
void WriteSetIdentity(HtmlWriter& h, const ReportIdentity& identity);

// "Reliability and validity": psychometrics.csv's statistics, the split
// halves plotted, the correlations with the indices, the flow of records
// and a methods paragraph (report_reliability.cpp).
void WriteReliabilitySection(HtmlWriter& h, const ReportSummary& s);

// "Sessions and timing": the computers and program versions, refresh rates,
// stored minus counter latencies, interrupted sessions and D from the
// counter (report_timing.cpp).
void WriteTimingSection(HtmlWriter& h, const ReportSummary& s);

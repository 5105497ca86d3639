#pragma once
// The columns of participants.csv that come straight from the record: the
// run header and every questionnaire answer and time, in the order of the
// study (the nine rating screens in one fixed order, whatever the
// condition's order was).
#include <cstddef>
#include <cstdint>

#include "export/text/csv.h"
#include "results/results_record.h"

enum class FieldKind : uint8_t {
  Word,      // unsigned 32-bit
  Signed,    // signed 32-bit
  Half,      // unsigned 16-bit
  Text,      // text buffer of the record in the PC's code page, NUL-terminated
  Date,      // the LocalTime structure as YYYY-MM-DD
  Clock,     // the LocalTime structure as HH:MM:SS
  Duration,  // SaveTick - StartTick, wrapping like the tick counter
};

struct RecordColumn {
  const char* Name;
  FieldKind Kind;
  uint32_t Offset;
  uint32_t Size;  // text buffers only
};

extern const RecordColumn RecordColumns[];
extern const size_t RecordColumnCount;

// `codePage`: the one the PC stored typed text in.
void WriteRecordColumn(CsvWriter& csv, const ResultsRecord& record, const RecordColumn& column, uint32_t codePage);

// Whether the screen a column belongs to was reached, for a record of an
// incomplete run (one whose later screens are all zero). A shown
// questionnaire screen stores the answer's message time minus the tick at
// which it was shown in its time slot, so a screen (or each item of a
// series) with every time slot 0 was never shown; the saving step was
// reached when SaveTick is set. Columns of the run header are always
// reached; every column past it has its screen in the table (checked when
// compiling), so a new screen's columns need their entry there.
bool ColumnReached(const ResultsRecord& record, const RecordColumn& column);

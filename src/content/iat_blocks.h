#pragma once
// The twenty IAT blocks, in the order their result arrays lie in the results
// record: IatBlocks[k - 1] is block k.
#include "engine/screen_record.h"
#include "results/record_layout.h"

extern const IatBlockRecord IatBlocks[RecordLayout::IatBlockCount];

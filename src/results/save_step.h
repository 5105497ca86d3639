#pragma once
// The step that appends the results record to results.bin and results.txt.
void SaveResultsStep();

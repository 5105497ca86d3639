#pragma once
// The step that appends the results record to results.bin and results.txt.

// A step without a screen: stamps SaveTick, appends both files in the
// working folder (or a folder the user picks when that fails), restores the
// working folder and arms the next step at once. Both files get one complete
// record each, or are left as they were and the record goes whole to a
// folder the user picks. With sealed saving on (engine/sealed_saving.h) the
// record goes sealed to results.sealed alone, by the same rules. When the
// record went to another folder, the session log is moved there with it.
void SaveResultsStep();

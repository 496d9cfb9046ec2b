/*
 * One record for the whole program, in which a noted refusal outlasts a later successful file
 * write until BeginRunRecord clears both flags.
 */
#include "run/production/RunExitStatus.h"

namespace {

struct RunRecord {
  bool filesWritten = false;
  bool refused = false;
};
RunRecord gRecord;

}  // namespace

void BeginRunRecord() { gRecord = {}; }

void NoteRunRefused() { gRecord.refused = true; }

void NoteRunResultFiles(bool allWritten) { gRecord.filesWritten = allWritten; }

int AutoExecuteQuitStatus() { return gRecord.filesWritten && !gRecord.refused ? kExitRunDone : kExitRunNotDone; }

/*
 * Keeps a separate running count for each thread, without a lock.
 */
#include "platform/WorkProgress.h"

namespace tesra {

namespace {

thread_local uint64_t workDone = 0;

} // namespace

void NoteWork(uint64_t bytes) { workDone += bytes; }

uint64_t WorkDone() { return workDone; }

} // namespace tesra

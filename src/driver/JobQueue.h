// The job queue's side of the composition: CommitPendingJob turns it into a queued record.
// Owner thread only.
#pragma once

namespace kestrane {

// Queues the pending job with a copy of the composed bytes and empties the composing buffer.
// False, with the composition left as it is so that it can be tried again, before the first
// BeginComposition, for more bytes than one record carries, and when the list cannot grow.
bool CommitPendingJob();

}  // namespace kestrane

// Standard output as the door's caller connection (internal to the runtime).
#pragma once

// True once a write found standard output's reader gone: in standard
// input/output mode that is the caller's hang-up.
bool StdoutReaderGone();

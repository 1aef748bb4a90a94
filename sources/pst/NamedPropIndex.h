#pragma once

// An index over the named-property maps of the open Outlook files, which libpff otherwise
// searches from the start for every named property of every item it reads: on an offline
// cache that search is most of an export's work.

namespace tw::pst {

// Forgets what the index learnt of every file. Called as a file is opened and closed, so that
// a map freed with its file is never looked up again.
void ForgetNamedPropIndex();

}  // namespace tw::pst

#pragma once

namespace tw {

// Where TZ is unset, names the system's zone file in it (":/etc/localtime", the file the C
// library reads when TZ is unset), so that the zone is read once. Left unset, the C library
// looks at that file again at every conversion to or from local time (mktime, localtime), a
// system call each: reading a card's dates makes several. Qt takes this value for the system's
// zone, as it takes an unset TZ. A zone set by the user is left as it is. Called once, first
// thing in main(), before any thread starts: the environment is the process's.
void ReadLocalZoneOnce();

}  // namespace tw

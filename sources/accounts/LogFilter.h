#pragma once

// The libraries that carry a password (KIO and its HTTP worker, KDAV, KIMAP) print what they
// send when their debug output is turned on, the worker its request headers with it. Once the
// accounts' network side is in use their output is turned off, in this process and in the
// workers it starts, whatever the user's logging rules say.

namespace tw::accounts {

// A category filter here, which no rule can turn back on, and rules appended to
// QT_LOGGING_RULES, which a worker started from now on ranks above its files of rules.
void SilencePasswordLibraries();

}  // namespace tw::accounts

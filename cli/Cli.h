// rs485ctl: the commissioning tasks of the window from the command line.
#pragma once

#include <iosfwd>

namespace Cli {

// Parses the command line, runs the subcommand and returns the exit status.
// Results go to out, errors and the --verbose trace to err.
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace Cli

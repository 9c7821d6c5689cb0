/*
 * Asks the descriptor itself through isatty, so a pipe or file gives false.
 */
#include <unistd.h>

#include "cli/Terminal.h"

namespace Cli {

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace Cli

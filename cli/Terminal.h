// The few things rs485ctl asks of the console, one implementation per platform.
#pragma once

namespace Cli {

// True when standard input is a terminal a person can answer a question on.
bool InputIsTerminal();
// True when standard error is a terminal, where a line may be redrawn in place.
bool ErrorIsTerminal();

}  // namespace Cli

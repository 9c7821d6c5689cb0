#include <iostream>

#include "cli/Cli.h"
#include "cli/CoreTexts.h"
#include "serial/SerialPort.h"

int main(int argc, char** argv) {
    // A time-out, Ctrl+C or a logout that ends rs485ctl leaves no lock behind.
    SerialPort::GiveBackOnTermination();
    Cli::SpeakEnglish();
    return Cli::Run(argc, argv, std::cout, std::cerr);
}

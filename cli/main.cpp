#include <iostream>

#include "cli/Cli.h"

int main(int argc, char** argv) { return Cli::Run(argc, argv, std::cout, std::cerr); }

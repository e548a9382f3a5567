// command_line.h -- the editor's only arguments: --help and --version, each alone.
#pragma once

// True when the arguments are exactly "--help" or "--version": the help or the version line is printed
// on standard output, and status is what the editor ends with (0, or 1 when standard output did not
// take the text). Any other arguments are not used: false, and the editor starts as always.
bool answerInformationRequest(int argc, char** argv, int& status);

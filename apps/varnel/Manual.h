// The manual page and the bash completion of the host program, made from its command table
// and help texts, so that neither can tell another story than "varnel --help".
#pragma once

#include <string>

namespace host {

// The manual page, varnel(1), in the man macros of roff.
std::string ManualPage(const std::string& version);

// A bash completion script for varnel: the commands, their options and the values these take,
// and what each command expects in the places of its arguments.
std::string BashCompletion();

}  // namespace host

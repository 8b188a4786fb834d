// The "KEY=value;" form of ODBC connection strings: quoting a value so that it cannot end its
// entry early, and keeping password values out of logs and failure texts.
#pragma once

#include <string>
#include <vector>

namespace korvel::odbc {

// The value as one entry's value: braced, with every '}' doubled, when it holds ';', '{' or '}'.
std::string quoteValue(const std::string& value);
// The string with the values of PWD and PASSWORD keys (any case, spaces ignored) replaced by
// "***".
std::string maskPasswords(const std::string& connectionString);
// The values of the PWD and PASSWORD keys as the driver reads them (braces removed, "}}" as
// '}'), for masking them wherever else they turn up.
std::vector<std::string> passwordValues(const std::string& connectionString);

}  // namespace korvel::odbc

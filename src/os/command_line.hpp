// Windows hands a child one command line, and the child splits it again (CommandLineToArgvW
// and the C runtime read it by the same rules). These build that line so the child gets back
// exactly the argument list it was given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velko::os {

// One argument, quoted only when it needs to be: empty, or holding a blank or a quote.
std::wstring quote_argument(std::wstring_view argument);

// argv[0] then the quoted arguments. argv[0] is read by other rules (everything up to the next
// quote, no escapes), so it is put in quotes as it is; a program path cannot hold a quote.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

}  // namespace velko::os

// The lines a script starts and ends with, as mariadb-dump writes them: whatever the session
// that loads it (its character set, sql_mode, time zone, checks), the script's statements mean
// what they meant when written: the text is UTF-8 (SET NAMES utf8mb4), the sql_mode is the
// tool's own (no NO_BACKSLASH_ESCAPES or ANSI_QUOTES, under which an escaped value could end
// its literal early and the rest of it run as statements), TIMESTAMP values are UTC, and the
// rows load without foreign-key and unique checks (the rows come from a database that held
// them). The footer gives the loading session its own settings back.
#pragma once

#include <string>
#include <vector>

std::vector<std::u16string> ScriptHeader();
std::vector<std::u16string> ScriptFooter();

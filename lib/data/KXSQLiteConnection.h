#pragma once
// A connection to a SQLite file (made when missing). Statements are prepared once per connection
// and kept; the file is shared with other connections and processes in WAL mode, a writer waiting
// up to the busy time-out for another's lock instead of failing at once.
#include <memory>
#include <string>

#include "data/KXDatabase.h"

std::unique_ptr<IKXDataConnection> KXOpenSQLite(const std::string& AFile);

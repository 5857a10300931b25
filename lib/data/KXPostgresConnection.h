#pragma once
// A connection to a PostgreSQL server through its client library. Statements are prepared on the
// server once per connection and kept; values go as parameters (text, blobs as binary bytea).
// A connection whose server went away says so through Healthy, and the pool opens a new one.
#include <memory>
#include <string>

#include "data/KXDatabase.h"

std::unique_ptr<IKXDataConnection> KXOpenPostgreSQL(const std::string& AConnection);

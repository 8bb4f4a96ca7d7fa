#pragma once
// The migration texts' bytes, generated at build time from migrations/*.sql.

#include <cstddef>

namespace zuvo::local_store::embedded {

extern const char migration_0001_sql[];
extern const std::size_t migration_0001_sql_size;
extern const char migration_0002_sql[];
extern const std::size_t migration_0002_sql_size;

}  // namespace zuvo::local_store::embedded

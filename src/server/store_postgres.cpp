// The PostgreSQL back end (libpq).
#include "server/store.h"

namespace zorax::server {

std::unique_ptr<Store> OpenPostgresStore(const std::string&) {
  throw StoreError("this server was built without PostgreSQL");
}

}  // namespace zorax::server

/*
 * Keeps one database pointer, stored by the setter and null until it is first called.
 */
#include "comm/links/comm_database.h"

namespace {
CDataBase* g_database = nullptr;
}

void CommSetDatabase(CDataBase* database) {
    g_database = database;
}

CDataBase* CommDatabase() {
    return g_database;
}

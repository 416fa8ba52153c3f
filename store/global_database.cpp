/*
 * Defines the one CDataBase instance that every module shares.
 */
#include "store/global_database.h"

CDataBase g_DataBase;

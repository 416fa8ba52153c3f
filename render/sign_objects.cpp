/*
 * Keeps one process-wide database pointer that each accessor reads afresh, and returns 0 for every
 * object while no database is attached. The sign type checks build on this, so without a database
 * the sign counts as neither a character nor a line matrix.
 */
#include "render/sign_objects.h"

#include <atomic>

#include "store/data_base.h"
#include "store/object_ids.h"

namespace sign_objects {

namespace {

// Atomic, so a swap made by AttachDatabase is seen whole; the pointer does not own the database.
std::atomic<CDataBase*> g_attached{nullptr};

uint32_t SignType() {
    CDataBase* db = Database();
    return db != nullptr ? db->Get(dbo::dmsSignType) : 0;
}

}  // namespace

void AttachDatabase(CDataBase* database) {
    g_attached.store(database);
}

CDataBase* Database() {
    return g_attached.load();
}

uint32_t Get(const DbObject& object) {
    CDataBase* db = Database();
    return db != nullptr ? db->Get(object) : 0;
}

uint32_t ReadText(const DbObject& object, uint8_t* out, uint32_t capacity) {
    CDataBase* db = Database();
    return db != nullptr ? db->ReadText(object, out, capacity) : 0;
}

uint32_t ControlMode() {
    CDataBase* db = Database();
    return db != nullptr ? db->Get(dbo::dmsControlMode) : 0;
}

bool IsCharacterMatrix() {
    const uint32_t type = SignType();
    return type == 4 || type == 132;
}

bool IsCharacterOrLineMatrix() {
    const uint32_t type = SignType();
    return type == 4 || type == 5 || type == 132 || type == 133;
}

}  // namespace sign_objects

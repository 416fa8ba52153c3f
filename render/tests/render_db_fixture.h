#pragma once
// A database of its own attached to the surfaces and fonts for the length of a test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/sign_objects.h"
#include "store/data_base.h"
#include "store/object_ids.h"

class RenderDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<CDataBase>(1u << 20);
        sign_objects::AttachDatabase(db.get());
    }
    void TearDown() override { sign_objects::AttachDatabase(nullptr); }

    // Writes that bypass validation, journal and notices.
    void Poke(const DbObject& object, uint32_t value) {
        ASSERT_EQ(db->Set(object, value, kDbReplayFlags), kDbOk) << object.id;
    }
    void PokeString(const DbObject& object, const std::string& bytes) {
        ASSERT_EQ(db->SetText(object, bytes.data(), uint32_t(bytes.size()), kDbReplayFlags), kDbOk)
            << object.id;
    }
    void SetSignType(uint32_t type) { Poke(dbo::dmsSignType, type); }
    void SetControlMode(uint32_t mode) { Poke(dbo::dmsControlMode, mode); }

    std::unique_ptr<CDataBase> db;
};

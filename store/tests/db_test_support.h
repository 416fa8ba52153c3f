/*
 * Provides a gtest fixture that builds a fresh RawDataBase for each test. It wires the database to
 * a recording journal, a recording notify sink and in-memory time registers, then turns notices
 * and validation on. Debug output at trace level 1 is collected in one shared string, and TearDown
 * unhooks it again.
 */
#pragma once
// A database wired to recording stand-ins, with notices and validation on (as after start-up),
// and a capture of the debug output.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/testing/raw_data_base.h"
#include "database/testing/recording_journal.h"
#include "database/testing/recording_notify_sink.h"
#include "runtime/debug_print.h"
#include "store/data_base.h"
#include "store/time_registers.h"

// A function-local static, so the sink lambda and every test share one buffer without a global;
// SetUp and ClearRecords empty it.
inline std::string& CapturedDebug() {
    static std::string text;
    return text;
}

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        CapturedDebug().clear();
        DebugSetSink([](const char* text) { CapturedDebug() += text; });
        DebugSetTraceLevel(1);
        db = std::make_unique<RawDataBase>(PoolSize());
        db->SetJournal(&journal);
        db->SetNotifySink(&sink);
        db->SetTimeRegisters(&registers);
        db->SetNotificationEnabled(true);
        db->SetValidationEnabled(true);
    }
    void TearDown() override {
        DebugSetSink(nullptr);
        DebugSetTraceLevel(0);
    }
    // Virtual so a derived fixture can size the string pool; SetUp calls it before the database
    // exists.
    virtual uint32_t PoolSize() const { return StringPool::kDefaultSize; }

    // Plain writes that bypass validation, journal and notices (test set-up).
    void Poke(uint32_t id, uint32_t width, uint32_t value, DbImage image) {
        // A fatal ASSERT inside a void helper leaves only the helper, so the calling test carries
        // on after a failed poke.
        ASSERT_EQ(db->SetInt(id, width, value, image, kDbReplayFlags), kDbOk);
    }
    void PokeString(uint32_t id, const std::string& text, DbImage image) {
        ASSERT_EQ(db->SetString(id, 4, text.data(), static_cast<uint32_t>(text.size()), image,
                                kDbReplayFlags),
                  kDbOk);
    }
    std::string Read(uint32_t id, DbImage image) {
        uint32_t length = 0;
        // Width 4 is the width of every string object.
        const char* text = db->GetString(id, 4, image, &length);
        return std::string(text, length);
    }
    // Empties all three records, so later expectations see only what happens after this call.
    void ClearRecords() {
        journal.Clear();
        sink.Clear();
        CapturedDebug().clear();
    }

    RecordingJournal journal;
    RecordingNotifySink sink;
    MemoryTimeRegisters registers;
    std::unique_ptr<RawDataBase> db;
};

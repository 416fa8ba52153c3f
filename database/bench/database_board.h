#pragma once
// A board for the database benchmarks: a monitor on a temporary board directory with the system
// drive mounted, and the database task started over journal services the benchmark gives.

#include <cstdint>
#include <memory>

#include "database/database_task.h"
#include "database/files/file_config.h"
#include "database/testing/memory_journal_services.h"
#include "database/testing/raw_data_base.h"
#include "platform/monitor/tests/temp_board.h"
#include "runtime/debug_print.h"
#include "runtime/post_office.h"

inline uint8_t g_benchBootRegister = 0;

struct DatabaseBoard {
    DatabaseBoard() {
        DebugSetSink([](const char*) {});
        monitor = temp.Boot(1u << 20);
        g_FileSystem.Mount(&media, "system drive");
    }
    ~DatabaseBoard() {
        Finish();
        g_FileSystem.Unmount(&media);
        DebugSetSink(nullptr);
    }
    // One boot over the given journal flash; the journal's default geometry, as on the board.
    int Start(MemoryJournalServices& services) {
        Finish();
        db = std::make_unique<RawDataBase>();
        CFile_Config::AttachDatabase(db.get());
        journal = std::make_unique<CFlashDatabase>(db.get(), &services);
        DatabaseTaskConfig config;
        config.media = &media;
        config.driver = &g_FileSystem;
        config.readBootRegister = [] { return g_benchBootRegister; };
        config.writeBootRegister = [](uint8_t value) { g_benchBootRegister = value; };
        task = std::make_unique<CDatabaseTask>(office, *db, *journal, services, config);
        return task->InitDatabase();
    }
    void Finish() {
        task.reset();
        journal.reset();
        CFile_Config::AttachDatabase(nullptr);
        db.reset();
    }

    monitor_test::TempBoard temp;
    std::unique_ptr<monitor::Monitor> monitor;
    FsMedia media;
    PostOffice office;
    std::unique_ptr<RawDataBase> db;
    std::unique_ptr<CFlashDatabase> journal;
    std::unique_ptr<CDatabaseTask> task;
};

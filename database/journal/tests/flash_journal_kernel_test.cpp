// The journal under the kernel: tasks append while the database task runs deletion passes and a
// compaction with its real locks, priorities and sleeps; after a restart every object holds the
// last value its task wrote. Sets of many rows of one string object, in groups that the journal
// takes or refuses, keep what was acknowledged, in RAM, after a restart and after a power cut.

#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/journal/flash_database.h"
#include "database/journal/journal_record.h"
#include "database/journal/monitor_journal_services.h"
#include "database/testing/raw_data_base.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/tests/lambda_threads.h"
#include "platform/kernel/tx_api.h"
#include "platform/monitor/monitor.h"
#include "runtime/debug_print.h"
#include "store/data_base.h"
#include "store/db_write_group.h"
#include "store/kernel_pool_allocator.h"
#include "store/object_ids.h"

namespace flash_journal_kernel_test {
namespace {

class JournalUnderKernel : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/dms-journal-kernel-XXXXXX";
        dir_ = ::mkdtemp(name);
        DebugSetSink([](const char*) {});
        geometry_.fileSize = 0x20000;
        geometry_.compactAbove = 0x3000;
    }
    void TearDown() override {
        kernel_.reset();
        journal_.reset();
        db_.reset();
        monitor_.reset();
        ::nftw(
            dir_.c_str(),
            [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 8,
            FTW_DEPTH | FTW_PHYS);
        DebugSetSink(nullptr);
    }

    void BootBoard(std::optional<monitor::FaultPlan> plan = std::nullopt) {
        journal_.reset();
        db_.reset();
        monitor_.reset();
        monitor::MonitorConfig config;
        config.boardDir = dir_;
        config.flashSize = 1u << 20;
        config.runMonrc = false;
        config.faultPlan = plan;
        monitor_ = std::make_unique<monitor::Monitor>(config);
        ASSERT_TRUE(monitor_->Boot());
        db_ = std::make_unique<RawDataBase>(1u << 16);
        journal_ = std::make_unique<CFlashDatabase>(db_.get(), &services_, geometry_);
        db_->SetJournal(journal_.get());
    }

    void Spawn(const char* name, UINT priority, std::function<void()> body) {
        tasks_.Spawn(name, priority, std::move(body));
    }

    std::string dir_;
    FlashJournalGeometry geometry_;
    MonitorJournalServices services_;
    std::unique_ptr<monitor::Monitor> monitor_;
    std::unique_ptr<RawDataBase> db_;
    std::unique_ptr<CFlashDatabase> journal_;
    LambdaThreads tasks_;
    std::unique_ptr<kernel::Kernel> kernel_;
};

TEST_F(JournalUnderKernel, WritersDuringDeletionPassesAndACompaction) {
    BootBoard();
    constexpr uint32_t kWrites = 2000;
    int writersDone = 0;
    int compactions = 0;
    kernel_ = std::make_unique<kernel::Kernel>();
    kernel_->Start([&](void*) {
        // Start-up: the locks exist, the journal is loaded (first start) and committed.
        ASSERT_TRUE(journal_->CreateMutexes());
        ASSERT_EQ(journal_->Load(), 0);
        ASSERT_EQ(journal_->CommitActiveFile(), 0);
        db_->startupComplete = 1;
        for (uint32_t writer = 0; writer < 2; ++writer) {
            Spawn(writer == 0 ? "writer 0" : "writer 1", 5 + writer, [&, writer] {
                for (uint32_t n = 1; n <= kWrites; ++n) {
                    db_->SetInt(1000 + 8 * writer, 4, n, DbImage::kNv, kDbSkipValidation);
                    db_->SetInt(1004 + 8 * writer, 2, n % 7, DbImage::kNv, kDbSkipValidation);
                    const std::string text = "text " + std::to_string(n);
                    db_->SetString(25792 + 4 * writer, 4, text.data(),
                                   static_cast<uint32_t>(text.size()), DbImage::kNv,
                                   kDbSkipValidation);
                    tx_thread_sleep(1);
                }
                ++writersDone;
            });
        }
        Spawn("Database", 4, [&] {
            journal_->SetCountdown(0);
            while (writersDone < 2 || journal_->State() != CFlashDatabase::kIdle) {
                journal_->ProcessDeletes();
                const char* before = journal_->ActiveFile();
                journal_->StateMachine_Defrag();
                compactions += before != journal_->ActiveFile() ? 1 : 0;
                tx_thread_sleep(100);
            }
            journal_->ProcessDeletes();
        });
    });
    kernel_->RunUntilIdle(100000);
    EXPECT_EQ(writersDone, 2);
    EXPECT_GE(compactions, 2);
    kernel_.reset();

    BootBoard();
    ASSERT_EQ(journal_->Load(), 1);
    for (uint32_t writer = 0; writer < 2; ++writer) {
        EXPECT_EQ(db_->GetInt(1000 + 8 * writer, 4, DbImage::kNv), kWrites);
        EXPECT_EQ(db_->GetInt(1004 + 8 * writer, 2, DbImage::kNv), kWrites % 7);
        uint32_t length = 0;
        const char* text = db_->GetString(25792 + 4 * writer, 4, DbImage::kNv, &length);
        EXPECT_EQ(std::string(text, length), "text " + std::to_string(kWrites));
    }
}

// Tasks set the rows of one string object, one to three rows a set, each set a group that the
// journal takes whole or refuses, while the database task compacts. The journal fills faster
// than the compaction comes round, so sets are refused for want of room while a copy is under
// way, and now and then a value is too long for a record. The strings live in the kernel's byte
// pool, as on the board. A refused set puts its rows back; every row reads the last value
// acknowledged, in RAM and after a restart, and after a power cut the last acknowledged value or
// that of the set under way at the cut.
class StringSetsUnderKernel : public JournalUnderKernel {
protected:
    static constexpr uint32_t kSetters = 3;
    static constexpr uint32_t kRowsEach = 5;
    static constexpr uint32_t kSets = 300;
    static constexpr uint32_t kTooLong = journal::kMaxStringLength + 1;

    using Values = std::vector<std::pair<uint32_t, std::string>>;  // rows and values of a set
    struct Run {
        std::vector<std::string> acked = std::vector<std::string>(kSetters * kRowsEach);
        std::vector<Values> underWay;  // each setter's set that met the power cut
        int written = 0;
        int refusedForRoom = 0;
        int refusedTooLong = 0;
        int compactions = 0;
        bool cut = false;
    };

    void SetUp() override {
        JournalUnderKernel::SetUp();
        geometry_.fileSize = 0x8000;
        geometry_.compactAbove = 0x4000;
        // A copy that spans many ticks, so sets go on while it runs.
        geometry_.copyRecordsPerTick = 2;
    }

    std::string Read(uint32_t row) {
        std::string out(2048, '\0');
        out.resize(db_->ReadText(dbo::eventClassDescription, out.data(),
                                 static_cast<uint32_t>(out.size()), row));
        return out;
    }

    static std::string Describe(const std::string& text) {
        return std::to_string(text.size()) + " octets \"" + text.substr(0, 16) + "\"";
    }
    ::testing::AssertionResult Reads(uint32_t row, const std::string& expected) {
        const std::string now = Read(row);
        if (now == expected) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "row " << row << " reads " << Describe(now)
                                             << ", acknowledged " << Describe(expected);
    }

    // A fresh board, the sets, then the board off (the kernel gone, its pool's blocks back).
    Run SetRows(std::optional<monitor::FaultPlan> plan) {
        ::nftw(
            dir_.c_str(),
            [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 8,
            FTW_DEPTH | FTW_PHYS);
        ::mkdir(dir_.c_str(), 0700);
        BootBoard(plan);
        Run run;
        uint32_t settersDone = 0;
        kernel_ = std::make_unique<kernel::Kernel>();
        kernel_->Start([&](void*) {
            ASSERT_EQ(tx_byte_pool_create(&pool_, "dynamic database", area_.data(),
                                          static_cast<ULONG>(area_.size() * sizeof area_[0])),
                      TX_SUCCESS);
            ASSERT_TRUE(db_->UseStringPool(
                std::make_unique<StringPool>(std::make_unique<KernelPoolAllocator>(&pool_))));
            ASSERT_TRUE(journal_->CreateMutexes());
            ASSERT_EQ(journal_->Load(), 0);
            ASSERT_EQ(journal_->CommitActiveFile(), 0);
            db_->startupComplete = 1;
            for (uint32_t setter = 0; setter < kSetters; ++setter) {
                Spawn("setter", 6, [&, setter] {
                    Set(setter, &run);
                    ++settersDone;
                });
            }
            // The database task, compacting whenever the journal is above its mark (no pause
            // after a compaction).
            Spawn("Database", 4, [&] {
                while (settersDone < kSetters || journal_->State() != CFlashDatabase::kIdle) {
                    journal_->SetCountdown(0);
                    journal_->ProcessDeletes();
                    const char* before = journal_->ActiveFile();
                    journal_->StateMachine_Defrag();
                    run.compactions += before != journal_->ActiveFile() ? 1 : 0;
                    tx_thread_sleep(5);
                }
            });
        });
        kernel_->RunUntilIdle(100000);
        EXPECT_EQ(settersDone, kSetters);
        run.cut = monitor_->GetFlash().PowerCut();
        if (!run.cut) {
            for (uint32_t row = 0; row < run.acked.size(); ++row) {
                EXPECT_TRUE(Reads(row, run.acked[row])) << "in RAM";
            }
        }
        journal_.reset();
        db_.reset();
        kernel_.reset();
        tasks_.Clear();
        return run;
    }

    // One setter's sets of its own rows (setter, setter + kSetters, ...).
    void Set(uint32_t setter, Run* run) {
        uint32_t seed = 0x9E3779B9u * (setter + 1);
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (uint32_t n = 1; n <= kSets && !monitor_->GetFlash().PowerCut(); ++n) {
            const uint32_t count = 1 + next() % 3;
            Values values;
            DbWriteGroup group(*db_);
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t row = setter + kSetters * ((n + k) % kRowsEach);
                const bool tooLong = n % 23 == 0 && k == count - 1;
                std::string text(tooLong ? kTooLong : 1 + next() % 310, ' ');
                for (char& c : text) {
                    c = static_cast<char>(0x20 + next() % 0x5F);
                }
                group.Tag(k);
                ASSERT_EQ(db_->SetText(dbo::eventClassDescription, text.data(),
                                       static_cast<uint32_t>(text.size()), kDbSkipValidation, row),
                          kDbOk);
                values.emplace_back(row, std::move(text));
                // The other setters' sets go on meanwhile.
                tx_thread_relinquish();
            }
            const DbWriteGroup::Outcome outcome = group.Commit();
            if (monitor_->GetFlash().PowerCut()) {
                run->underWay.push_back(std::move(values));
                return;
            }
            if (outcome.result == DbGroupResult::kWritten) {
                ++run->written;
                for (const auto& [row, text] : values) {
                    run->acked[row] = text;
                }
            } else if (outcome.result == DbGroupResult::kTooLong) {
                ++run->refusedTooLong;
                EXPECT_EQ(outcome.tag, count - 1) << "set " << n << " of setter " << setter;
            } else {
                ++run->refusedForRoom;
            }
            for (uint32_t row = setter; row < run->acked.size(); row += kSetters) {
                ASSERT_TRUE(Reads(row, run->acked[row]))
                    << "after set " << n << " of setter " << setter;
            }
            tx_thread_sleep(1);
        }
    }

    // After the restart each row reads its acknowledged value; a set under way at a cut is
    // there whole or not at all.
    void CheckRestart(const Run& run, const std::string& where) {
        BootBoard();
        ASSERT_EQ(journal_->Load(), 1) << where;
        std::vector<bool> settled(run.acked.size(), true);
        for (const Values& set : run.underWay) {
            size_t taken = 0;
            for (const auto& [row, text] : set) {
                settled[row] = false;
                taken += Read(row) == text ? 1 : 0;
                EXPECT_TRUE(Read(row) == text || Reads(row, run.acked[row])) << where;
            }
            EXPECT_TRUE(taken == 0 || taken == set.size())
                << where << ": " << taken << " of the " << set.size() << " rows of a set";
        }
        for (uint32_t row = 0; row < run.acked.size(); ++row) {
            if (settled[row]) {
                EXPECT_TRUE(Reads(row, run.acked[row])) << where;
            }
        }
    }

    TX_BYTE_POOL pool_{};
    std::vector<uint64_t> area_ = std::vector<uint64_t>((1u << 18) / 8);
};

TEST_F(StringSetsUnderKernel, RefusedSetsDuringCompactionsLoseNothingAcknowledged) {
    const Run run = SetRows(monitor::FaultPlan{});
    // The load did what it is for: sets taken and refused both ways, across compactions.
    EXPECT_GT(run.written, 100);
    EXPECT_GT(run.refusedForRoom, 0);
    EXPECT_GT(run.refusedTooLong, 0);
    EXPECT_GE(run.compactions, 2);
    CheckRestart(run, "restart");
}

TEST_F(StringSetsUnderKernel, PowerCutsDuringTheSetsKeepWhatWasAcknowledged) {
    SetRows(monitor::FaultPlan{});
    const uint64_t total = monitor_->GetFlash().ProgrammedBytes();
    ASSERT_GT(total, uint64_t{geometry_.fileSize});
    for (uint64_t i = 1; i <= 24; ++i) {
        const uint64_t cut = total * i / 25 + i;
        const Run run = SetRows(monitor::FaultPlan{cut, i % 2 == 0, static_cast<uint32_t>(i)});
        ASSERT_TRUE(run.cut) << "cut after byte " << cut;
        CheckRestart(run, "cut after byte " + std::to_string(cut));
    }
}

}  // namespace
}  // namespace flash_journal_kernel_test

// Defaults give the factory sign, rewrite the volatile image and keep the installation on reset.

#include "database/factory_defaults.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "database/testing/raw_data_base.h"
#include "store/data_base.h"
#include "store/object_ids.h"
#include "store/write_mode_scope.h"

namespace factory_defaults_test {
namespace {

constexpr DbImage N = DbImage::kNv;
constexpr DbImage V = DbImage::kVolatile;

class FactoryDefaults : public ::testing::Test {
protected:
    void SetUp() override {
        DefaultHooks hooks;
        hooks.monitorVersion = [] { return "MicroMonitor-1.0"; };
        db_set_default_hooks(hooks);
    }
    void TearDown() override { db_set_default_hooks({}); }

    void RunAll(RawDataBase& database, int mode) {
        DbBulkWriteScope scope;
        dms_factory_defaults(database, mode);
        mib2_factory_defaults(database, mode);
        private_factory_defaults(database, mode);
        global_factory_defaults(database, mode);
        for (const auto& [id, value] : kHeader) {
            database.SetInt(id, 4, value, DbImage::kNv, 0);
        }
    }
    void RunVolatile(RawDataBase& database) {
        DbBulkWriteScope scope;
        dms_volatile_defaults(database);
        mib2_volatile_defaults(database);
        private_volatile_defaults(database);
        global_volatile_defaults(database);
    }
    std::string Text(DbImage image, uint32_t id) {
        uint32_t n = 0;
        const char* text = db.GetString(id, 4, image, &n);
        return std::string(text, n);
    }

    // Every row of every named object of an image: integers as numbers, strings as stored.
    std::map<uint32_t, std::string> Snapshot(DbImage image) {
        std::map<uint32_t, std::string> values;
        for (const DbObject& o : dbo::kAll) {
            for (uint32_t row = 0; o.image == image && row < o.rows; ++row) {
                const uint32_t id = o.Row(row);
                values[id] = o.IsString() ? "s:" + Text(image, id)
                                          : std::to_string(db.GetInt(id, o.width, image));
            }
        }
        return values;
    }
    // Gives every row of every named object of an image a value no default has.
    void Scribble(DbImage image) {
        for (const DbObject& o : dbo::kAll) {
            for (uint32_t row = 0; o.image == image && row < o.rows; ++row) {
                const uint32_t id = o.Row(row);
                if (o.IsString()) {
                    db.SetString(id, 4, "old", 3, image, kDbReplayFlags);
                } else {
                    db.SetInt(id, o.width, db.GetInt(id, o.width, image) ^ 0x5A, image,
                              kDbReplayFlags);
                }
            }
        }
    }
    // Ids of the image whose value the defaults set: they replace a scribbled value.
    std::set<uint32_t> WrittenByDefaults(DbImage image) {
        Scribble(image);
        const std::map<uint32_t, std::string> scribbled = Snapshot(image);
        RunAll(db, kDefaultsFirstStart);
        RunVolatile(db);
        std::set<uint32_t> written;
        for (const auto& [id, value] : Snapshot(image)) {
            if (value != scribbled.at(id)) {
                written.insert(id);
            }
        }
        return written;
    }

    // The header words are written by the task after the groups.
    static constexpr std::pair<uint32_t, uint32_t> kHeader[] = {
        {dbo::nvImageVersion.id, 3},
        {dbo::nvImageSize.id, kNvImageSize},
        {dbo::dmsBlockMark.id, 1},
        {dbo::nvBlockStart.Row(0), dbo::dmsBlockMark.id},
        {dbo::dmsBlockSize.id, 48736},
        {dbo::globalBlockMark.id, 1},
        {dbo::nvBlockStart.Row(1), dbo::globalBlockMark.id},
        {dbo::globalBlockSize.id, 46832},
        {dbo::brenBlockMark.id, 1},
        {dbo::nvBlockStart.Row(2), dbo::brenBlockMark.id},
        {dbo::brenBlockSize.id, 3000},
        {dbo::classbBlockMark.id, 1},
        {dbo::nvBlockStart.Row(3), dbo::classbBlockMark.id},
        {dbo::classbBlockSize.id, 72},
        {dbo::fdotBlockMark.id, 1},
        {dbo::nvBlockStart.Row(4), dbo::fdotBlockMark.id},
        {dbo::fdotBlockSize.id, 20},
        {dbo::sixthBlockMark.id, 1},
        {dbo::nvBlockStart.Row(5), dbo::sixthBlockMark.id},
        {dbo::sixthBlockSize.id, 12}};
    RawDataBase db;
};

// A fresh controller is a full-matrix sign of 24 x 16 pixels with no message, no graphic and no
// font yet, that answers to the factory communities.
TEST_F(FactoryDefaults, FirstStartGivesTheFactorySign) {
    RunAll(db, kDefaultsFirstStart);
    RunVolatile(db);
    EXPECT_EQ(db.Get(dbo::dmsSignType), 6u);
    EXPECT_EQ(db.Get(dbo::vmsSignWidthPixels), 24u);
    EXPECT_EQ(db.Get(dbo::vmsSignHeightPixels), 16u);
    EXPECT_EQ(Text(N, dbo::communityNameAdmin.id), "quartermaster");
    EXPECT_EQ(Text(N, dbo::communityNameUser.id), "tamsol");
    for (uint32_t row : {0u, 599u}) {
        EXPECT_EQ(db.Get(dbo::dmsMessageStatus, row), 1u) << "message row not used " << row;
        EXPECT_EQ(Text(N, dbo::dmsMessageMultiString.Row(row)), "") << row;
    }
    for (uint32_t row : {0u, 49u}) {
        EXPECT_EQ(db.Get(dbo::dmsGraphicStatus, row), 1u) << "graphic row not used " << row;
    }
    EXPECT_EQ(db.Get(dbo::fontNumber), 0u);
    // A message shows lit text on a dark sign.
    EXPECT_EQ(db.Get(dbo::defaultBackgroundColor), 0u);
    EXPECT_EQ(db.Get(dbo::defaultForegroundColor), 7u);
}

// The volatile defaults also run over a used image (after a commanded reset): every volatile
// object they set at the first start gets the same value again, zeros and empty strings
// included.
TEST_F(FactoryDefaults, VolatileDefaultsRewriteEveryObjectOfAUsedImage) {
    RunAll(db, kDefaultsFirstStart);
    const std::set<uint32_t> written = WrittenByDefaults(V);
    ASSERT_GT(written.size(), 100u);
    const std::map<uint32_t, std::string> fresh = Snapshot(V);
    Scribble(V);
    RunVolatile(db);
    const std::map<uint32_t, std::string> again = Snapshot(V);
    for (uint32_t id : written) {
        EXPECT_EQ(again.at(id), fresh.at(id)) << "volatile " << id;
    }
}

// NV objects that only a first start writes (rows marked first start): a commanded factory reset
// keeps them. Inclusive id ranges.
struct IdRange {
    uint32_t first, last;
};
// Rows first..last (from 0) of an object.
constexpr IdRange Rows(const DbObject& o, uint32_t first, uint32_t last) {
    return {o.Row(first), o.Row(last) + o.width - 1};
}
// From the first object to the end of the last.
constexpr IdRange Span(const DbObject& first, const DbObject& last) {
    return {first.id, last.End() - 1};
}
constexpr IdRange kFirstStartOnly[] = {
    Span(dbo::dmsSignHeight, dbo::monochromeColor),  // geometry, pixels, pitch, monochromeColor
    Span(dbo::dmsSpare1, dbo::dmsSpare1),
    // message rows 501-600
    Rows(dbo::dmsMessageMultiString, 500, 599),
    Rows(dbo::dmsMessageOwner, 500, 599),
    Rows(dbo::dmsMessageCRC, 500, 599),
    Rows(dbo::dmsMessageBeacon, 500, 599),
    Rows(dbo::dmsMessagePixelService, 500, 599),
    Rows(dbo::dmsMessageRunTimePriority, 500, 599),
    Rows(dbo::dmsMessageStatus, 500, 599),
    // graphics and their blocks (up to the global block)
    {dbo::dmsGraphicNumber.id, dbo::globalBlockMark.id - 1},
    Span(dbo::ifSpeed, dbo::ifSpeed),
    Span(dbo::rs232PortInSpeed, dbo::rs232PortInSpeed),
    // private installation settings
    {dbo::brenIllumBrightnessScaler.id, dbo::storedMessageReference.id - 1},
    {dbo::brenCANBaudRate.id, dbo::switchMessageListSize.id - 1},
    // CHAP texts, time, zone, daylight saving
    Span(dbo::chapName, dbo::chapSecret),
    {dbo::globalTime.id, dbo::maxTimeBaseScheduleEntries.id - 1},
};
bool FirstStartOnly(uint32_t id) {
    for (const IdRange& range : kFirstStartOnly) {
        if (id >= range.first && id <= range.last) {
            return true;
        }
    }
    return false;
}

// Mode 1 over an image where every NV object differs from its default: what the first start set
// returns to its factory value, except the installation (first start only), which is kept.
TEST_F(FactoryDefaults, FactoryResetRewritesAllButTheInstallation) {
    const std::set<uint32_t> written = WrittenByDefaults(N);
    ASSERT_GT(written.size(), 100u);
    const std::map<uint32_t, std::string> fresh = Snapshot(N);
    Scribble(N);
    const std::map<uint32_t, std::string> scribbled = Snapshot(N);
    RunAll(db, kDefaultsFactoryReset);
    const std::map<uint32_t, std::string> reset = Snapshot(N);
    for (uint32_t id : written) {
        EXPECT_EQ(reset.at(id), FirstStartOnly(id) ? scribbled.at(id) : fresh.at(id))
            << "NV " << id;
    }
}

TEST_F(FactoryDefaults, FactoryResetKeepsInstallationAndResetsTheRest) {
    RunAll(db, kDefaultsFirstStart);
    // The installation changes.
    db.Set(dbo::dmsSignType, 3, kDbReplayFlags);
    db.Set(dbo::dmsMessageStatus, 4, kDbReplayFlags, 520);  // row 521 valid
    db.SetText(dbo::dmsMessageMultiString, "KEEP", 4, kDbReplayFlags, 520);
    db.Set(dbo::dmsGraphicStatus, 4, kDbReplayFlags, 2);  // graphic 3 ready
    db.SetText(dbo::dmsGraphicBlockBitmap, "blk", 3, kDbReplayFlags, (63 * 2));
    db.Set(dbo::brenRemoteIPPort, 2000, kDbReplayFlags);
    db.SetText(dbo::chapName, "OTHER", 5, kDbReplayFlags);
    db.Set(dbo::dstBeginMonth, 3, kDbReplayFlags);
    db.Set(dbo::brenPeripheralID, 99, kDbReplayFlags, 1);
    // What a reset returns.
    db.SetText(dbo::dmsMessageMultiString, "MSG", 3, kDbReplayFlags);
    db.Set(dbo::dmsMessageStatus, 4, kDbReplayFlags);
    db.SetText(dbo::communityNameAdmin, "admin2", 6, kDbReplayFlags);
    db.Set(dbo::fontNumber, 9, kDbReplayFlags);
    db.Set(dbo::eventClassLimit, 7, kDbReplayFlags);

    RunAll(db, kDefaultsFactoryReset);
    RunVolatile(db);
    EXPECT_EQ(db.Get(dbo::dmsSignType), 3u);
    EXPECT_EQ(db.Get(dbo::dmsMessageStatus, 520), 4u);
    EXPECT_EQ(Text(N, dbo::dmsMessageMultiString.Row(520)), "KEEP");
    EXPECT_EQ(db.Get(dbo::dmsGraphicStatus, 2), 4u);
    EXPECT_EQ(Text(N, dbo::dmsGraphicBlockBitmap.Row(63 * 2)), "blk")
        << "a ready graphic keeps its blocks";
    EXPECT_EQ(db.Get(dbo::brenRemoteIPPort), 2000u);
    EXPECT_EQ(Text(N, dbo::chapName.id), "OTHER");
    EXPECT_EQ(db.Get(dbo::dstBeginMonth), 3u);
    EXPECT_EQ(db.Get(dbo::brenPeripheralID, 1), 99u);
    EXPECT_EQ(Text(N, dbo::dmsMessageMultiString.id), "");
    EXPECT_EQ(db.Get(dbo::dmsMessageStatus), 1u);
    EXPECT_EQ(Text(N, dbo::communityNameAdmin.id), "quartermaster");
    EXPECT_EQ(db.Get(dbo::fontNumber), 0u);
    EXPECT_EQ(db.Get(dbo::eventClassLimit), 0u);
    EXPECT_EQ(db.Get(dbo::dmsNumPermanentMsg), 3u) << "one valid permanent message";
    EXPECT_EQ(db.Get(dbo::dmsGraphicNumEntries), 1u) << "graphic 3 counted";
    EXPECT_EQ(db.Get(dbo::numFonts), 20u);
}

TEST_F(FactoryDefaults, VolatileCountsFollowTheNvImage) {
    RunAll(db, kDefaultsFirstStart);
    for (uint32_t row : {0u, 9u, 499u}) {
        db.Set(dbo::dmsMessageStatus, 4, kDbReplayFlags, row);
    }
    db.Set(dbo::dmsSignType, 132, kDbReplayFlags);
    db.Set(dbo::dmsGraphicStatus, 5, kDbReplayFlags, 5);
    db.Set(dbo::dmsGraphicStatus, 6, kDbReplayFlags, 6);
    db.SetText(dbo::dmsGraphicBlockBitmap, "x", 1, kDbReplayFlags,
               (63 * 7 + 62));  // graphic 8, status 1
    RunVolatile(db);
    EXPECT_EQ(db.Get(dbo::dmsNumChangeableMsg), 3u);
    EXPECT_EQ(db.Get(dbo::dmsFreeChangeableMemory), 750000u - 4500u);
    EXPECT_EQ(db.Get(dbo::dmsNumPermanentMsg), 2u);
    EXPECT_EQ(db.Get(dbo::numFonts), 1u) << "character matrix sign";
    EXPECT_EQ(db.Get(dbo::dmsGraphicNumEntries), 1u) << "status 4 or 5 only";
    EXPECT_EQ(Text(N, dbo::dmsGraphicBlockBitmap.Row(63 * 7 + 62)), "")
        << "unused graphic loses its blocks";
}

TEST_F(FactoryDefaults, BootLoaderVersionFallsBackToTheFirmwareVersion) {
    DefaultHooks hooks;
    hooks.monitorVersion = [] { return "nodash"; };
    db_set_default_hooks(hooks);
    RunVolatile(db);
    EXPECT_EQ(Text(V, dbo::moduleVersion.Row(7)), "1.9.4588.53");
}

}  // namespace
}  // namespace factory_defaults_test

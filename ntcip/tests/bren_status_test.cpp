// The private branch's transfer, status and pixel test result objects: block bounds, the
// file-transfer step after a status set, and the row bounds of the registry and sensor tables.

#include "ntcip/bren_status.h"

#include <gtest/gtest.h>

#include <string>

#include "mib_test_client.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace bren_status_test {
namespace {

namespace {

// Checks the private branch's file transfer, status and pixel test objects through the test MIB
// client. SetUp zeroes the poll counter and installs CountingPoll as the file-transfer step, which
// counts each call and records the transfer status held in the store at that moment. TearDown
// removes the step again. The other tests seed or set rows and read them back to show each table's
// index bounds.
const std::string kBren = "1.3.6.1.4.1.1206.3.47";
const std::string kTransferStatus = kBren + ".4.1.0";
const std::string kTransferBlock = kBren + ".4.5.0";
const std::string kChunk = kBren + ".11.3.1.3.";

// Written only by CountingPoll, these show how often the transfer step ran and what status it saw.
int g_polls = 0;
uint32_t g_status_seen = 0;

void CountingPoll() {
    ++g_polls;
    g_status_seen = g_DataBase.Get(dbo::brenFileTransferStatus);
}

class BrenStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_polls = 0;
        BrenSetFileTransferPoll(&CountingPoll);
    }
    void TearDown() override { BrenSetFileTransferPoll(nullptr); }
    mib_test::MibClient mib;
};

TEST_F(BrenStatusTest, StatusSetRunsOneTransferStep) {
    ASSERT_EQ(mib.SetInt(kTransferStatus, 3).error, 0u);
    EXPECT_EQ(g_polls, 1) << "commit pass only";
    EXPECT_EQ(g_status_seen, 3u) << "after the value is stored";
    ASSERT_EQ(mib.SetInt(kBren + ".4.4.0", 7).error, 0u);
    EXPECT_EQ(mib.Get(kTransferStatus).word, 3u);
    EXPECT_EQ(g_polls, 1) << "other columns and gets do not step it";
    // 15 is refused as a bad value, and the refused set runs no step.
    EXPECT_EQ(mib.SetInt(kTransferStatus, 15).error, uint32_t{kSnmpBadValue});
    EXPECT_EQ(g_polls, 1);
}

TEST_F(BrenStatusTest, BlockTakesUpTo1024Octets) {
    // 1024 octets is the largest block accepted. 1025 is refused and leaves the full block stored.
    const std::string full(1024, '\x5A');
    ASSERT_EQ(mib.SetText(kTransferBlock, full).error, 0u);
    EXPECT_EQ(mib.Get(kTransferBlock).text, full);
    EXPECT_EQ(mib.SetText(kTransferBlock, std::string(1025, 'x')).error, uint32_t{kSnmpBadValue});
    EXPECT_EQ(mib.Get(kTransferBlock).text, full) << "nothing stored";
}

TEST_F(BrenStatusTest, RegistryAndSensorRowBounds) {
    // Chunks are stored at (a - 1) * 63 + (b - 1), so 26 * 63 - 1 = 1637 is index 26.63, the last
    // entry. a runs from 1 to 26 and b from 1 to 63.
    g_DataBase.SetText(dbo::pixelTestResultChunk, "last", 4, 0, 26 * 63 - 1);
    EXPECT_EQ(mib.Get(kChunk + "26.63").text, "last");
    const std::string absent[] = {kChunk + "27.1",        kChunk + "1.64",
                                  kChunk + "0.1",         kChunk + "1.0",
                                  kBren + ".5.10.1.2.5",  kBren + ".5.10.1.2.0",
                                  kBren + ".11.2.1.2.27", kBren + ".11.6.1.2.3"};
    for (const std::string& oid : absent) {
        EXPECT_EQ(mib.Get(oid).error, uint32_t{kSnmpNoSuchName}) << oid;
    }
    // Sensor row 3 is index 4, and column 1 answers the index itself. Index 5 in the absent list
    // lies past the table.
    g_DataBase.Set(dbo::brenSensorValue, 812, 0, 3);
    EXPECT_EQ(mib.Get(kBren + ".5.10.1.2.4").word, 812u);
    EXPECT_EQ(mib.Get(kBren + ".5.10.1.1.4").word, 4u);
    // The second index runs fastest: after 1.63 comes 2.1, and past the last row of column 2 the
    // walk enters column 3 at 1.1.
    EXPECT_EQ(mib.GetNext(kChunk + "1.63").name, kChunk + "2.1");
    EXPECT_EQ(mib.GetNext(kBren + ".11.3.1.2.26.63").name, kChunk + "1.1");
}

TEST_F(BrenStatusTest, PlainRows) {
    g_DataBase.Set(dbo::brenSensorPercent, 95, 0, 2);
    EXPECT_EQ(mib.Get(kBren + ".5.9.0").word, 95u) << "third percentage";
    const std::string text(1500, 'r');
    ASSERT_EQ(mib.SetText(kBren + ".6.2.0", text).error, 0u) << "remote text has no bound";
    EXPECT_EQ(mib.Get(kBren + ".6.2.0").text, text);
    // 4 is out of range for .3.2.
    EXPECT_EQ(mib.SetInt(kBren + ".3.2.0", 4).error, uint32_t{kSnmpBadValue});
    ASSERT_EQ(mib.SetText(kBren + ".3.1.0", "5551234").error, 0u);
    EXPECT_EQ(mib.Get(kBren + ".3.1.0").text, "5551234");
    EXPECT_EQ(mib.SetText(kBren + ".9.1.0", "x").error, uint32_t{kSnmpNoSuchName}) << "ro";
    ASSERT_EQ(mib.SetInt(kBren + ".5.5.0", 4321).error, 0u);
    EXPECT_EQ(g_DataBase.Get(dbo::brenLCDPassword), 4321u);
}

}  // namespace

}  // namespace
}  // namespace bren_status_test

// The cellular modem task in the controller: the network start-up creates it with bit 0x20 of
// brenFeatureSet, its signal strength lands in aux io row 0 through the table's stand-in (a
// description a user edited stays), and the modem carrier the PPP side asks about follows the
// last poll.

#include <gtest/gtest.h>

#include <string>

#include "comm/aux_io_stand_in.h"
#include "comm/comm_task_services_stand_in.h"
#include "comm/interface_services.h"
#include "comm/links/comm_database.h"
#include "comm/services/modem_task.h"
#include "comm/services/tests/scripted_modem.h"
#include "database/store/data_base.h"
#include "database/store/object_ids.h"
#include "runtime/tests/kernel_fixture.h"

namespace {

using testing_support::Captured;

class ModemWiringTest : public testing_support::KernelTest {
protected:
    void SetUp() override {
        for (uint32_t row = 0; row < dbo::auxIOPortTypeCode.rows; ++row) {
            db_.Set(dbo::auxIOPortTypeCode, row < 112 ? 3 : 2, 0, row);
            db_.SetText(dbo::auxIOPortDescription, "UNUSED", 6, 0, row);
        }
        CommSetDatabase(&db_);
        Boot();
        Advance(1);
    }
    void TearDown() override {
        InThread([] {
            delete g_ModemTask;
            g_ModemTask = nullptr;
        });
        KernelTest::TearDown();
        CommSetDatabase(nullptr);
    }
    std::string Description(uint32_t row) {
        char text[64] = {};
        db_.ReadText(dbo::auxIOPortDescription, text, sizeof text - 1, row);
        return text;
    }

    CDataBase db_;
};

TEST_F(ModemWiringTest, TheNetworkStartUpCreatesTheTaskWithItsFeatureBit) {
    for (const uint32_t features : {0x14u, 0x34u}) {
        SCOPED_TRACE(features);
        db_.Set(dbo::brenFeatureSet, features, 0);
        Captured().clear();
        CommTaskServicesStandIn services(nullptr, &stacks_);
        InThread([&services] { services.StartNetwork(); });
        const bool wanted = (features & 0x20) != 0;
        EXPECT_EQ(g_ModemTask != nullptr, wanted);
        EXPECT_EQ(
            Captured().find("starting up ethernet modem interface thread\n") != std::string::npos,
            wanted);
        EXPECT_EQ(Description(0), wanted ? "MODEM SIGNAL STRENGTH" : "UNUSED");
        EXPECT_EQ(db_.Get(dbo::auxIOPortResolution, 0), wanted ? 1u : 0u);
        EXPECT_EQ(db_.Get(dbo::auxIOPortDirection, 0), wanted ? 2u : 0u);
    }
}

TEST_F(ModemWiringTest, TheCarrierIsUpWhileThePollsRead) {
    db_.SetText(dbo::auxIOPortDescription, "CELL ROUTER", 11, 0, 0);  // edited by a user
    modem_test::ScriptedModem modem;
    modem.answers = modem_test::Raven();
    CModemTask::Environment environment;
    environment.db = &db_;
    environment.auxIo = AuxIoStandIn();
    environment.line = &modem;
    InThread([&] { g_ModemTask = new CModemTask(&stacks_, nullptr, nullptr, environment); });
    EXPECT_EQ(Description(0), "CELL ROUTER");
    EXPECT_FALSE(IsModemCarrierUp()) << "no poll yet";
    Advance(6000);
    EXPECT_TRUE(IsModemCarrierUp());
    EXPECT_EQ(db_.Get(dbo::auxIOPortValue, 0), 0xFFB8u) << "-72 in the low 16 bits";
    modem.reachable = false;
    Advance(2500 + 100);
    EXPECT_FALSE(IsModemCarrierUp());
    EXPECT_EQ(db_.Get(dbo::auxIOPortValue, 0), 0xFF81u) << "-127: no reading";
    InThread([] {
        delete g_ModemTask;
        g_ModemTask = nullptr;
    });
    EXPECT_EQ(Description(0), "UNUSED") << "the row is given back";
}

}  // namespace

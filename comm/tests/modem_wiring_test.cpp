// The cellular modem task in the controller: the network start-up creates it with bit 0x20 of
// brenFeatureSet over the aux io row the wiring gave the services, the task writes its signal
// strength into the row the table handed out and gives that row back, and the modem carrier the
// PPP side asks about follows the last poll.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/comm_task_board_services.h"
#include "comm/interface_services.h"
#include "comm/links/comm_database.h"
#include "comm/services/modem_task.h"
#include "comm/services/tests/recording_aux_io.h"
#include "comm/services/tests/scripted_modem.h"
#include "runtime/tests/kernel_fixture.h"
#include "store/data_base.h"
#include "store/object_ids.h"

namespace modem_wiring_test {
namespace {

using testing_support::Captured;

class ModemWiringTest : public testing_support::KernelTest {
protected:
    void SetUp() override {
        CommSetDatabase(&db_);
        Boot();
        Advance(1);
    }
    void TearDown() override {
        DeleteTask();
        KernelTest::TearDown();
        CommSetDatabase(nullptr);
    }
    void DeleteTask() {
        InThread([] {
            delete g_ModemTask;
            g_ModemTask = nullptr;
        });
    }

    CDataBase db_;
};

TEST_F(ModemWiringTest, TheNetworkStartUpCreatesTheTaskWithItsFeatureBit) {
    for (const uint32_t features : {0x14u, 0x34u}) {
        SCOPED_TRACE(features);
        db_.Set(dbo::brenFeatureSet, features, 0);
        Captured().clear();
        modem_test::RecordingAuxIo aux;
        CommTaskBoardServices services(nullptr, &stacks_);
        services.SetModemAuxIo(&aux);
        InThread([&services] { services.StartNetwork(); });
        const bool wanted = (features & 0x20) != 0;
        EXPECT_EQ(g_ModemTask != nullptr, wanted);
        EXPECT_EQ(
            Captured().find("starting up ethernet modem interface thread\n") != std::string::npos,
            wanted);
        EXPECT_EQ(aux.registered, wanted) << "the wiring's row";
        if (wanted) {
            EXPECT_EQ(aux.row, 0u);
            EXPECT_EQ(aux.description, "MODEM SIGNAL STRENGTH");
        }
        DeleteTask();
        EXPECT_EQ(aux.unregistered.size(), wanted ? 1u : 0u);
    }
}

TEST_F(ModemWiringTest, ThePollsWriteTheHandedOutRowAndTheCarrierFollowsThem) {
    modem_test::ScriptedModem modem;
    modem.answers = modem_test::Raven();
    modem_test::RecordingAuxIo aux;
    aux.handOut = 7;
    CModemTask::Environment environment;
    environment.db = &db_;
    environment.auxIo = &aux;
    environment.line = &modem;
    InThread([&] { g_ModemTask = new CModemTask(&stacks_, nullptr, nullptr, environment); });
    EXPECT_FALSE(IsModemCarrierUp()) << "no poll yet";
    Advance(6000);
    EXPECT_TRUE(IsModemCarrierUp());
    modem.reachable = false;
    Advance(2500 + 100);
    EXPECT_FALSE(IsModemCarrierUp());
    EXPECT_EQ(aux.values, (std::vector<uint32_t>{0xFFB8, 0xFF81})) << "-72, then no reading";
    EXPECT_EQ(aux.valueRows, (std::vector<uint32_t>{7, 7}));
    DeleteTask();
    EXPECT_EQ(aux.unregistered, std::vector<uint32_t>{7}) << "the row is given back";
}

}  // namespace
}  // namespace modem_wiring_test

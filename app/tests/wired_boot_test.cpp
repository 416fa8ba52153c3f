// The controller as dmsc wires it, on a stepped clock: config file, strings, discards, console,
// the sign's configuration and brightness.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/system_wiring.h"
#include "app/tests/wired_boot_fixture.h"
#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/ethernet_network.h"
#include "comm/services/modem_task.h"
#include "database/files/file_config.h"
#include "ntcip/sign_control_objects.h"
#include "ntcip/tests/mib_test_client.h"
#include "peripherals/can_layer.h"
#include "peripherals/modem_peripheral.h"
#include "peripherals/peripheral_task.h"
#include "platform/monitor/mon.h"
#include "platform/net/stack_core.h"
#include "platform/sim/emac.h"
#include "platform/sim/light_sensor_model.h"
#include "platform/sim/photocell.h"
#include "platform/sim/png_file.h"
#include "platform/sim/sign.h"
#include "store/data_base.h"
#include "store/global_database.h"
#include "store/object_ids.h"
#include "system/tests/board_fixture.h"
#include "system/vms_command.h"

namespace wired_boot_test {
namespace {

using testing_support::Captured;

using app_test::kPeripheralPeriod;
using app_test::kSensorPeriod;
using app_test::WiredBoot;

TEST_F(WiredBoot, ConfigurationChangeIsWrittenToConfigXmlAfterTheDelay) {
    BootWired();
    ASSERT_NE(File(CFile_Config::kFileName), "<none>") << "written at the first start";
    EXPECT_EQ(File(CFile_Config::kFileName).find("brenRemoteIPPort"), std::string::npos);

    InThread([] {
        const char stale[] = "<!-- CONFIG.XML Q2 V2.0 -->\n";
        ASSERT_EQ(mon_tfsadd(CFile_Config::kBackupName, "", "", stale, sizeof stale - 1), TFS_OKAY);
        g_DataBase.Set(dbo::brenRemoteIPPort, 2000, kDbNotify);
    });
    // A second change restarts the delay.
    Advance(100 * kPeripheralPeriod);
    InThread([] { g_DataBase.Set(dbo::brenRemoteIPPort, 2001, kDbNotify); });
    EXPECT_EQ(g_ConfigDirty, 1);

    Advance((CFile_Config::kPollDivider - 2) * kPeripheralPeriod);
    EXPECT_EQ(File(CFile_Config::kFileName).find("brenRemoteIPPort"), std::string::npos)
        << "not before 600 polling cycles";
    EXPECT_NE(File(CFile_Config::kBackupName), "<none>");

    Advance(4 * kPeripheralPeriod);
    EXPECT_NE(File(CFile_Config::kFileName).find("brenRemoteIPPort[0000]:XXXX,7D1\n"),
              std::string::npos)
        << File(CFile_Config::kFileName);
    EXPECT_EQ(File(CFile_Config::kBackupName), "<none>");
    EXPECT_EQ(g_ConfigDirty, 0);
}

TEST_F(WiredBoot, StringsLiveInTheDynamicDatabasePool) {
    BootWired();
    EXPECT_GT(g_DataBase.Pool().BlockCount(), 0u);
    EXPECT_EQ(g_DataBase.Pool().Size(), kDynamicDatabasePoolSize);

    const std::string status = Vms({"vms", "-s"});
    unsigned used = 0;
    unsigned size = 0;
    const size_t at = status.find("-dyn db usage:");
    ASSERT_NE(at, std::string::npos) << status;
    ASSERT_EQ(std::sscanf(status.c_str() + at, "-dyn db usage:0x%X of 0x%X", &used, &size), 2);
    EXPECT_EQ(size, kDynamicDatabasePoolSize);
    EXPECT_GT(used, 0x1000u) << "the factory strings and their blocks";

    // A longer string takes more of the pool, and the figure shows it.
    InThread([] {
        const std::string text(1500, 'x');
        g_DataBase.SetText(dbo::brenPeripheralParameters, text.data(), uint32_t(text.size()), 0);
    });
    const std::string after = Vms({"vms", "-s"});
    unsigned usedAfter = 0;
    ASSERT_EQ(
        std::sscanf(after.c_str() + after.find("-dyn db usage:"), "-dyn db usage:0x%X", &usedAfter),
        1);
    EXPECT_GE(usedAfter, used + 1500);
}

// Starts that never reach 30 s discard the journal at every further start. On a flash of the
// board's size the dead journals fill it by the third discard: their blocks are erased while
// running before a new journal is made, so no start restarts to pack the flash, and no start
// runs without a journal.
TEST_F(WiredBoot, RepeatedJournalDiscardsNeverRunWithoutAJournal) {
    int restarts = 0;
    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        wiring_ = MakeWiring();
        Captured().clear();
        Boot(wiring_->hooks, Config(), [](monitor::Monitor& board) {
            board.Nvram().SetReg(0xB, uint8_t((board.Nvram().BootCounterByte() & 0xF0) | 0x08));
        });
        if (system_->Launched()) {
            Advance(400);
            EXPECT_NE(monitor_->GetTfs().Stat("nv1.dat"), nullptr) << Captured();
            EXPECT_EQ(Captured().find("journal closed"), std::string::npos) << Captured();
            EXPECT_EQ(Captured().find("failed saving header"), std::string::npos) << Captured();
        } else {
            ++restarts;
            EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::Requested);
            EXPECT_EQ(monitor_->Nvram().BootFlag() & 1, 1) << "the next mount packs the flash";
        }
        Shutdown();
        wiring_.reset();
        EndOfBoot();
    }
    EXPECT_EQ(restarts, 0);
}

// Answers the modem dialogue of the console.
class RecordingModem : public CModemDevice {
public:
    void Send(const char* text, int flag) override {
        sent += std::string(text) + "/" + char('0' + flag);
    }
    void EnterCommandMode() override { ++commandMode; }
    std::string sent;
    int commandMode = 0;
};

class ModemPeripheral : public CModemPeripheral {
public:
    using CModemPeripheral::CModemPeripheral;
    void Poll() override {}
};

TEST_F(WiredBoot, ConsoleReachesThePeripheralTask) {
    BootWired();
    CPeripheralTask* task = PeripheralTask();
    ASSERT_NE(task, nullptr);
    CPeripheral* config = CPeripheralTask::FindPeripheral(task, CFile_Config::kPeripheralId);
    ASSERT_NE(config, nullptr);
    EXPECT_NE(dynamic_cast<CFile_Config*>(config), nullptr) << "the real CONFIG FILE";

    struct Case {
        std::vector<std::string> words;
        std::string output;
    };
    const Case cases[] = {
        {{"vms", "-d", "peripheral", "freq", "12D", "14"}, "CONFIG FILE old:600, new:20\n=0"},
        {{"vms", "-d", "peripheral", "disable", "12d"}, "Disabled:CONFIG FILE\n=0"},
        {{"vms", "-d", "peripheral", "stat", "12D"}, "CONFIG FILE is currently disabled\n=0"},
        {{"vms", "-d", "peripheral", "enable", "12D"}, "Enabled:CONFIG FILE\n=0"},
        {{"vms", "-d", "peripheral", "enable", "777"}, "=-2"},
        {{"vms", "-d", "peripheral", "freq", "12D", "10000"}, "=-2"},
        {{"vms", "-d", "spi"}, "reset spi\n=0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vms(c.words), c.output) << c.words.back();
    }
    EXPECT_EQ(config->pollDivider, 0x14);
    EXPECT_EQ(config->enabled, 1);
    EXPECT_EQ(g_SensorBus.resets, 1u);

    const std::string list = Vms({"vms", "-d", "peripheral"});
    for (const char* line : {"-CONFIG FILE(0x012D) state=VALID \n",
                             "-CLOCK01(0x005A) state=", "-DIRECTORY FILE(0x012C) state=VALID \n"}) {
        EXPECT_NE(list.find(line), std::string::npos) << line << list;
    }

    g_CanQ2Driver.framesReceived = 7;
    g_CanQ2Driver.framesWritten = 8;
    g_CanQ2Driver.errors = 9;
    g_CanCpDriver.framesReceived = 1;
    g_CanCpDriver.framesWritten = 2;
    g_CanCpDriver.errors = 3;
    const std::string status = Vms({"vms", "-s"});
    EXPECT_NE(status.find("-Q2 CAN\tRX:7\tTX:8\tErr:9\n-LTP CAN\tRX:1\tTX:2\tErr:3\n"),
              std::string::npos)
        << status;

    RecordingModem modem;
    task->Mediator().Append(std::make_unique<ModemPeripheral>(0x10, &modem));
    EXPECT_EQ(Vms({"vms", "-d", "modem", "10", "ATZ"}), "send ATZ to UNKNOWN\n=0");
    EXPECT_EQ(Vms({"vms", "-d", "modem", "10", "+++"}), "try enter cmd mode\n=0");
    EXPECT_EQ(Vms({"vms", "-d", "modem", "10", "hello"}), "=-2");
    // A peripheral's end is a kernel event: it goes in a thread.
    InThread([&] { task->Mediator().Destroy(0x10); });
    EXPECT_EQ(modem.sent, "ATZ/1");
    EXPECT_EQ(modem.commandMode, 1);
}

// A reset request over SNMP restarts the board on the peripheral task's next cycles; after a
// change of the network settings the peripheral task first writes monrc and says why.
TEST_F(WiredBoot, ResetRequestRestartsAndWritesMonrcAfterANetworkChange) {
    for (const bool networkChanged : {false, true}) {
        SCOPED_TRACE(networkChanged ? "network changed" : "no network change");
        BootWired();
        g_NetworkSettingsChanged = networkChanged ? 1 : 0;
        Captured().clear();
        InThread([] {
            mon_tfsunlink("monrc");
            mib_test::MibClient mib;
            EXPECT_EQ(mib.SetInt("1.3.6.1.4.1.1206.4.2.3.6.2.0", 1).word, 1u);
        });
        Advance(10 * kPeripheralPeriod);
        EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::Requested);
        EXPECT_EQ(Captured().find("ethernet config changed... rebooting") != std::string::npos,
                  networkChanged)
            << Captured();
        EXPECT_EQ(File("monrc") != "<none>", networkChanged);
        g_NetworkSettingsChanged = 0;
        Shutdown();
        wiring_.reset();
        EndOfBoot();
    }
}

// The NV objects as values: integers by value, string objects by their text. The count of
// unrequested restarts is left out: every start that was not asked for counts itself. So is the
// record of the last activation (its code, source and result), which the display task writes
// when it serves the blank request that a factory reset leaves in the activation slot.
std::vector<std::pair<uint32_t, std::string>> NvImage() {
    std::vector<std::pair<uint32_t, std::string>> image;
    for (const DbObject& object : dbo::kAll) {
        const uint32_t id = object.id;
        if (object.image != DbImage::kNv || id == dbo::watchdogFailureCount.id ||
            id == dbo::dmsMsgSourceMode.id || id == dbo::dmsActivateMsgError.id ||
            id == dbo::storedActivateMessage.id) {
            continue;
        }
        for (uint32_t row = 0; row < object.rows; ++row) {
            if (object.IsString()) {
                uint32_t length = 0;
                const char* text = g_DataBase.GetText(object, &length, row);
                image.emplace_back(object.Row(row), "s:" + std::string(text, length));
            } else {
                image.emplace_back(object.Row(row), std::to_string(g_DataBase.Get(object, row)));
            }
        }
    }
    return image;
}

std::string Differences(const std::vector<std::pair<uint32_t, std::string>>& a,
                        const std::vector<std::pair<uint32_t, std::string>>& b) {
    std::string out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            out += std::to_string(a[i].first) + ":" + a[i].second + "/" + b[i].second + " ";
        }
    }
    return out;
}

// A factory reset after many changes brings back a first start's objects, in RAM and in the
// journal: the next start replays nv1.dat to the same image.
TEST_F(WiredBoot, FactoryResetRestoresTheFirstStartImageAndTheJournalReplaysIt) {
    BootWired();
    const auto firstStart = NvImage();
    InThread([] {
        for (uint32_t row = 0; row < 500; row += 7) {
            g_DataBase.SetText(dbo::dmsMessageMultiString, "CHANGED", 7, kDbNotify, row);
            g_DataBase.Set(dbo::dmsMessageRunTimePriority, 9, kDbNotify, row);
            g_DataBase.Set(dbo::dmsMessageStatus, 4, kDbNotify, row);
        }
        g_DataBase.Set(dbo::defaultFlashOn, 3, kDbNotify);
        g_DataBase.Set(dbo::defaultFont, 2, kDbNotify);
        g_DataBase.SetText(dbo::dmsIllumBrightnessValues, "\x31", 1, kDbNotify);
    });
    Advance(200);
    ASSERT_NE(Differences(firstStart, NvImage()), "");

    InThread([] { g_DataBase.Set(dbo::dmsMemoryMgmt, 1, kDbNotify); });
    Advance(200);
    EXPECT_EQ(g_DataBase.Get(dbo::dmsMemoryMgmt), 2u);
    const auto afterReset = NvImage();
    // The first start also applied SCRIPT.XML (its messages in the changeable rows); the factory
    // values have none, and only a first start runs the script. The aux io rows' descriptions
    // are the sensors' names, written as they register at start-up (the reset gives "UNUSED"
    // until the next start).
    auto auxDescription = [](uint32_t id) {
        return id >= dbo::auxIOPortDescription.id && id < dbo::auxIOPortDescription.End();
    };
    ASSERT_EQ(firstStart.size(), afterReset.size());
    for (size_t i = 0; i < firstStart.size(); ++i) {
        const uint32_t id = firstStart[i].first;
        if (firstStart[i] != afterReset[i] && !auxDescription(id)) {
            EXPECT_TRUE(id >= dbo::dmsMessageMultiString.id && id < dbo::dmsMessageStatus.End())
                << id << ":" << firstStart[i].second << "/" << afterReset[i].second;
        }
    }

    Shutdown();
    wiring_.reset();
    EndOfBoot();
    BootWired();
    const auto replayed = NvImage();
    ASSERT_EQ(afterReset.size(), replayed.size());
    for (size_t i = 0; i < replayed.size(); ++i) {
        if (!auxDescription(replayed[i].first)) {
            EXPECT_EQ(afterReset[i], replayed[i]);
        } else {
            EXPECT_EQ(replayed[i], firstStart[i]) << "the sensors registered again";
        }
    }
}

TEST_F(WiredBoot, GeometryChangeRebuildsTheFaceAndTheNextPictureHasTheNewSize) {
    BootWithSign();
    const uint32_t loads = sign_->GetEpld().Loads();
    ASSERT_GE(loads, 1u);
    ASSERT_TRUE(sign_->Sink().WaitWritten(5000));
    sim::RgbImage image;
    ASSERT_TRUE(sim::ReadPng(sign_->Sink().LatestPath(), &image));
    EXPECT_EQ(image.width, 24 * sim::kLedCell);
    EXPECT_EQ(image.height, 16 * sim::kLedCell);

    // 20 rows of 8-pixel modules become 24, written back.
    InThread([] {
        g_DataBase.Set(dbo::vmsSignHeightPixels, 20, kDbNotify);
        g_DataBase.Set(dbo::vmsSignWidthPixels, 40, kDbNotify);
    });
    Advance(400);
    EXPECT_EQ(g_DataBase.Get(dbo::vmsSignHeightPixels), 24u);
    EXPECT_EQ(sign_->GetEpld().Register(sim::Epld::kHeight), 24);
    EXPECT_EQ(sign_->GetEpld().Register(sim::Epld::kWidth), 40);
    EXPECT_EQ(sign_->Sink().Latest().height, 24);
    EXPECT_EQ(sign_->Sink().Latest().width, 40);
    ASSERT_TRUE(sign_->Sink().WaitWritten(5000));
    ASSERT_TRUE(sim::ReadPng(sign_->Sink().LatestPath(), &image));
    EXPECT_EQ(image.width, 40 * sim::kLedCell);
    EXPECT_EQ(image.height, 24 * sim::kLedCell);
    EXPECT_NE(Captured().find("load new display configuration"), std::string::npos);

    // A layout the sign cannot hold is refused; the sign goes on with the face it has.
    InThread([] { g_DataBase.Set(dbo::vmsSignHeightPixels, 800, kDbNotify); });
    Advance(400);
    EXPECT_EQ(g_DataBase.Get(dbo::controllerErrorStatus) & 0x10, 0x10u);
    EXPECT_EQ(sign_->GetEpld().Register(sim::Epld::kHeight), 24);
    const uint64_t frames = sign_->Sink().Frames();
    Advance(100);
    EXPECT_GT(sign_->Sink().Frames(), frames);
}

// The light sensor of the factory list reads the board's photocell; its level drives the
// sign's brightness through the photocell table.
TEST_F(WiredBoot, SignBrightnessFollowsThePhotocellWithHysteresis) {
    BootWithSign();
    AttachLightSensor();
    // Its first polls: started, identification, then data (every 5 s).
    Advance(4 * kSensorPeriod);
    // Daylight on the default table: full brightness.
    EXPECT_EQ(EpldBrightness(), 100);
    EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumPhotocellLevelStatus), sim::Photocell::kDaylight);

    // Three levels (6500, 32767, 65535) over overlapping ranges 1-100, 90-200, 190-65535.
    static const uint8_t kTable[] = {3,  0x19, 0x64, 0x00, 1,    0x00, 100, 0x7F, 0xFF, 0x00,
                                     90, 0x00, 200,  0xFF, 0xFF, 0x00, 190, 0xFF, 0xFF};
    InThread([] {
        g_DataBase.SetText(dbo::dmsIllumBrightnessValues, kTable, sizeof kTable, kDbNotify);
    });
    struct Step {
        uint16_t light;
        uint16_t percent;
    };
    // The same reading of 95 keeps whichever level is in force.
    const Step steps[] = {{50, 10}, {95, 10}, {150, 50}, {95, 50}, {80, 10}, {5000, 100}};
    for (const Step& s : steps) {
        sim::BoardPhotocell().SetLevel(s.light);
        // A data request within two sensor periods (one in eleven identifies the sensor).
        Advance(2 * kSensorPeriod + 2 * kPeripheralPeriod);
        EXPECT_EQ(EpldBrightness(), s.percent) << s.light;
        EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumPhotocellLevelStatus), s.light);
    }

    // Overheat halves the output; the display task applies it on its own thread.
    InThread([] { PeripheralTask()->SetBrightnessLimit(50); });
    Advance(20);
    EXPECT_EQ(EpldBrightness(), 50);
    EXPECT_EQ(g_DataBase.Get(dbo::illumLimitStatus), 2u);
    sim::BoardPhotocell().SetLevel(sim::Photocell::kDaylight);
}

// The modem task of a boot with bit 0x20 of brenFeatureSet shows its signal strength in aux io
// row 0 of the tables the peripheral task fills; the network comes up after the peripherals
// registered theirs. A description a user gave the row stays; the row is given back at the end.
class WiredModemBoot : public WiredBoot, public testing::WithParamInterface<const char*> {
protected:
    std::string RowText(uint32_t row) {
        char text[100] = {};
        g_DataBase.ReadText(dbo::auxIOPortDescription, text, sizeof text - 1, row);
        return text;
    }
};

TEST_P(WiredModemBoot, TheModemsRowLandsInThePeripheralTables) {
    const std::string before = GetParam();
    BootWired();
    ASSERT_EQ(g_ModemTask, nullptr) << "the network is not up yet";
    InThread([&before] {
        g_DataBase.Set(dbo::brenFeatureSet, g_DataBase.Get(dbo::brenFeatureSet) | 0x20, kDbNotify);
        g_DataBase.SetText(dbo::auxIOPortDescription, before.c_str(), uint32_t(before.size()),
                           kDbNotify, 0);
    });
    for (int tick = 0; tick < 2000 && g_ModemTask == nullptr; tick += 10) {
        Advance(10);
    }
    ASSERT_NE(g_ModemTask, nullptr);
    EXPECT_EQ(g_ModemTask->auxIoRow, 0u);
    EXPECT_EQ(RowText(0), before == "UNUSED" ? "MODEM SIGNAL STRENGTH" : before);
    EXPECT_EQ(g_DataBase.Get(dbo::auxIOPortResolution, 0), 1u);
    EXPECT_EQ(g_DataBase.Get(dbo::auxIOPortDirection, 0), 2u);
    EXPECT_EQ(g_DataBase.Get(dbo::auxIOPortValue, 0), 0u);

    // No modem on the wire: the first poll, a minute on, reads nothing (-127).
    for (int tick = 0; tick < 9000 && g_DataBase.Get(dbo::auxIOPortValue, 0) == 0; tick += 100) {
        Advance(100);
    }
    EXPECT_EQ(g_DataBase.Get(dbo::auxIOPortValue, 0), 0xFF81u);

    InThread([] {
        delete g_ModemTask;
        g_ModemTask = nullptr;
    });
    EXPECT_EQ(RowText(0), "UNUSED");
    EXPECT_EQ(g_DataBase.Get(dbo::auxIOPortDirection, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Description, WiredModemBoot, testing::Values("UNUSED", "CELL ROUTER"));

}  // namespace
}  // namespace wired_boot_test

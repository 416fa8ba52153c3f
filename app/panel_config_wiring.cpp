/*
 * Gives the panel's configuration screens lambdas that read live values when asked. These cover
 * the Ethernet IP instance's addresses, the SNTP client's server, the modem task's events and
 * identity, and facts kept by the device classes. Each source falls back to zero, null or a
 * default-constructed identity when its object is absent. The SNTP pointer is captured, so it must
 * stay valid while the sources are used.
 */
#include "app/panel_config_wiring.h"

#include "comm/ethernet/ethernet_network.h"
#include "comm/services/modem_task.h"
#include "comm/services/sntp_client.h"
#include "devices/dcio_board.h"
#include "devices/io_based_peripheral.h"
#include "devices/light_sensor.h"
#include "devices/temperature_sensor.h"
#include "panel/screens/configuration/config_sources.h"
#include "platform/net/nx_api.h"

namespace {

// Bank 3 of a DC I/O board: inputs or outputs by its switch 5.
constexpr unsigned kBank3 = 3;

// The time server comes from the SNTP client; the other values need the IP instance. Any value
// other than kTimeServer, kGateway and kAddress yields the mask.
uint32_t Running(CSNTP_Client* sntp, PanelConfigSources::RunningValue which) {
    if (which == PanelConfigSources::kTimeServer) {
        return sntp != nullptr ? sntp->ServerAddress() : 0;
    }
    NX_IP* ip = EthernetIpInstance();
    if (ip == nullptr) {
        return 0;
    }
    if (which == PanelConfigSources::kGateway) {
        return ip->nx_ip_gateway_address;
    }
    ULONG address = 0;
    ULONG mask = 0;
    nx_ip_address_get(ip, &address, &mask);
    return which == PanelConfigSources::kAddress ? address : mask;
}

// Each fact is read only if dynamic_cast shows the peripheral is of the class that keeps it. A
// mismatch, e.g. kTemperature asked of a light sensor, breaks out and returns 0, the same as a
// genuine zero reading.
int32_t Fact(CPeripheral& p, PanelConfigSources::PeripheralFact fact) {
    switch (fact) {
        case PanelConfigSources::kLightReading:
            if (auto* light = dynamic_cast<CLight*>(&p)) {
                return light->GetReading();
            }
            break;
        case PanelConfigSources::kTemperature:
            if (auto* sensor = dynamic_cast<CTemperature*>(&p)) {
                return sensor->Temperature();
            }
            break;
        case PanelConfigSources::kIoState:
            if (auto* io = dynamic_cast<CIO_BasedPeripheral*>(&p)) {
                return io->ioState;
            }
            break;
        case PanelConfigSources::kMessageNumber:
            if (auto* io = dynamic_cast<CIO_BasedPeripheral*>(&p)) {
                // The stored message number is converted to the fact's signed 32-bit width.
                return int32_t(io->messageNumber);
            }
            break;
        case PanelConfigSources::kBank3Mode:
            if (auto* board = dynamic_cast<DCIO*>(&p)) {
                return board->GetBankMode(kBank3);
            }
            break;
    }
    return 0;
}

}  // namespace

void WirePanelConfigSources(CSNTP_Client* sntp) {
    PanelConfigSources& sources = ConfigSources();
    // Captures the pointer by value; it is dereferenced on every later call.
    sources.running = [sntp](PanelConfigSources::RunningValue which) {
        return Running(sntp, which);
    };
    sources.modemEvents = []() -> TX_EVENT_FLAGS_GROUP* {
        return g_ModemTask != nullptr ? &g_ModemTask->events : nullptr;
    };
    // With no modem task the identity is returned as default-constructed.
    sources.modemIdentity = [] {
        PanelModemIdentity identity;
        if (g_ModemTask != nullptr) {
            identity.model = g_ModemTask->model;
            identity.esn = g_ModemTask->esn;
            identity.phone = g_ModemTask->phone;
            identity.carrier = g_ModemTask->carrier;
            identity.carrierName = CModemTask::GetCarrierName(g_ModemTask);
        }
        return identity;
    };
    sources.peripheralFact = &Fact;
}

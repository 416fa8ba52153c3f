#pragma once
// The panel's configuration screens as this program reaches what they show: the addresses the
// Ethernet instance runs with, the SNTP client's server, the modem task, and what the device
// classes keep of a live peripheral.

class CSNTP_Client;

void WirePanelConfigSources(CSNTP_Client* sntp);

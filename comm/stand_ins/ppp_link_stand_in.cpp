#include "comm/stand_ins/ppp_link_stand_in.h"

#include "comm/stand_ins/link_stand_ins.h"

int snmp_ppp_net_drv(snmp_agent*, uint32_t, uint32_t operation, uint8_t*, uint32_t* length) {
    return LinkStandInDriver(operation, length);
}

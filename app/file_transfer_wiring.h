#pragma once
// What the file transfer needs on the board: the communication task's file lock and guard, the
// peripheral task's letters, the panel manager's presence, the hardware watchdog and the
// general-purpose buffer pool.

#include "comm/services/file_transfer.h"

FileTransferHooks BoardFileTransferHooks();

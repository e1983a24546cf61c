#pragma once

#include <QtGlobal>

// Offers large pages for the whole large pages inside [data, data + bytes), before they are first
// touched: a fresh block of many megabytes is then faulted in a few hundred times instead of
// tens of thousands of times (where the system has large pages on request; nothing otherwise).
void adviseLargePages(const void *data, qint64 bytes);

// Writes into every page of [room, room + bytes), memory of the caller's that holds no values
// yet, on the threads of the pool: the system hands out (and clears) the pages of a fresh block
// side by side, instead of one after the other as the thread that fills the block first writes
// them, which on some systems costs as much as a millisecond a megabyte. Blocks of a few
// megabytes are left as they are.
void touchRoomSideBySide(void *room, qint64 bytes);

// Offers large pages for [data, data + bytes) as adviseLargePages does and has the system hand
// out every page of the block at once, before it is filled: one call instead of a fault for
// every page the filling would reach (on a virtual machine each costs several microseconds).
// The block's contents stay as they are. False where the system cannot (then what was not handed
// out yet is left to the filling). The pages are asked for a few megabytes at a time, so that a
// thread that asks for memory meanwhile is not held up for the whole block.
bool takeLargePagesNow(void *data, qint64 bytes);

// Gives the whole pages inside [data, data + bytes) back to the system, memory of the caller's
// whose contents are no longer needed: the process no longer holds them, and a page touched
// again is a fresh page of zeros. Nothing where the system cannot.
void giveBackPages(void *data, qint64 bytes);

// Has the allocator give the memory it keeps free for later allocations back to the system:
// blocks of a few megabytes freed from its heaps otherwise stay with the process. Nothing where
// the allocator has no such call.
void giveBackFreeMemory();

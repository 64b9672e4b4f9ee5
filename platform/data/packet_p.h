#pragma once

#include "columnstore.h"

#include <QCborValue>

namespace ore::data::detail {

[[noreturn]] void malformed(const QString& why);
// Builds a packet from a decoded generic value (CBOR, or JSON read without the fast parser).
DataPacket packetFromCbor(const QCborValue& v);
// The wire names of the log's operations, and back; false for a name that is none of them.
const char* logOpName(LogEntry::Op op);
bool logOpFromName(QAnyStringView name, LogEntry::Op* op);
// Checks the log against the rows: indexes in range, old values of the right width.
void checkLog(const ColumnStore& store, const QList<LogEntry>& log);
// Hands the heap's free pages back to the system, after a large packet or data set was let go: the
// allocator keeps them otherwise, and a session that retrieves large lists would hold the largest
// it ever had.
void releaseFreedMemory();

}  // namespace ore::data::detail

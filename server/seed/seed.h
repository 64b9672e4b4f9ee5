#pragma once

#include <QDate>

namespace ore::server {

class Database;

// Demo data relative to `today`, the same on every run for the same day: branches 0001-0003, clients,
// service and event types, products with two-level compositions, warehouses and stock, quotes of every
// situation and origin over the coming weeks, the withdrawal type for branches 0001 and 0002 only, and
// the demo operator "DEMO" (without a token: add one with storeOperator).
// Runs on a migrated database; loading it twice changes nothing.
void seedDemo(Database& db, const QDate& today);
// Adds `count` quotes for benchmarks at branch 0001 (each with several products), on top of seedDemo.
void seedSize(Database& db, int count, const QDate& today);
// Adds `count` quotes at branch 0001 whose items all have quantities of their own (no two alike), and gives
// every product stocked at the branch stock enough for all of them: for benchmarks of the composition
// walk and of withdrawals that post every row.
void seedVaried(Database& db, int count, const QDate& today);

}  // namespace ore::server

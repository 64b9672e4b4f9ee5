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

// Adds a catalogue that no quote uses, of the size a real company keeps: `products` products (a fifth
// finished, a twenty-fifth formulas, the rest materials, each material placed and stocked at branch 0001)
// and `compositions` composition rows among them. For benchmarks that must cost what the job needs, not
// what the catalogue holds.
void seedCatalog(Database& db, int products, int compositions);

}  // namespace ore::server

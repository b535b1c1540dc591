#pragma once

namespace db {

class Connection;

// Change tracking on the server, so that a list can read only what changed since its last
// read, whichever client made the change:
// - `ledrana.zmena`, a change stamp the server keeps (TIMESTAMP(6), set on every insert by a
//   trigger, so that rows copied with `insert ... select *` get a fresh stamp, and on every
//   update by the column's ON UPDATE);
// - `ledrana_zmeny`, a small table the triggers on `dokladya` fill with the register number
//   whose documents changed ("D"), and a trigger on `ledrana` with deleted rows ("X").
// Triggers are named `ledrana_sledovani_*`. Entries older than a day are pruned.
namespace changes {

// Creates what is missing; true when tracking is complete. Safe to run from several
// workstations at once. Without the rights to create triggers it returns false and lists are
// re-read whole.
bool ensure(Connection& connection);

} // namespace changes
} // namespace db

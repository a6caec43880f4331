-- Limits database of the demo installation: the build turns this file into
-- Tavolin/Tavolin.mdb (a SQLite database) with the sqlite3 program.
--
-- One row per machine type, variable and offset: the absolute range, the range in force for
-- value input and the password level needed to change the value. The presets screen reads
-- machine type 0 and looks each variable up with offset 0; the description is for people.
-- Machine type 0 serves every machine of the demo line (PressA, PressB, Wrapper): its limits
-- admit the program file's values (order of service 0..3, speed factors 95 and 100, second
-- machine 0..2). The rows of machine type 1 are there for reads of another type.

CREATE TABLE PRESET_DEFS (
  machine_type    INTEGER NOT NULL,
  var_name        TEXT    NOT NULL,
  offset_or_bitno INTEGER NOT NULL DEFAULT 0,
  abs_min         REAL    NOT NULL,
  abs_max         REAL    NOT NULL,
  Min             REAL    NOT NULL,
  Max             REAL    NOT NULL,
  Pass            INTEGER NOT NULL,
  description     TEXT
);

-- A screen reads the rows of one machine type: with this index it finds them without reading
-- the rows of the other types, however many machine types share the table.
CREATE INDEX PRESET_DEFS_machine_type ON PRESET_DEFS (machine_type);

INSERT INTO PRESET_DEFS
  (machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass, description)
VALUES
  (0, 'auswurfma',      0, 0,   5, 0,   5, 2, 'Place of the machine in the order of service (0: takes no part)'),
  (0, 'drehfak',        0, 0, 250, 1, 200, 2, 'Speed factor in percent'),
  (0, 'dreh2te',        0, 0,   5, 0,   5, 3, 'Number of the second machine for the speed (0: none)'),
  (0, 'mano',           0, 0,   1, 0,   1, 1, 'Manometer key: vacuum or pressure'),
  (0, 'uhrzeiteingabe', 0, 0,   1, 0,   1, 3, 'Time-changing switch of the line'),
  (1, 'drehfak',        0, 0, 300, 10, 250, 2, 'Speed factor in percent (high-speed press)'),
  (1, 'dreh2te',        0, 0,   5, 0,   5, 3, 'Number of the second machine for the speed (0: none)'),
  (1, 'mano',           0, 0,   1, 0,   1, 2, 'Manometer key: vacuum or pressure');

-- A device history as the first version of vtk290 wrote it: F.Nr as text, times local,
-- setups as rows of German field names and shown values.
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE devices(id INTEGER PRIMARY KEY, serial TEXT NOT NULL UNIQUE, type TEXT NOT NULL);
CREATE TABLE visits(id INTEGER PRIMARY KEY, device INTEGER NOT NULL REFERENCES devices(id), port TEXT NOT NULL, begun TEXT NOT NULL, ended TEXT);
CREATE TABLE events(id INTEGER PRIMARY KEY, visit INTEGER NOT NULL REFERENCES visits(id), at TEXT NOT NULL, kind TEXT NOT NULL, data TEXT NOT NULL);
CREATE INDEX visits_device ON visits(device);
CREATE INDEX events_visit ON events(visit);
INSERT INTO meta VALUES('backupsImported', '2025-01-10T10:14:00');
INSERT INTO devices VALUES(1, '0042', 'KT 290.X1 - DMS-Schaltverstärker');
INSERT INTO devices VALUES(2, '', 'KT 290.X2 - Strom-Schaltverstärker');
INSERT INTO visits VALUES(1, 1, 'COM1', '2025-01-10T10:15:00.250', '2025-01-10T10:20:00.000');
INSERT INTO visits VALUES(2, 1, 'COM1', '2025-06-01T08:00:00.000', '2025-06-01T08:30:00.000');
INSERT INTO visits VALUES(3, 2, 'COM0', '2025-07-01T08:00:00.000', NULL);
INSERT INTO visits VALUES(4, 2, '', '2025-08-01T08:00:00.000', '2025-08-01T08:00:00.000');
INSERT INTO events VALUES(1, 1, '2025-01-10T10:15:02.000', 'setupRead', '{"print":"Version: 3","setup":[["Relais 1 oberhalb SP1","stromlos"],["Relais 2 oberhalb SP2","stromlos"],["Hysterese Relais 1 / SP1","0,5 mA"],["Hysterese Relais 2 / SP2","0,0 mA"],["Sicherheitsmodus","aus"],["V - Poti links","2,5 mV/V"],["V - Poti rechts","0,83 mV/V"],["0 - Poti","-0,50 … +0,50 mV/V"],["Funktion (Zug/Druck)","Druck"]]}');
INSERT INTO events VALUES(2, 2, '2025-06-01T08:01:00.000', 'setupWrite', '{"before":[["Relais 1 oberhalb SP1","stromlos"],["Relais 2 oberhalb SP2","stromlos"],["Hysterese Relais 1 / SP1","0,5 mA"],["Hysterese Relais 2 / SP2","0,0 mA"],["Sicherheitsmodus","aus"],["V - Poti links","2,5 mV/V"],["V - Poti rechts","0,83 mV/V"],["0 - Poti","-0,50 … +0,50 mV/V"],["Funktion (Zug/Druck)","Druck"]],"after":[["Relais 1 oberhalb SP1","stromlos"],["Relais 2 oberhalb SP2","erregt"],["Hysterese Relais 1 / SP1","1,0 mA"],["Hysterese Relais 2 / SP2","0,0 mA"],["Sicherheitsmodus","aus"],["V - Poti links","2,5 mV/V"],["V - Poti rechts","0,83 mV/V"],["0 - Poti","-0,75 … +0,25 mV/V"],["Funktion (Zug/Druck)","Zug"]],"sent":9,"total":9,"stored":true,"backup":"/home/service/.local/share/vtk290/backups/KT290-0042-20250601-080100.txt","readBackDifferences":[["Hysterese Relais 2 / SP2","0,0 mA","0,1 mA"]]}');
INSERT INTO events VALUES(3, 3, '2025-07-01T08:00:05.000', 'readout', '{"output":4.0}');
INSERT INTO events VALUES(4, 4, '2025-08-01T08:00:00.000', 'backup', '{"path":"/home/service/.local/share/vtk290/backups/KT290-20250801-080000.txt","setup":[["Relais 1 oberhalb SP1","stromlos"],["Relais 2 oberhalb SP2","stromlos"],["Hysterese Relais 1 / SP1","0,1 mA"],["Hysterese Relais 2 / SP2","0,0 mA"],["Sicherheitsmodus","aus"],["V - Poti links","2,5 mV/V"],["V - Poti rechts","0,83 mV/V"],["0 - Poti","-0,50 … +0,50 mV/V"],["Funktion (Zug/Druck)","Druck"]]}');
PRAGMA user_version=1;

#!/usr/bin/env bash
# Builds a SQLite database shaped like a music store's application: twelve tables, integer and
# text keys, foreign keys between them (a composite one, a self-reference), dates as text,
# prices as NUMERIC(10,2), non-ASCII names and NULLs:
#   make-music-store-sqlite.sh FILE
set -euo pipefail
file=$1
rm -f "$file"
sqlite3 "$file" <<'SQL'
PRAGMA foreign_keys = ON;
CREATE TABLE countries(code TEXT PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE genres(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE media_types(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE artists(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, country TEXT REFERENCES countries(code));
CREATE TABLE albums(id INTEGER PRIMARY KEY, title TEXT NOT NULL, artist_id INTEGER NOT NULL REFERENCES artists(id),
                    released DATE);
CREATE TABLE tracks(id INTEGER PRIMARY KEY, name TEXT NOT NULL, album_id INTEGER REFERENCES albums(id),
                    media_type_id INTEGER NOT NULL REFERENCES media_types(id), genre_id INTEGER REFERENCES genres(id),
                    composer TEXT, milliseconds INTEGER NOT NULL, bytes INTEGER, unit_price NUMERIC(10,2) NOT NULL);
CREATE INDEX tracks_by_album ON tracks(album_id);
CREATE TABLE playlists(id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE playlist_tracks(playlist_id INTEGER NOT NULL REFERENCES playlists(id),
                             track_id INTEGER NOT NULL REFERENCES tracks(id), position INTEGER,
                             PRIMARY KEY (playlist_id, track_id));
CREATE TABLE employees(id INTEGER PRIMARY KEY, last_name TEXT NOT NULL, first_name TEXT NOT NULL, title TEXT,
                       reports_to INTEGER REFERENCES employees(id), birth_date DATETIME, hire_date DATETIME,
                       email TEXT UNIQUE);
CREATE TABLE customers(id INTEGER PRIMARY KEY, first_name TEXT NOT NULL, last_name TEXT NOT NULL, company TEXT,
                       email TEXT NOT NULL, country TEXT REFERENCES countries(code),
                       support_rep_id INTEGER REFERENCES employees(id), created_at TEXT DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE invoices(id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES customers(id),
                      invoice_date DATETIME NOT NULL, billing_country TEXT REFERENCES countries(code),
                      total NUMERIC(10,2) NOT NULL);
CREATE TABLE invoice_lines(invoice_id INTEGER NOT NULL REFERENCES invoices(id), line INTEGER NOT NULL,
                           track_id INTEGER NOT NULL REFERENCES tracks(id), unit_price NUMERIC(10,2) NOT NULL,
                           quantity INTEGER NOT NULL, PRIMARY KEY (invoice_id, line));
INSERT INTO countries VALUES ('DE', 'Deutschland'), ('FR', 'France'), ('JP', '日本'), ('BR', 'Brasil'), ('US', 'United States');
INSERT INTO genres(name) VALUES ('Rock'), ('Jazz'), ('Métal'), ('Classical'), ('Bossa Nova');
INSERT INTO media_types(name) VALUES ('MPEG audio file'), ('AAC audio file'), ('FLAC');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
  INSERT INTO artists(name, country) SELECT 'Artist ' || i || CASE i % 7 WHEN 0 THEN ' Ümlaut' WHEN 1 THEN ' 😀' ELSE '' END,
    CASE i % 6 WHEN 0 THEN NULL WHEN 1 THEN 'DE' WHEN 2 THEN 'FR' WHEN 3 THEN 'JP' WHEN 4 THEN 'BR' ELSE 'US' END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
  INSERT INTO albums SELECT i, 'Album ' || i, 1 + i % 200, CASE WHEN i % 9 = 0 THEN NULL ELSE date('1970-01-01', '+' || (i * 37) || ' days') END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
  INSERT INTO tracks SELECT i, 'Track ' || i, CASE WHEN i % 50 = 0 THEN NULL ELSE 1 + i % 500 END, 1 + i % 3,
    CASE WHEN i % 11 = 0 THEN NULL ELSE 1 + i % 5 END, CASE WHEN i % 3 = 0 THEN NULL ELSE 'Composer ' || (i % 97) END,
    180000 + i * 13, i * 4096 + 17, CASE WHEN i % 4 = 0 THEN 1.99 ELSE 0.99 END FROM n;
INSERT INTO playlists(name) VALUES ('Music'), ('Movies'), ('90’s Music'), (NULL);
INSERT INTO playlist_tracks SELECT 1 + id % 4, id, id / 4 FROM tracks WHERE id % 3 <> 0;
INSERT INTO employees VALUES (1, 'Adams', 'Andrew', 'General Manager', NULL, '1962-02-18 00:00:00', '2002-08-14 00:00:00', 'andrew@store.example'),
  (2, 'Edwards', 'Nancy', 'Sales Manager', 1, '1958-12-08 00:00:00', '2002-05-01 00:00:00', 'nancy@store.example'),
  (3, 'Peacock', 'Jane', 'Sales Support Agent', 2, '1973-08-29 00:00:00', '2002-04-01 00:00:00', 'jane@store.example'),
  (4, 'Park', 'Margaret', 'Sales Support Agent', 2, '1947-09-19 00:00:00', '2003-05-03 00:00:00', NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
  INSERT INTO customers SELECT i, 'First' || i, 'Last ' || char(0x4e00 + i % 50), CASE WHEN i % 4 = 0 THEN 'Company ' || i END,
    'customer' || i || '@mail.example', CASE i % 5 WHEN 0 THEN 'DE' WHEN 1 THEN 'FR' WHEN 2 THEN 'JP' WHEN 3 THEN 'BR' ELSE 'US' END,
    3 + i % 2, datetime('2020-01-01 00:00:00', '+' || (i * 3607) || ' seconds') FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001)
  INSERT INTO invoices SELECT i, 1 + i % 600, datetime('2021-01-01 08:00:00', '+' || (i * 86399) || ' seconds'),
    CASE i % 5 WHEN 0 THEN 'DE' WHEN 1 THEN 'FR' WHEN 2 THEN 'JP' WHEN 3 THEN 'BR' ELSE NULL END, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
  INSERT INTO invoice_lines SELECT 1 + i / 3, i % 3, 1 + (i * 7) % 5000, CASE WHEN i % 4 = 0 THEN 1.99 ELSE 0.99 END, 1 + i % 2 FROM n;
UPDATE invoices SET total = (SELECT round(sum(unit_price * quantity), 2) FROM invoice_lines WHERE invoice_id = invoices.id);
SQL
